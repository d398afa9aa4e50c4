// How free the event loop stays while the client works on a large subscription: a connect through
// the connection controller and the macOS engine (the stand-in core run by the stand-in launchd,
// the stand-in macOS tools, a temporary system root), a refresh of the subscription from a
// loopback HTTP server, and a network follow. A 1 ms timer on the loop records its worst lateness;
// the YAML reader counts the full parses. Figures are printed beside their goals.
//
// Run from an optimised build without sanitizers:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEL_BUILD_BENCHMARKS=ON -DTARVEL_BUILD_TESTS=OFF
//   cmake --build build/bench --target tarvel_responsiveness_bench && build/bench/packages/core/tarvel_responsiveness_bench

#include "app_test_support/macos_host_fixture.h"
#include "base/clock.h"
#include "base/yaml_json.h"
#include "connection/connection_controller.h"
#include "platform/macos_daemon.h"
#include "platform/macos_dns_capture.h"
#include "platform/macos_system_dns_resolvers.h"
#include "platform/macos_vpn_engine.h"
#include "sample_subscription.h"
#include "stall_monitor.h"
#include "subscription/subscription_profile.h"
#include "subscription/subscription_service.h"
#include "test_support/async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tarvel;
using namespace std::chrono_literals;
using tarvel::bench::kRounds;
using tarvel::bench::medianOf;
using tarvel::bench::StallMonitor;
using tarvel::bench::StepRounds;
using tarvel::bench::threadCpuMs;
using tarvel::bench::worstOf;

namespace {


double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/// A loopback HTTP server on a thread of its own (its writing must not count as the client's
/// stall) that answers every GET with the subscription.
class SubscriptionServer {
public:
    explicit SubscriptionServer(QByteArray body) {
        m_anchor->moveToThread(&m_thread);
        m_thread.start();
        const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        QMetaObject::invokeMethod(
            m_anchor.get(),
            [this, response] {
                m_server = new QTcpServer();
                m_server->listen(QHostAddress::LocalHost, 0);
                m_port = m_server->serverPort();
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this, response] {
                    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, response] {
                            if (socket->property("answered").toBool() ||
                                !socket->peek(socket->bytesAvailable()).contains("\r\n\r\n")) {
                                return;
                            }
                            socket->setProperty("answered", true);
                            socket->write(response);
                            socket->disconnectFromHost();
                        });
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~SubscriptionServer() {
        QMetaObject::invokeMethod(m_anchor.get(), [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    SubscriptionServer(const SubscriptionServer&) = delete;
    SubscriptionServer& operator=(const SubscriptionServer&) = delete;

    [[nodiscard]] QString url() const { return QStringLiteral("http://127.0.0.1:%1/sub").arg(m_port); }

private:
    QThread m_thread;
    // Lives on the server's thread, so the calls above run there.
    std::unique_ptr<QObject> m_anchor = std::make_unique<QObject>();
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
};

struct Figures {
    std::vector<double> connectWallMs;
    std::vector<double> connectCpuMs;
    std::vector<double> afterConnectCpuMs;
    std::uint64_t connectParses = 0;
    std::uint64_t refreshParses = 0;
    std::uint64_t followParses = 0;
    StepRounds connect{"connect"};
    StepRounds refresh{"refresh"};
    StepRounds follow{"follow"};
};

/// One temporary Mac with the engine and the controller over it.
class Rig {
public:
    Rig() {
        m_host.usePrivateTemp();
        m_host.prepareStandinCore();
        auto& settings = m_host.settings();
        setResolver(QStringLiteral("192.168.1.1"));

        auto log = [this](const QString& line) { m_logs << line; };
        auto capture = std::make_shared<MacosDnsCapture>(log, settings);
        auto resolvers = std::make_shared<MacosSystemDnsResolvers>(settings);
        MacosVpnEngine::Settings waits;
        waits.healthInterval = 100ms;
        waits.controllerWaitPause = 20ms;
        waits.daemonWaitPause = 100ms;
        MacosEnginePartsOptions parts;
        parts.followEvery = 1;
        m_engine = std::make_shared<MacosVpnEngine>(
            capture, resolvers, log, [](bool, bool) {}, []() -> QCoro::Task<bool> { co_return false; },
            []() -> QCoro::Task<QStringList> { co_return QStringList{}; },
            []() -> QCoro::Task<QString> { co_return QStringLiteral("bench-secret"); }, settings, waits, parts);
        m_controller = std::make_unique<ConnectionController>(m_engine, nullptr, nullptr, std::nullopt);
    }
    ~Rig() {
        test::await(m_controller->dispose());
        test::await(m_engine->dispose(), 60s);
    }

    void connect(const QString& text) { test::await(m_controller->connect(text, RoutingMode::rule), 120s); }
    void disconnect() { test::await(m_controller->disconnect(), 60s); }
    [[nodiscard]] bool connected() const { return m_controller->current().state == EngineState::connected; }
    /// Whether what a connect sets going has ended: the exit's topology read and its first probe.
    [[nodiscard]] bool exitSettled() const {
        const ConnectionUiState now = m_controller->current();
        return now.exitNode.has_value() && now.exitAnswers.has_value();
    }

    /// The host's own resolver, as its DHCP lease gives it.
    void setResolver(const QString& address) {
        Json network = m_host.network();
        if (!network.contains("services")) {
            network = {{"services",
                        {{{"name", "Wi-Fi"}, {"enabled", true}, {"device", "en0"}, {"manual", {"192.168.1.1"}}}}}};
        }
        // Only the lease changes: the manual servers are the capture's.
        network["services"][0]["dhcp"] = Json::array({address.toStdString()});
        m_host.setNetwork(network);
    }
    [[nodiscard]] bool logged(const QString& line) const { return m_logs.contains(line); }
    [[nodiscard]] const QStringList& logs() const { return m_logs; }

private:
    test::MacosHostFixture m_host;
    QStringList m_logs;
    std::shared_ptr<MacosVpnEngine> m_engine;
    std::unique_ptr<ConnectionController> m_controller;
};

Figures measure(const QString& text, const QByteArray& body, bool& ok) {
    Figures figures;
    Rig rig;
    // The first connect installs the helper behind the prompt; the measured ones find it installed.
    rig.connect(text);
    ok = test::spinUntil([&] { return rig.exitSettled(); }, 30s) && ok;
    rig.disconnect();

    // Wall and CPU time without the stall monitor: its 1 ms wake-ups are the benchmark's own work.
    // Each round waits for what its connect set going (the exit's read of the core's topology, its
    // probe) before the disconnect: otherwise that read runs into the next round, on a second
    // worker beside the next parse, and is counted there.
    for (int round = 0; round < kRounds; ++round) {
        const double cpu = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        rig.connect(text);
        figures.connectWallMs.push_back(wall.nsecsElapsed() / 1e6);
        const double connected = processCpuMs();
        figures.connectCpuMs.push_back(connected - cpu);
        ok = test::spinUntil([&] { return rig.exitSettled(); }, 30s) && ok;
        figures.afterConnectCpuMs.push_back(processCpuMs() - connected);
        test::spinFor(300ms);
        ok = ok && rig.connected();
        rig.disconnect();
    }

    StallMonitor stalls;
    for (int round = 0; round < kRounds; ++round) {
        const auto parses = yamlParseCount();
        stalls.start();
        rig.connect(text);
        // What the connect set going (the exit's topology read, its delay test) counts as well.
        test::spinFor(300ms);
        figures.connect.add(stalls.stop());
        figures.connectParses = std::max(figures.connectParses, yamlParseCount() - parses);
        ok = ok && rig.connected();
        if (round + 1 < kRounds) {
            rig.disconnect();
        }
    }

    // A network change while connected: the session follows it with a reload of the core.
    for (int round = 0; round < kRounds; ++round) {
        const QString address = QStringLiteral("10.0.%1.53").arg(round + 1);
        const QString line = QStringLiteral("DNS upstream now ") + address + QStringLiteral(" — the session followed the network");
        const auto parses = yamlParseCount();
        stalls.start();
        rig.setResolver(address);
        const bool followed = test::spinUntil([&] { return rig.logged(line); }, 60s);
        test::spinFor(300ms);
        figures.follow.add(stalls.stop());
        figures.followParses = std::max(figures.followParses, yamlParseCount() - parses);
        if (!followed) {
            std::fprintf(stderr, "the session did not follow the network:\n%s\n",
                         rig.logs().join(QLatin1Char('\n')).toUtf8().constData());
            ok = false;
        }
    }
    rig.disconnect();

    // A refresh of the subscription from a loopback server.
    SubscriptionServer server(body);
    SubscriptionService service({}, nullptr, {}, [] { return QStringLiteral("Tarvel/0.1.0 mihomo/1.19.31"); });
    SubscriptionProfile stored;
    stored.id = QStringLiteral("1");
    stored.name = QStringLiteral("bench");
    stored.url = server.url();
    for (int round = 0; round < kRounds; ++round) {
        const auto parses = yamlParseCount();
        stalls.start();
        const SubscriptionProfile fresh = test::await(service.refresh(stored), 60s);
        test::spinFor(100ms);
        figures.refresh.add(stalls.stop());
        figures.refreshParses = std::max(figures.refreshParses, yamlParseCount() - parses);
        ok = ok && fresh.rawYaml.size() == text.size();
    }
    service.close();
    return figures;
}

const char* verdict(bool met, bool& all) {
    all = all && met;
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    struct Size {
        const char* name;
        sample::SubscriptionShape shape;
    };
    const Size sizes[] = {
        {"large", sample::SubscriptionShape{}},
        {"small", sample::SubscriptionShape{6, 2, 12, false}},
    };
    const QString loadBefore = tarvel::bench::loadAverage();
    bool all = true;
    for (const Size& size : sizes) {
        const std::string yaml = sample::sampleSubscription(size.shape);
        const QString text = QString::fromStdString(yaml);

        // One parse of the text on this thread: the unit of the CPU goal.
        double oneParse = 1e9;
        for (int i = 0; i < kRounds; ++i) {
            const double before = threadCpuMs();
            Json document = parseYamlOrJson(yaml);
            oneParse = std::min(oneParse, threadCpuMs() - before);
            document = nullptr;
        }

        bool ok = true;
        const Figures f = measure(text, QByteArray::fromStdString(yaml), ok);
        std::printf("%s subscription: %.2f KiB (%d proxies, %d rules); one parse %.1f ms of CPU\n", size.name,
                    yaml.size() / 1024.0, size.shape.proxies, size.shape.rules, oneParse);
        const double cpu = medianOf(f.connectCpuMs);
        std::printf("  connect: wall median %.1f ms, client CPU median %.1f / worst %.1f ms", medianOf(f.connectWallMs),
                    cpu, worstOf(f.connectCpuMs));
        if (size.shape.proxies > 1000) {
            std::printf(" = %.2f / %.2f parses (goal: median at most 2, %s)", cpu / oneParse,
                        worstOf(f.connectCpuMs) / oneParse, verdict(cpu <= 2 * oneParse, all));
        }
        std::printf("\n");
        std::printf("  then, until the exit is read and probed: client CPU median %.1f / worst %.1f ms\n",
                    medianOf(f.afterConnectCpuMs), worstOf(f.afterConnectCpuMs));
        std::printf("  full parses: connect %llu (goal: 1, %s), refresh %llu, follow %llu\n",
                    static_cast<unsigned long long>(f.connectParses), verdict(f.connectParses == 1, all),
                    static_cast<unsigned long long>(f.refreshParses), static_cast<unsigned long long>(f.followParses));
        for (const StepRounds* step : {&f.connect, &f.refresh, &f.follow}) {
            step->print(8);
            all = all && step->met();
        }
        if (!ok) {
            std::printf("  the scenario did not run through\n");
            all = false;
        }
        std::fflush(stdout);
    }
    std::printf("load average before: %s; after: %s\n", qPrintable(loadBefore),
                qPrintable(tarvel::bench::loadAverage()));
    std::printf("%s\n", all ? "every goal met" : "some goals missed");
    return all ? 0 : 1;
}
