#include "update/mihomo_health_checker.h"

#include "mihomo/controller_connection_error.h"
#include "mihomo/controller_secret.h"
#include "mihomo/mihomo_rest_client.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <utility>

namespace tarvel {

namespace {

int pickFreeLoopbackPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    const int port = server.serverPort();
    server.close();
    return port;
}

bool writeConfig(const QString& path, const Json& config) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const std::string text = toJsonText(config);
    const auto written = file.write(text.data(), static_cast<qint64>(text.size()));
    return written == static_cast<qint64>(text.size()) && file.flush();
}

// Polls "/version" until it answers, the child exits or the window closes. Failures of a request
// are expected; anything else propagates.
QCoro::Task<bool> pollVersion(MihomoRestClient& client, const MihomoProcessController& controller,
                              std::shared_ptr<Clock> clock, std::chrono::milliseconds window,
                              std::chrono::milliseconds interval) {
    const Timestamp began = clock->now();
    const auto remaining = [&] {
        const auto elapsed = std::chrono::microseconds(clock->now().micros() - began.micros());
        return std::chrono::duration_cast<std::chrono::milliseconds>(window - elapsed);
    };
    while (true) {
        if (controller.exited()) {
            co_return false;
        }
        const auto left = remaining();
        if (left.count() <= 0) {
            co_return false;
        }
        // A controller that takes the connection and never answers must not outlast the window.
        client.setCallTimeout(left);
        bool answered = false;
        try {
            auto asking = client.version();
            co_await asking;
            answered = true;
        } catch (const ControllerConnectionError&) {
        } catch (const EngineRestException&) {
        }
        if (answered) {
            co_return true;
        }
        if (controller.exited()) {
            co_return false;
        }
        const auto after = remaining();
        if (after.count() <= 0) {
            co_return false;
        }
        auto pausing = clock->sleep(std::min(interval, after));
        co_await pausing;
    }
}

QCoro::Task<bool> runCheck(QString executablePath, MihomoHealthChecker::Options options) {
    if (!QFileInfo(executablePath).isFile()) {
        co_return false;
    }
    const QString base = options.tempBase ? options.tempBase() : QDir::tempPath();
    QTemporaryDir dir(QDir(base).filePath(QString::fromLatin1(MihomoHealthChecker::kFolderPrefix) +
                                          QStringLiteral("XXXXXX")));
    if (!dir.isValid()) {
        co_return false;
    }
    const int port = pickFreeLoopbackPort();
    const QString secret = generateSecret();
    const QString configPath = dir.filePath(QString::fromLatin1(MihomoHealthChecker::kConfigName));
    if (port == 0 || !writeConfig(configPath, MihomoHealthChecker::healthConfig(port, secret))) {
        dir.remove();
        co_return false;
    }

    MihomoProcessController controller(executablePath, dir.path(), options.stopWaits);
    MihomoRestClient client(QStringLiteral("127.0.0.1"), port, secret);
    bool healthy = false;
    std::exception_ptr failure;
    bool started = false;
    try {
        auto starting = controller.start(configPath);
        co_await starting;
        started = true;
    } catch (...) {
        // Whatever kept the child from starting, the executable is not healthy.
    }
    if (started) {
        try {
            auto polling = pollVersion(client, controller, options.clock, options.pollWindow, options.pollInterval);
            healthy = co_await polling;
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // The same clean-up on every path: no child and no folder survive the check.
    auto closing = client.close();
    co_await closing;
    auto stopping = controller.stop();
    co_await stopping;
    dir.remove();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return healthy;
}

} // namespace

MihomoHealthChecker::MihomoHealthChecker() : MihomoHealthChecker(Options{}) {}

MihomoHealthChecker::MihomoHealthChecker(Options options) : m_options(std::move(options)) {
    if (!m_options.clock) {
        m_options.clock = Clock::system();
    }
}

QCoro::Task<bool> MihomoHealthChecker::isHealthy(QString executablePath) {
    // The check owns copies of everything it needs, so the checker may go away meanwhile.
    auto checking = runCheck(std::move(executablePath), m_options);
    const bool healthy = co_await checking;
    co_return healthy;
}

Json MihomoHealthChecker::healthConfig(int port, const QString& secret) {
    Json config = Json::object();
    config["mixed-port"] = 0;
    config["mode"] = "rule";
    config["log-level"] = "silent";
    config["external-controller"] = "127.0.0.1:" + std::to_string(port);
    config["secret"] = secret.toStdString();
    config["allow-lan"] = false;
    config["ipv6"] = false;
    config["dns"] = Json{{"enable", false}};
    config["proxies"] = Json::array();
    config["proxy-groups"] = Json::array();
    config["rules"] = Json::array({"MATCH,DIRECT"});
    return config;
}

} // namespace tarvel
