#include "test_support/async.h"

namespace tarvel::test {

namespace detail {
void spinUntilDone(const bool& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done) {
        if (clock.elapsed() > timeout.count()) {
            throw std::runtime_error("test await timed out");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}
} // namespace detail

bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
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
