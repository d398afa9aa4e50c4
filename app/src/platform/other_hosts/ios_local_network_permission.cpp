#include "platform/other_hosts/ios_local_network_permission.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <coroutine>
#include <exception>

namespace tarvel {

IosLocalNetworkPermission::IosLocalNetworkPermission(std::shared_ptr<MethodChannel> channel,
                                                     std::chrono::milliseconds timeout)
    : m_channel(std::move(channel)), m_timeout(timeout) {}

namespace {
// Races the channel call against the time-out; whichever ends first resumes the waiter.
struct Race {
    std::optional<QVariant> answer;
    std::exception_ptr error;
    bool finished = false;
    std::coroutine_handle<> waiter;
    QTimer timer;

    void finish() {
        if (finished) {
            return;
        }
        finished = true;
        timer.stop();
        if (auto h = std::exchange(waiter, {})) {
            h.resume();
        }
    }
};

QCoro::Task<void> callInto(std::shared_ptr<MethodChannel> channel, std::shared_ptr<Race> race) {
    try {
        auto asking = channel->invokeMethod(QStringLiteral("waitForDecision"));
        QVariant v = co_await asking;
        if (!race->finished) {
            race->answer = std::move(v);
        }
    } catch (...) {
        if (!race->finished) {
            race->error = std::current_exception();
        }
    }
    race->finish();
}

struct RaceAwaiter {
    Race* race;
    bool await_ready() const noexcept { return race->finished; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<LocalNetworkPermissionDecision> IosLocalNetworkPermission::waitForDecision() {
    auto race = std::make_shared<Race>();
    race->timer.setSingleShot(true);
    QObject::connect(&race->timer, &QTimer::timeout, &race->timer, [r = race.get()] { r->finish(); });
    race->timer.start(m_timeout);
    callInto(m_channel, race);
    RaceAwaiter awaiter{race.get()};
    co_await awaiter;
    if (race->error) {
        try {
            std::rethrow_exception(race->error);
        } catch (const MissingPluginException&) {
            co_return LocalNetworkPermissionDecision::refused;
        } catch (const PlatformChannelException&) {
            co_return LocalNetworkPermissionDecision::refused;
        }
    }
    if (!race->answer) {
        co_return LocalNetworkPermissionDecision::refused; // timed out
    }
    const QString text = race->answer->typeId() == QMetaType::QString ? race->answer->toString() : QString();
    if (text == QLatin1String("allowed")) {
        co_return LocalNetworkPermissionDecision::allowed;
    }
    if (text == QLatin1String("alreadyAllowed")) {
        co_return LocalNetworkPermissionDecision::alreadyAllowed;
    }
    co_return LocalNetworkPermissionDecision::refused;
}

} // namespace tarvel

namespace tarvel {
std::shared_ptr<LocalNetworkPermission> localNetworkPermissionFor(AppPlatform platform) {
    if (platform == AppPlatform::ios) {
        return std::make_shared<IosLocalNetworkPermission>(methodChannelFor(QString::fromLatin1(kLocalNetworkChannelName)));
    }
    return nullptr;
}
} // namespace tarvel
