// The emergency DNS tunnel in a real run: the real `Tarvel` finds "dnstt-client" where it looks
// by itself (beside its executable in the bundle, no DNSTT_BIN), as the build put it there. A
// provider sends its tunnel configuration with the subscription; connected, the user's
// connections stall, the failover tries the other server, then the tunnel carries the session.

#include "stand_in_probes.h"
#include "stand_in_session.h"
#include "test_support/x_display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarvel::host::test {
namespace {

const QByteArray kSubscription =
    "mode: rule\n"
    "proxies:\n"
    "  - {name: exit-1, type: socks5, server: 127.0.0.1, port: 1080}\n"
    "  - {name: exit-2, type: socks5, server: 127.0.0.1, port: 1081}\n"
    "proxy-groups:\n"
    "  - {name: Proxy, type: select, proxies: [exit-1, exit-2]}\n"
    "rules:\n"
    "  - MATCH,Proxy\n";

// The provider's tunnel configuration header: a SOCKS5 egress behind one UDP resolver.
QByteArray tunnelHeader() {
    const QJsonObject config{
        {"domain", "t.example.com"},
        {"pubkey", QString(64, 'a')},
        {"resolvers", QJsonArray{QJsonObject{{"kind", "udp"}, {"address", "10.0.0.1:53"}}}},
        {"mode", "egress"},
    };
    return "x-app-fallback: " +
           QJsonDocument(config).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding |
                                                                          QByteArray::OmitTrailingEquals) +
           "\r\n";
}

// The tunnel's carriers of the run: the processes started from that path.
QStringList carriers(StandInSession& s, const QString& client) {
    QStringList found;
    for (const QString& entry : s.processes()) {
        if (entry.section(": ", 1).startsWith(client + ' ')) {
            found << entry;
        }
    }
    return found;
}

TEST(EmergencyTunnelRunFixedPorts, AStalledSessionGoesOverTheClientBesideTheExecutable) {
    // The build put the client beside the host, where the application looks for it.
    const QString besideHost = QFileInfo(QStringLiteral(TARVEL_HOST_EXE)).absolutePath() + "/dnstt-client.exe";
    ASSERT_TRUE(QFileInfo(besideHost).isFile()) << besideHost.toStdString();
    qunsetenv("DNSTT_BIN");

    tarvel::test::XDisplay display(tarvel::test::XDisplay::Options{.tray = true});
    ASSERT_TRUE(display.ok()) << display.error().toStdString();
    const LoopbackServer provider(kSubscription, tunnelHeader());
    StandInSession session(display.environment());
    ASSERT_TRUE(session.ready()) << session.error().toStdString();
    // On macOS no screen sets the capture mode: the tunnel engages by itself only for a user whose
    // settings already hold "tun".
    ASSERT_TRUE(QDir().mkpath(session.supportDir()));
    QFile settings(session.supportDir() + "/app_settings.json");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"captureMode": "tun"})");
    settings.close();
    ASSERT_TRUE(session.launch()) << session.diagnose();
    ASSERT_TRUE(session.addSubscription(QStringLiteral("http://127.0.0.1:%1/sub").arg(provider.port())))
        << session.diagnose();
    ASSERT_TRUE(session.connect()) << session.diagnose();
    const QString secret = session.secret();
    ASSERT_FALSE(secret.isEmpty());

    // The user's applications keep opening connections through the exit and nothing comes back.
    std::atomic<bool> stalling{true};
    std::thread applications([&stalling, secret] {
        int opened = 0;
        while (stalling) {
            const QJsonObject connection{{"id", QStringLiteral("stall-%1").arg(++opened)},
                                         {"upload", 0},
                                         {"download", 0},
                                         {"chains", QJsonArray{"exit-1", "Proxy"}},
                                         {"metadata", QJsonObject{{"host", "a.example"}, {"destinationIP", "203.0.113.5"}}}};
            askController(secret, "/standin/connections", "POST",
                          QJsonDocument(QJsonObject{{"connections", QJsonArray{connection}}, {"replace", true}})
                              .toJson(QJsonDocument::Compact));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    const std::shared_ptr<void> stopStalling(nullptr, [&](void*) {
        stalling = false;
        applications.join();
    });

    // The tunnel carries the session, over the client the application found beside itself.
    const QString client = session.run().path("Tarvel.app/Contents/MacOS/dnstt-client.exe");
    QJsonObject proxies;
    ASSERT_TRUE(eventually(
        [&] {
            proxies = session.core("/proxies")["proxies"].toObject();
            return proxies.contains("dnstt") || proxies.contains("dnstt-0");
        },
        240000))
        << QJsonDocument(proxies).toJson().toStdString() << session.diagnose();
    stalling = false;
    EXPECT_FALSE(carriers(session, client).isEmpty()) << session.processes().join('\n').toStdString();
    EXPECT_EQ(session.core("/standin/state")["mode"].toString(), "global");
    ASSERT_TRUE(session.waitConnected()) << session.diagnose();

    // The user's Disconnect ends the tunnel with the session; then Quit.
    ASSERT_TRUE(session.disconnect()) << session.diagnose();
    QStringList left;
    EXPECT_TRUE(eventually(
        [&] {
            left = carriers(session, client);
            return left.isEmpty();
        },
        30000))
        << left.join('\n').toStdString();
    EXPECT_TRUE(session.quitFromTray()) << session.diagnose();
}

} // namespace
} // namespace tarvel::host::test
