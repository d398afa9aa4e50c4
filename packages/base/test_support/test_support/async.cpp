#include "test_support/async.h"

#include <algorithm>

namespace tarvel::test {

namespace {
/// Keeps the loop waking every `tick` while a spin lasts, so the spin sleeps until an event comes
/// (the timed form of processEvents does not wait: it would burn a core in every test).
class WakeTicker {
public:
    explicit WakeTicker(int tickMs) {
        m_timer.setInterval(tickMs);
        m_timer.start();
    }
    /// Sleeps until events come, then delivers everything ready (what those events posted too),
    /// as the timed form did, before the caller looks at its condition again.
    static void waitForEvents() {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

private:
    QTimer m_timer;
};
} // namespace

namespace detail {
void spinUntilDone(const bool& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    WakeTicker ticker(20);
    while (!done) {
        if (clock.elapsed() > timeout.count()) {
            throw std::runtime_error("test await timed out");
        }
        WakeTicker::waitForEvents();
    }
}
} // namespace detail

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    WakeTicker ticker(10);
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) {
            return condition();
        }
        WakeTicker::waitForEvents();
    }
    return true;
}

bool turnUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // Wakes a pass that has nothing to deliver, so the loop sleeps between events meanwhile.
    WakeTicker ticker(2);
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    WakeTicker ticker(std::clamp<int>(static_cast<int>(duration.count()), 1, 10));
    while (clock.elapsed() < duration.count()) {
        WakeTicker::waitForEvents();
    }
    QCoreApplication::processEvents();
}

} // namespace tarvel::test

namespace tarvel::test {
QString toolsDir() {
    const QString fromEnv = qEnvironmentVariable("TARVEL_TOOLS_DIR");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
#ifdef TARVEL_TOOLS_DIR_DEFAULT
    return QStringLiteral(TARVEL_TOOLS_DIR_DEFAULT);
#else
    return QString();
#endif
}
QString toolPath(const QString& name) {
    return toolsDir() + QLatin1Char('/') + name;
}
} // namespace tarvel::test
