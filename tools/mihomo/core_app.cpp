#include "core_app.h"

#include "controller.h"
#include "process_events.h"

#include <QTimer>

#include <cstdio>

namespace tarvel::standin {

CoreApp::CoreApp(StartProfile profile, CoreConfig config, QObject* parent)
    : QObject(parent), m_profile(std::move(profile)), m_runtime(std::move(config)), m_dns(&m_runtime),
      m_mixed(&m_runtime) {}

CoreApp::~CoreApp() = default;

bool CoreApp::start(std::string& error) {
    applyListeners();
    if (m_profile.exitAfterMs) {
        QTimer::singleShot(*m_profile.exitAfterMs, this, [code = m_profile.exitCode] { exitProcess(code); });
    }
    const auto& address = m_runtime.config().externalController;
    if (m_profile.neverBind || !address) {
        return true;
    }
    m_controller = std::make_unique<Controller>(*this, m_runtime.config().secret);
    if (m_profile.startDelayMs > 0) {
        QTimer::singleShot(m_profile.startDelayMs, this, [this, address = *address] {
            std::string late;
            if (!m_controller->listen(address, late)) {
                std::fprintf(stderr, "%s\n", late.c_str());
                exitProcess(1);
            }
            m_runtime.log("info", QStringLiteral("RESTful API listening at: %1").arg(m_controller->port()));
        });
        return true;
    }
    if (!m_controller->listen(*address, error)) {
        return false;
    }
    m_runtime.log("info", QStringLiteral("RESTful API listening at: %1").arg(m_controller->port()));
    return true;
}

void CoreApp::load(const Json& document) {
    if (m_profile.refuseConfigs) {
        throw ConfigError(*m_profile.refuseConfigs);
    }
    CoreConfig next = parseCoreConfig(document);
    const bool newRange = next.dns.fakeIpNetwork != m_runtime.config().dns.fakeIpNetwork ||
                          next.dns.fakeIpPrefix != m_runtime.config().dns.fakeIpPrefix;
    m_runtime.reload(std::move(next));
    if (newRange) {
        m_dns.resetPool();
    }
    ++m_loads;
    applyListeners();
}

void CoreApp::applyListeners() {
    const CoreConfig& config = m_runtime.config();
    if (config.mixedPort > 0) {
        const int port = m_profile.mixedPort.value_or(config.mixedPort);
        if (!m_mixed.listen(static_cast<quint16>(port))) {
            m_runtime.log("error", QStringLiteral("cannot open the mixed port %1").arg(port));
        } else {
            m_runtime.log("info", QStringLiteral("Mixed(http+socks) proxy listening at: 127.0.0.1:%1").arg(m_mixed.port()));
        }
    } else {
        m_mixed.close();
    }

    if (config.dns.enable && config.dns.listen) {
        HostPort where = *config.dns.listen;
        if (m_profile.dnsListen) {
            try {
                where = parseHostPort(*m_profile.dnsListen, "dnsListen");
            } catch (const ConfigError&) {
            }
        }
        // This core answers on loopback only, whatever address the configuration names.
        QHostAddress address(QString::fromStdString(where.host));
        if (address.isNull() || !address.isLoopback()) {
            address = QHostAddress(QHostAddress::LocalHost);
        }
        if (!m_dns.listen(address, where.port)) {
            m_runtime.log("error", QStringLiteral("cannot open the DNS listener on %1:%2")
                                       .arg(address.toString())
                                       .arg(where.port));
        } else {
            m_runtime.log("info", QStringLiteral("DNS server listening at: %1:%2")
                                      .arg(m_dns.address().toString())
                                      .arg(m_dns.port()));
        }
    } else {
        m_dns.close();
    }
}

void CoreApp::exitSoon(int code, int afterMs) {
    QTimer::singleShot(afterMs, this, [code] { exitProcess(code); });
}

} // namespace tarvel::standin
