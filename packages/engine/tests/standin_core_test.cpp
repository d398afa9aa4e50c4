// Tests of the stand-in proxy core's replies, signals and exits: it runs as a child process and is
// checked over real sockets, since every test of the engine's controller client and configurations
// relies on it.
#include "engine_test_support/standin_core.h"
#include "non_macos_core_digest.h"
#include "standin_core_archive.h"
#include "test_support/async.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUdpSocket>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <memory>
#include <utility>

using namespace tarvel;
using namespace tarvel::test;

namespace {

Json sessionLikeConfig() {
    return Json::parse(R"J({
      "mixed-port": 7897, "mode": "rule", "log-level": "debug", "allow-lan": false,
      "tun": {"enable": true, "stack": "gvisor", "auto-route": true, "auto-detect-interface": true,
              "dns-hijack": ["any:53"], "inet6-address": ["fdfe:dcba:9876::1/126"]},
      "dns": {"enable": true, "listen": "127.0.0.1:53", "enhanced-mode": "fake-ip", "ipv6": false,
              "fake-ip-range": "198.18.0.1/16",
              "fake-ip-filter": ["+.lan", "+.local", "+.localdomain", "+.home.arpa", "localhost"],
              "nameserver": ["192.168.1.1"]},
      "proxies": [
        {"name": "HK/01 (a)", "type": "ss", "server": "203.0.113.1", "port": 8388, "cipher": "aes-128-gcm", "password": "p"},
        {"name": "JP 🍣", "type": "vmess", "server": "203.0.113.2", "port": 443, "uuid": "u"},
        {"name": "US", "type": "trojan", "server": "203.0.113.3", "port": "443", "password": "p"}
      ],
      "proxy-groups": [
        {"name": "Proxy", "type": "select", "proxies": ["Auto", "HK/01 (a)", "JP 🍣", "US"]},
        {"name": "Auto", "type": "url-test", "proxies": ["HK/01 (a)", "JP 🍣", "US"],
         "url": "http://example.invalid/generate_204", "interval": 300},
        {"name": "Backup", "type": "fallback", "proxies": ["US", "JP 🍣"], "url": "http://example.invalid/generate_204"}
      ],
      "rules": ["DOMAIN-SUFFIX,blocked.test,REJECT", "IP-CIDR,127.0.0.2/32,REJECT", "DOMAIN,localhost,Proxy",
                "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve", "MATCH,Proxy"]
    })J");
}

StandinCoreOptions withConfig(Json config, Json profile = Json::object()) {
    StandinCoreOptions options;
    options.config = std::move(config);
    options.profile = std::move(profile);
    return options;
}

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

RunResult runCore(const QStringList& args, const Json& profile = Json::object(), int timeoutMs = 10000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEL_MIHOMO_PROFILE"), QString::fromStdString(profile.dump()));
    process.setProcessEnvironment(env);
    process.start(toolPath(QStringLiteral("mihomo")), args);
    process.waitForFinished(timeoutMs);
    RunResult result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return result;
}

QString writeTemp(QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

QByteArray dnsQuery(const QByteArray& name, int type) {
    QByteArray q("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    for (const QByteArray& label : name.split('.')) {
        q.append(static_cast<char>(label.size())).append(label);
    }
    q.append('\0').append('\0').append(static_cast<char>(type)).append('\0').append('\x01');
    return q;
}

QByteArray askDns(quint16 port, const QByteArray& query) {
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    socket.writeDatagram(query, QHostAddress::LocalHost, port);
    if (!spinUntil([&] { return socket.hasPendingDatagrams(); }, std::chrono::seconds(3))) {
        return {};
    }
    return socket.receiveDatagram().data();
}

} // namespace

TEST(StandinCoreCommandLine, VersionFormsAndExitCodes) {
    const QRegularExpression storeRegex(QStringLiteral("v\\d+\\.\\d+\\.\\d+"));
    const QRegularExpression installerRegex(QStringLiteral("\\bv\\d+\\.\\d+\\.\\d+\\b"));

    const RunResult plain = runCore({QStringLiteral("-v")});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out.count('\n'), 1);
    EXPECT_EQ(storeRegex.match(plain.out).captured(), "v1.19.31");
    EXPECT_EQ(installerRegex.match(plain.out).captured(), "v1.19.31");

    const RunResult other = runCore({QStringLiteral("-v")},
                                    {{"version", "v1.18.9"}, {"versionExitCode", 3}, {"versionStream", "stderr"}});
    EXPECT_EQ(other.exitCode, 3);
    EXPECT_TRUE(other.out.isEmpty());
    EXPECT_EQ(installerRegex.match(other.err).captured(), "v1.18.9");

    const RunResult line = runCore({QStringLiteral("-v")}, {{"versionLine", "no version here"}});
    EXPECT_EQ(line.exitCode, 0);
    EXPECT_FALSE(storeRegex.match(line.out).hasMatch());

    for (const QStringList& args : {QStringList{}, QStringList{"-x"}, QStringList{"-v", "extra"},
                                    QStringList{"-d", "/tmp"}, QStringList{"-d", "/tmp", "-d", "/tmp"}}) {
        EXPECT_EQ(runCore(args).exitCode, 2) << args.join(' ').toStdString();
    }
}

TEST(StandinCoreCommandLine, VersionHangEndsOnSigterm) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEL_MIHOMO_PROFILE"), QStringLiteral(R"J({"versionHang": true})J"));
    process.setProcessEnvironment(env);
    process.start(toolPath(QStringLiteral("mihomo")), {QStringLiteral("-v")});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_FALSE(process.waitForFinished(1000));
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(3000));
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

TEST(StandinCoreCommandLine, BadConfigurationsExitOne) {
    QTemporaryDir dir;
    const QString bad = writeTemp(dir, QStringLiteral("bad.json"), R"J({"mode": "sideways"})J");
    const QString list = writeTemp(dir, QStringLiteral("list.json"), R"J([1, 2])J");
    const QString broken = writeTemp(dir, QStringLiteral("broken.yaml"), "mode: [unclosed");
    const QString remote = writeTemp(dir, QStringLiteral("remote.json"), R"J({"external-controller": "0.0.0.0:9090"})J");
    for (const QString& file : {bad, list, broken, remote, dir.filePath(QStringLiteral("missing.json"))}) {
        const RunResult result = runCore({QStringLiteral("-f"), file, QStringLiteral("-d"), dir.path()});
        EXPECT_EQ(result.exitCode, 1) << file.toStdString();
        EXPECT_FALSE(result.err.isEmpty());
    }
    const QString good = writeTemp(dir, QStringLiteral("good.json"), R"J({"mode": "rule"})J");
    EXPECT_EQ(runCore({QStringLiteral("-d"), dir.path(), QStringLiteral("-f"), good},
                      {{"refuseConfigs", "not today"}})
                  .exitCode,
              1);
}

TEST(StandinCoreProcess, StartsFromYamlAndEndsQuicklyOnSigterm) {
    QTemporaryDir dir;
    const quint16 port = StandinCore::freePort();
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    const QString config = writeTemp(dir, QStringLiteral("c.yaml"),
                                     "mixed-port: 0\nmode: global\nexternal-controller: 127.0.0.1:" +
                                         QByteArray::number(port) + "\nsecret: s\nrules:\n  - MATCH,DIRECT\n");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEL_MIHOMO_EVENTS"), events);
    process.setProcessEnvironment(env);
    process.start(toolPath(QStringLiteral("mihomo")), {QStringLiteral("-d"), dir.path(), QStringLiteral("-f"), config});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(spinUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(100);
        },
        std::chrono::seconds(20)));

    const qint64 pid = process.processId();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    // Its own handler ends it with 0 (the default action would leave no exit code and no events).
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    QFile file(events);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<Json> lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            lines.push_back(Json::parse(line.toStdString()));
        }
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["event"], "start");
    EXPECT_EQ(lines[0]["pid"], pid);
    EXPECT_EQ(lines[0]["argv"], Json::array({"-d", dir.path().toStdString(), "-f", config.toStdString()}));
    EXPECT_EQ(lines[1]["event"], "signal");
    EXPECT_EQ(lines[1]["signal"], "SIGTERM");
    EXPECT_EQ(lines[2]["event"], "exit");
    EXPECT_EQ(lines[2]["code"], 0);
}

TEST(StandinCoreProcess, ProfilesChangeTheStart) {
    {
        StandinCore core(withConfig(StandinCoreOptions::minimalConfig(), {{"ignoreSigterm", true}}));
        core.start();
        const qint64 pid = core.pid();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        spinFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(core.running());
        EXPECT_EQ(core.request("GET", "/version").status, 200);
        EXPECT_FALSE(core.stop().has_value()); // ignored SIGTERM, then killed
        const auto events = core.events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[1]["ignored"], true);
    }
    {
        StandinCoreOptions options = withConfig(StandinCoreOptions::minimalConfig(), {{"neverBind", true}});
        options.waitUntilReady = false;
        StandinCore core(std::move(options));
        core.start();
        EXPECT_FALSE(core.waitUntilReady(std::chrono::milliseconds(800)));
        EXPECT_TRUE(core.running());
    }
    {
        StandinCore core(withConfig(StandinCoreOptions::minimalConfig(), {{"startDelayMs", 600}}));
        QElapsedTimer clock;
        clock.start();
        core.start();
        EXPECT_GE(clock.elapsed(), 600);
    }
    {
        StandinCoreOptions options = withConfig(StandinCoreOptions::minimalConfig(), {{"exitAfterMs", 300}, {"exitCode", 7}});
        options.waitUntilReady = false;
        StandinCore core(std::move(options));
        core.start();
        ASSERT_TRUE(spinUntil([&] { return !core.running(); }, std::chrono::seconds(5)));
        EXPECT_EQ(core.stop(), 7);
    }
    {
        StandinCoreOptions options = withConfig(StandinCoreOptions::minimalConfig(), {{"exitAtOnce", 4}});
        options.waitUntilReady = false;
        StandinCore core(std::move(options));
        core.start();
        ASSERT_TRUE(spinUntil([&] { return !core.running(); }, std::chrono::seconds(5)));
        EXPECT_EQ(core.stop(), 4);
    }
}

TEST(StandinCoreProcess, ProfileChosenByExecutablePath) {
    QTemporaryDir store;
    QDir().mkpath(store.filePath(QStringLiteral("v1.19.30")));
    const QString copy = store.filePath(QStringLiteral("v1.19.30/mihomo"));
    ASSERT_TRUE(QFile::copy(toolPath(QStringLiteral("mihomo")), copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
    const Json byPath = {{store.filePath(QStringLiteral("v1.19.30")).toStdString(), {{"version", "v1.19.30"}}}};

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEL_MIHOMO_PROFILES"), QString::fromStdString(byPath.dump()));
    process.setProcessEnvironment(env);
    process.start(copy, {QStringLiteral("-v")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_TRUE(process.readAllStandardOutput().contains("v1.19.30"));

    process.start(toolPath(QStringLiteral("mihomo")), {QStringLiteral("-v")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_TRUE(process.readAllStandardOutput().contains("v1.19.31"));

    QFile sidecar(copy + ".profile.json");
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write(R"J({"versionExitCode": 5})J");
    sidecar.close();
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(copy, {QStringLiteral("-v")});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 5);
}

TEST(StandinCoreBuild, ArchiveDecompressesToTheDigestedExecutable) {
    QFile archive(QString::fromUtf8(kStandinCoreArchive));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFileInfo(archive).fileName(), "mihomo-darwin-amd64-v1.19.31.gz");
    const QByteArray packed = archive.readAll();
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = static_cast<uInt>(packed.size());
    QByteArray plain;
    char chunk[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        rc = inflate(&stream, Z_NO_FLUSH);
        plain.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    ASSERT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex().toStdString(), kNonMacosCoreDigest);
    QFile executable(toolPath(QStringLiteral("mihomo")));
    ASSERT_TRUE(executable.open(QIODevice::ReadOnly));
    EXPECT_EQ(executable.readAll(), plain);
}

class StandinCoreController : public ::testing::Test {
protected:
    void SetUp() override {
        core = std::make_unique<StandinCore>(withConfig(sessionLikeConfig(), {{"dnsListen", "127.0.0.1:0"}, {"mixedPort", 0}}));
        core->start();
    }
    std::unique_ptr<StandinCore> core;
};

TEST_F(StandinCoreController, EveryRequestNeedsTheSecret) {
    for (const auto& [method, target] : std::vector<std::pair<QByteArray, QByteArray>>{
             {"GET", "/version"}, {"GET", "/configs"}, {"PUT", "/configs?force=true"}, {"GET", "/proxies"},
             {"DELETE", "/connections"}, {"GET", "/standin/state"}}) {
        const auto reply = core->request(method, target, {}, false);
        EXPECT_EQ(reply.status, 401) << target.toStdString();
        EXPECT_TRUE(reply.json().contains("message"));
    }
    QWebSocket socket;
    bool failed = false;
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { failed = true; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/traffic?token=wrong").arg(core->port())));
    ASSERT_TRUE(spinUntil([&] { return failed; }));
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(StandinCoreController, AnswerShapes) {
    EXPECT_EQ(core->call("GET", "/version")["version"], "v1.19.31");

    const Json configs = core->call("GET", "/configs");
    EXPECT_EQ(configs["mode"], "rule");
    EXPECT_EQ(configs["tun"]["enable"], true);
    EXPECT_EQ(configs["tun"]["stack"], "gvisor");
    EXPECT_GT(configs["mixed-port"].get<int>(), 0);

    const Json proxies = core->call("GET", "/proxies")["proxies"];
    std::vector<std::string> names;
    for (const auto& [name, value] : proxies.items()) {
        names.push_back(name);
        EXPECT_TRUE(value["type"].is_string());
        EXPECT_TRUE(value["history"].is_array());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DIRECT", "REJECT", "REJECT-DROP", "COMPATIBLE", "PASS", "PASS-RULE",
                                               "HK/01 (a)", "JP 🍣", "US", "Proxy", "Auto", "Backup", "GLOBAL"}));
    EXPECT_EQ(proxies["HK/01 (a)"]["type"], "Shadowsocks");
    EXPECT_EQ(proxies["Proxy"]["type"], "Selector");
    EXPECT_EQ(proxies["Proxy"]["now"], "Auto");
    EXPECT_EQ(proxies["Proxy"]["all"], Json::array({"Auto", "HK/01 (a)", "JP 🍣", "US"}));
    EXPECT_FALSE(proxies["Proxy"].contains("fixed"));
    EXPECT_EQ(proxies["Auto"]["type"], "URLTest");
    EXPECT_EQ(proxies["Auto"]["fixed"], "");
    EXPECT_EQ(proxies["Backup"]["type"], "Fallback");
    EXPECT_EQ(proxies["GLOBAL"]["all"],
              Json::array({"DIRECT", "REJECT", "Proxy", "Auto", "Backup", "HK/01 (a)", "JP 🍣", "US"}));
    EXPECT_EQ(proxies["GLOBAL"]["now"], "DIRECT");

    const Json rules = core->call("GET", "/rules")["rules"];
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0], (Json{{"type", "DomainSuffix"}, {"payload", "blocked.test"}, {"proxy", "REJECT"}}));
    EXPECT_EQ(rules[1]["type"], "IPCIDR");
    EXPECT_EQ(rules[2]["type"], "Domain");
    EXPECT_EQ(rules[4], (Json{{"type", "Match"}, {"payload", ""}, {"proxy", "Proxy"}}));

    EXPECT_TRUE(core->call("GET", "/providers/proxies")["providers"].is_object());
    const Json connections = core->call("GET", "/connections");
    EXPECT_TRUE(connections["connections"].is_array());
    EXPECT_TRUE(connections["uploadTotal"].is_number());
    EXPECT_EQ(core->request("DELETE", "/connections").status, 204);

    EXPECT_EQ(core->request("PATCH", "/configs", R"J({"mode":"global"})J").status, 204);
    EXPECT_EQ(core->request("PATCH", "/configs", R"J({"tun":{"enable":false}})J").status, 204);
    const Json patched = core->call("GET", "/configs");
    EXPECT_EQ(patched["mode"], "global");
    EXPECT_EQ(patched["tun"]["enable"], false);
    EXPECT_EQ(core->request("PATCH", "/configs", R"J({"mode":"sideways"})J").status, 400);

    EXPECT_EQ(core->request("GET", "/nowhere").status, 404);
}

TEST_F(StandinCoreController, NamesWithEncodedSlashesStayOneName) {
    EXPECT_EQ(core->request("PUT", "/proxies/Proxy", R"J({"name":"HK/01 (a)"})J").status, 204);
    EXPECT_EQ(core->call("GET", "/proxies")["proxies"]["Proxy"]["now"], "HK/01 (a)");
    const auto delay = core->request("GET", "/proxies/HK%2F01%20(a)/delay?url=http%3A%2F%2Fx%2Fgenerate_204&timeout=10000");
    EXPECT_EQ(delay.status, 200);
    EXPECT_EQ(delay.json()["delay"], 100);
    // The same name unencoded is a different path, not a name.
    EXPECT_EQ(core->request("GET", "/proxies/HK/01%20(a)/delay?url=x&timeout=10").status, 404);
    EXPECT_EQ(core->request("GET", "/proxies/JP%20%F0%9F%8D%A3/delay?url=x&timeout=10").status, 200);

    EXPECT_EQ(core->request("PUT", "/proxies/Proxy", R"J({"name":"nobody"})J").status, 400);
    EXPECT_EQ(core->request("PUT", "/proxies/Missing", R"J({"name":"US"})J").status, 404);
    EXPECT_EQ(core->request("PUT", "/proxies/US", R"J({"name":"US"})J").status, 400);

    const Json history = core->call("GET", "/proxies")["proxies"]["HK/01 (a)"]["history"];
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["delay"], 100);
    EXPECT_TRUE(history[0]["time"].is_string());
}

TEST_F(StandinCoreController, DelaysAndGroupDelays) {
    core->scriptDelays({{"nodes", {{"HK/01 (a)", 240}, {"JP 🍣", 80}, {"US", "timeout"}}}});
    auto delayOf = [&](const QByteArray& target) { return core->request("GET", target + "?url=u&timeout=10000"); };

    EXPECT_EQ(delayOf("/proxies/US/delay").status, 504);
    EXPECT_EQ(delayOf("/proxies/REJECT/delay").status, 503);
    EXPECT_EQ(delayOf("/proxies/nobody/delay").status, 404);
    EXPECT_EQ(core->request("GET", "/proxies/US/delay").status, 400); // no url or timeout

    const auto group = delayOf("/group/Auto/delay");
    EXPECT_EQ(group.status, 200);
    EXPECT_EQ(group.json(), (Json{{"HK/01 (a)", 240}, {"JP 🍣", 80}}));
    Json proxies = core->call("GET", "/proxies")["proxies"];
    EXPECT_EQ(proxies["Auto"]["now"], "JP 🍣");   // lowest delay
    EXPECT_EQ(proxies["Backup"]["now"], "JP 🍣"); // first that answers
    EXPECT_EQ(proxies["US"]["history"].back()["delay"], 0);

    // A pinned member of a self-measuring group is its "fixed".
    EXPECT_EQ(core->request("PUT", "/proxies/Auto", R"J({"name":"HK/01 (a)"})J").status, 204);
    proxies = core->call("GET", "/proxies")["proxies"];
    EXPECT_EQ(proxies["Auto"]["fixed"], "HK/01 (a)");
    EXPECT_EQ(proxies["Auto"]["now"], "HK/01 (a)");

    core->scriptDelays({{"groups", {{"Backup", "timeout"}}}});
    EXPECT_EQ(delayOf("/group/Backup/delay").status, 504);
    core->scriptDelays({{"groups", {{"Backup", "error"}}}});
    EXPECT_EQ(delayOf("/group/Backup/delay").status, 503);
    core->scriptDelays({{"reset", true}, {"nodes", {{"US", "timeout"}, {"JP 🍣", "error"}}}});
    EXPECT_EQ(delayOf("/group/Backup/delay").status, 504); // nobody answered
    EXPECT_EQ(delayOf("/group/US/delay").status, 404);

    // A test slower than its time-out times out after the time-out, not after the wait (which
    // outlasts the request's own bound).
    core->scriptDelays({{"reset", true}, {"nodes", {{"US", {{"delay", 50}, {"waitMs", 600000}}}}}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(core->request("GET", "/proxies/US/delay?url=u&timeout=300").status, 504);
    EXPECT_GE(clock.elapsed(), 300);
}

TEST_F(StandinCoreController, ConfigurationPutReplacesEverythingOrNothing) {
    ASSERT_EQ(core->request("PUT", "/proxies/Proxy", R"J({"name":"US"})J").status, 204);

    Json next = sessionLikeConfig();
    next["mode"] = "direct";
    next["tun"] = {{"enable", false}, {"stack", "system"}};
    next["proxies"].erase(0); // HK goes
    next["proxy-groups"][0]["proxies"] = Json::array({"US", "JP 🍣"});
    next["proxy-groups"][1]["proxies"] = Json::array({"US", "JP 🍣"});
    next["rules"] = Json::array({"MATCH,DIRECT"});
    ASSERT_EQ(core->loadConfig(next), 204);
    Json configs = core->call("GET", "/configs");
    EXPECT_EQ(configs["mode"], "direct");
    EXPECT_EQ(configs["tun"], (Json{{"enable", false}, {"stack", "system"}}));
    Json proxies = core->call("GET", "/proxies")["proxies"];
    EXPECT_FALSE(proxies.contains("HK/01 (a)"));
    EXPECT_EQ(proxies["Proxy"]["now"], "US"); // kept by name
    EXPECT_EQ(core->call("GET", "/rules")["rules"].size(), 1u);

    // Refusals answer 400 with a message and leave the running configuration alone.
    std::vector<Json> refused;
    auto variant = [&](auto change) {
        Json c = sessionLikeConfig();
        change(c);
        refused.push_back(c);
    };
    variant([](Json& c) { c["mode"] = "sideways"; });
    variant([](Json& c) { c["proxies"].push_back(c["proxies"][0]); });
    variant([](Json& c) { c["proxies"][0].erase("password"); });
    variant([](Json& c) { c["proxies"][0]["type"] = "teleport"; });
    variant([](Json& c) { c["proxy-groups"][0]["proxies"].push_back("nobody"); });
    variant([](Json& c) { c["proxy-groups"][0]["type"] = "random"; });
    variant([](Json& c) { c["rules"].push_back("GEOSITE-ISH,x,DIRECT"); });
    variant([](Json& c) { c["rules"].push_back("DOMAIN,x.test,nobody"); });
    variant([](Json& c) { c["proxy-groups"][1]["proxies"].push_back("Proxy"); }); // a loop
    variant([](Json& c) { c = Json::array(); });
    for (const Json& c : refused) {
        const auto reply = core->request("PUT", "/configs?force=true", QByteArray::fromStdString(Json{{"payload", c.dump()}}.dump()));
        EXPECT_EQ(reply.status, 400) << c.dump();
        EXPECT_TRUE(reply.json()["message"].is_string());
    }
    EXPECT_EQ(core->request("PUT", "/configs?force=true", R"J({"payload": "mode: [broken"})J").status, 400);
    EXPECT_EQ(core->request("PUT", "/configs?force=true", R"J({"nothing": 1})J").status, 400);
    configs = core->call("GET", "/configs");
    EXPECT_EQ(configs["mode"], "direct");
    EXPECT_FALSE(core->call("GET", "/proxies")["proxies"].contains("HK/01 (a)"));
}

TEST_F(StandinCoreController, SelectionsAcrossReloads) {
    ASSERT_EQ(core->request("PUT", "/proxies/Proxy", R"J({"name":"JP 🍣"})J").status, 204);
    ASSERT_EQ(core->request("PUT", "/proxies/Auto", R"J({"name":"US"})J").status, 204);
    ASSERT_EQ(core->loadConfig(sessionLikeConfig()), 204);
    Json proxies = core->call("GET", "/proxies")["proxies"];
    EXPECT_EQ(proxies["Proxy"]["now"], "JP 🍣");
    EXPECT_EQ(proxies["Auto"]["fixed"], "US");

    Json fresh = sessionLikeConfig();
    fresh["profile"] = {{"store-selected", false}};
    fresh["proxy-groups"][0]["empty-fallback"] = "US";
    ASSERT_EQ(core->loadConfig(fresh), 204);
    proxies = core->call("GET", "/proxies")["proxies"];
    EXPECT_EQ(proxies["Proxy"]["now"], "US"); // starts on its empty-fallback
    EXPECT_EQ(proxies["Auto"]["fixed"], "");

    fresh["proxy-groups"][0]["empty-fallback"] = "nobody";
    ASSERT_EQ(core->loadConfig(fresh), 204);
    EXPECT_EQ(core->call("GET", "/proxies")["proxies"]["Proxy"]["now"], "Auto"); // first member
}

TEST_F(StandinCoreController, FiltersOrderProviderMembersByPattern) {
    Json config = StandinCoreOptions::minimalConfig();
    config["proxy-providers"] = {{"sub", {{"type", "inline"}, {"payload", Json::parse(R"J([
        {"name": "HK 1", "type": "socks5", "server": "h", "port": 1},
        {"name": "JP.2 (x)", "type": "socks5", "server": "h", "port": 1},
        {"name": "HK 3", "type": "socks5", "server": "h", "port": 1},
        {"name": "US 4", "type": "socks5", "server": "h", "port": 1}])J")}}}};
    config["proxy-groups"] = Json::parse(R"J([
        {"name": "Pick", "type": "select", "use": ["sub"], "filter": "^JP\\.2 \\(x\\)$`HK"},
        {"name": "All", "type": "select", "use": ["sub"]}])J");
    ASSERT_EQ(core->loadConfig(config), 204);
    const Json proxies = core->call("GET", "/proxies")["proxies"];
    EXPECT_EQ(proxies["Pick"]["all"], Json::array({"JP.2 (x)", "HK 1", "HK 3"}));
    EXPECT_EQ(proxies["Pick"]["now"], "JP.2 (x)");
    EXPECT_EQ(proxies["All"]["all"], Json::array({"HK 1", "JP.2 (x)", "HK 3", "US 4"}));
    EXPECT_FALSE(proxies.contains("HK 1")); // provider proxies are listed by their provider
    const Json provider = core->call("GET", "/providers/proxies")["providers"]["sub"];
    ASSERT_EQ(provider["proxies"].size(), 4u);
    EXPECT_EQ(provider["proxies"][1]["name"], "JP.2 (x)");
    EXPECT_EQ(provider["proxies"][1]["type"], "Socks5");
}

TEST_F(StandinCoreController, TrafficStream) {
    QWebSocket socket;
    std::vector<Json> frames;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { frames.push_back(Json::parse(text.toStdString(), nullptr, false)); });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/traffic?token=%2").arg(core->port()).arg(core->secret())));
    ASSERT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    core->call("POST", "/standin/traffic", {{"intervalMs", 100}, {"addUp", 1000}, {"addDown", 5000}});
    auto firstWithTotals = [&]() -> const Json* {
        for (const auto& frame : frames) {
            if (frame.value("upTotal", 0) == 1000) {
                return &frame;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return firstWithTotals() != nullptr; }));
    const Json first = *firstWithTotals();
    EXPECT_EQ(first["downTotal"], 5000);
    EXPECT_EQ(first["up"], 10000); // 1000 bytes in a 100 ms frame
    EXPECT_EQ(first["down"], 50000);
    const std::size_t seen = frames.size();
    ASSERT_TRUE(spinUntil([&] { return frames.size() > seen; }));
    EXPECT_EQ(frames.back()["up"], 0); // nothing new since
    EXPECT_EQ(frames.back()["upTotal"], 1000);

    // Scripted frames go out as they are; closing the sockets ends the stream.
    const Json scripted = {{"up", 1.9}, {"down", 2}};
    core->call("POST", "/standin/traffic", {{"intervalMs", 100000}, {"frames", Json::array({scripted, "not json"})}});
    ASSERT_TRUE(spinUntil([&] { return std::find(frames.begin(), frames.end(), scripted) != frames.end(); }));
    core->call("POST", "/standin/streams/close", {{"traffic", true}});
    EXPECT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(StandinCoreController, LogStreamHonoursTheLevel) {
    QWebSocket warnings;
    QWebSocket everything;
    std::vector<Json> fromWarnings;
    std::vector<Json> fromEverything;
    QObject::connect(&warnings, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { fromWarnings.push_back(Json::parse(text.toStdString())); });
    QObject::connect(&everything, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { fromEverything.push_back(Json::parse(text.toStdString())); });
    warnings.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/logs?token=%2&level=warning").arg(core->port()).arg(core->secret())));
    everything.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/logs?token=%2&level=debug").arg(core->port()).arg(core->secret())));
    ASSERT_TRUE(spinUntil([&] {
        return warnings.state() == QAbstractSocket::ConnectedState && everything.state() == QAbstractSocket::ConnectedState;
    }));
    for (const char* type : {"debug", "info", "warning", "error"}) {
        core->call("POST", "/standin/log", {{"type", type}, {"payload", std::string("line ") + type}});
    }
    ASSERT_TRUE(spinUntil([&] { return fromEverything.size() >= 4 && fromWarnings.size() >= 2; }));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(fromWarnings, (std::vector<Json>{{{"type", "warning"}, {"payload", "line warning"}},
                                               {{"type", "error"}, {"payload", "line error"}}}));
    EXPECT_EQ(fromEverything.size(), 4u);
    EXPECT_EQ(fromEverything[0], (Json{{"type", "debug"}, {"payload", "line debug"}}));

    // The core's own lines travel the same way: a selection logs at info.
    fromEverything.clear();
    ASSERT_EQ(core->request("PUT", "/proxies/Proxy", R"J({"name":"US"})J").status, 204);
    ASSERT_TRUE(spinUntil([&] { return !fromEverything.empty(); }));
    EXPECT_EQ(fromEverything.front()["type"], "info");

    QWebSocket bad;
    bool ended = false;
    QObject::connect(&bad, &QWebSocket::disconnected, [&] { ended = true; });
    bad.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/logs?token=%2&level=loud").arg(core->port()).arg(core->secret())));
    EXPECT_TRUE(spinUntil([&] { return ended; }));
}

TEST_F(StandinCoreController, SteadyLoadAddsBytesToEveryFrameAndStreamsLogLinesUntilStopped) {
    QWebSocket traffic;
    QWebSocket debug;
    QWebSocket warnings;
    std::vector<Json> frames;
    std::vector<Json> lines;
    int warningLines = 0;
    QObject::connect(&traffic, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { frames.push_back(Json::parse(text.toStdString())); });
    QObject::connect(&debug, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { lines.push_back(Json::parse(text.toStdString())); });
    QObject::connect(&warnings, &QWebSocket::textMessageReceived, [&](const QString&) { ++warningLines; });
    const QString base = QStringLiteral("ws://127.0.0.1:%1/").arg(core->port());
    traffic.open(QUrl(base + QStringLiteral("traffic?token=%1").arg(core->secret())));
    debug.open(QUrl(base + QStringLiteral("logs?token=%1&level=debug").arg(core->secret())));
    warnings.open(QUrl(base + QStringLiteral("logs?token=%1&level=warning").arg(core->secret())));
    ASSERT_TRUE(spinUntil([&] {
        return traffic.state() == QAbstractSocket::ConnectedState && debug.state() == QAbstractSocket::ConnectedState &&
               warnings.state() == QAbstractSocket::ConnectedState;
    }));

    core->call("POST", "/standin/traffic", {{"intervalMs", 50}, {"perFrameUp", 100}, {"perFrameDown", 400}});
    core->call("POST", "/standin/log", {{"intervalMs", 20}});
    ASSERT_TRUE(spinUntil([&] { return frames.size() >= 3 && lines.size() >= 3; }));
    // Each frame moves by the bytes of one frame (100 bytes in 50 ms is 2000 a second).
    const Json last = frames.back();
    EXPECT_EQ(last["up"], 2000);
    EXPECT_EQ(last["down"], 8000);
    EXPECT_EQ(last["upTotal"].get<std::int64_t>() % 100, 0);
    EXPECT_EQ(lines.front()["type"], "debug");
    EXPECT_NE(lines[0]["payload"], lines[1]["payload"]);
    EXPECT_EQ(warningLines, 0); // debug lines stay below a warning subscriber's level

    // Stopping both: the frames carry no new bytes, no more lines come.
    core->call("POST", "/standin/log", {{"intervalMs", 0}});
    core->call("POST", "/standin/traffic", {{"perFrameUp", 0}, {"perFrameDown", 0}});
    spinFor(std::chrono::milliseconds(200));
    const std::size_t linesSeen = lines.size();
    const std::size_t framesSeen = frames.size();
    ASSERT_TRUE(spinUntil([&] { return frames.size() > framesSeen + 1; }));
    EXPECT_EQ(frames.back()["up"], 0);
    EXPECT_EQ(lines.size(), linesSeen);
}

TEST_F(StandinCoreController, FakeIpDnsAnswers) {
    const Json state = core->state();
    ASSERT_TRUE(state["dnsListening"].get<bool>());
    const auto port = state["dnsPort"].get<quint16>();

    const QByteArray reply = askDns(port, dnsQuery("dns-capture-1a2b.invalid", 1));
    ASSERT_GE(reply.size(), 12);
    EXPECT_EQ(reply.left(2), QByteArray("\x12\x34", 2));
    EXPECT_EQ(static_cast<unsigned char>(reply[7]), 1); // one answer
    const auto* tail = reinterpret_cast<const unsigned char*>(reply.constData() + reply.size() - 4);
    EXPECT_EQ(tail[0], 198);
    EXPECT_EQ(tail[1], 18);
    EXPECT_EQ(askDns(port, dnsQuery("dns-capture-1a2b.invalid", 1)).right(4), reply.right(4)); // stable per name
    EXPECT_NE(askDns(port, dnsQuery("other.example", 1)).right(4), reply.right(4));

    for (const QByteArray& name : {QByteArray("printer.lan"), QByteArray("lan"), QByteArray("localhost")}) {
        const QByteArray none = askDns(port, dnsQuery(name, 1));
        ASSERT_GE(none.size(), 12) << name.toStdString();
        EXPECT_EQ(none[7], 0) << name.toStdString();
    }
    EXPECT_EQ(askDns(port, dnsQuery("example.com", 28))[7], 0); // AAAA

    Json redir = sessionLikeConfig();
    redir["dns"]["enhanced-mode"] = "redir-host";
    ASSERT_EQ(core->loadConfig(redir), 204);
    EXPECT_EQ(askDns(core->state()["dnsPort"].get<quint16>(), dnsQuery("example.com", 1))[7], 0);

    Json off = sessionLikeConfig();
    off["dns"] = {{"enable", false}};
    ASSERT_EQ(core->loadConfig(off), 204);
    EXPECT_FALSE(core->state()["dnsListening"].get<bool>());
}

TEST_F(StandinCoreController, MixedPortRelaysLoopbackFlows) {
    QTcpServer echo;
    ASSERT_TRUE(echo.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> accepted;
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = echo.nextPendingConnection();
        accepted.push_back(s);
        QObject::connect(s, &QTcpSocket::readyRead, [s] { s->write("echo:" + s->readAll()); });
    });
    const auto mixedPort = core->state()["mixedPort"].get<quint16>();
    ASSERT_GT(mixedPort, 0);
    ASSERT_EQ(core->request("PUT", "/proxies/Proxy", R"J({"name":"US"})J").status, 204);

    // HTTP CONNECT by name: the DOMAIN rule sends it to Proxy, which uses US.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, mixedPort);
    ASSERT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("CONNECT localhost:" + QByteArray::number(echo.serverPort()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray got;
    ASSERT_TRUE(spinUntil([&] {
        got += client.readAll();
        return got.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200"));
    got.clear();
    client.write("ping");
    ASSERT_TRUE(spinUntil([&] {
        got += client.readAll();
        return got == "echo:ping";
    }));

    Json connections = core->call("GET", "/connections");
    ASSERT_EQ(connections["connections"].size(), 1u);
    const Json flow = connections["connections"][0];
    EXPECT_EQ(flow["chains"], Json::array({"US", "Proxy"}));
    EXPECT_EQ(flow["upload"], 4);
    EXPECT_EQ(flow["download"], 9);
    EXPECT_EQ(flow["metadata"]["host"], "localhost");
    EXPECT_EQ(flow["metadata"]["destinationIP"], "127.0.0.1");
    EXPECT_EQ(flow["rule"], "Domain");
    EXPECT_EQ(flow["rulePayload"], "localhost");
    EXPECT_EQ(connections["uploadTotal"], 4);

    // SOCKS5 by address: the IP rule sends it direct.
    QTcpSocket socks;
    socks.connectToHost(QHostAddress::LocalHost, mixedPort);
    ASSERT_TRUE(spinUntil([&] { return socks.state() == QAbstractSocket::ConnectedState; }));
    socks.write(QByteArray("\x05\x01\x00", 3));
    const quint16 p = echo.serverPort();
    socks.write(QByteArray("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + QByteArray(1, static_cast<char>(p >> 8)) +
                QByteArray(1, static_cast<char>(p & 0xff)));
    QByteArray handshake;
    ASSERT_TRUE(spinUntil([&] {
        handshake += socks.readAll();
        return handshake.size() >= 12;
    }));
    EXPECT_EQ(handshake.mid(2, 2), QByteArray("\x05\x00", 2));
    connections = core->call("GET", "/connections");
    ASSERT_EQ(connections["connections"].size(), 2u);
    EXPECT_EQ(connections["connections"][1]["chains"], Json::array({"DIRECT"}));
    EXPECT_EQ(connections["connections"][1]["metadata"]["host"], "");

    // DELETE closes them all; destinations beyond loopback and rejected ones are refused.
    EXPECT_EQ(core->request("DELETE", "/connections").status, 204);
    EXPECT_TRUE(spinUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(core->call("GET", "/connections")["connections"].empty());

    for (const QByteArray& target : {QByteArray("example.com:443"), QByteArray("203.0.113.9:80"),
                                     "127.0.0.2:" + QByteArray::number(echo.serverPort())}) {
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, mixedPort);
        ASSERT_TRUE(spinUntil([&] { return refused.state() == QAbstractSocket::ConnectedState; }));
        refused.write("CONNECT " + target + " HTTP/1.1\r\n\r\n");
        QByteArray answer;
        spinUntil([&] {
            answer += refused.readAll();
            return answer.contains("\r\n\r\n");
        });
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << target.toStdString();
    }
    EXPECT_TRUE(core->call("GET", "/connections")["connections"].empty());
}

TEST_F(StandinCoreController, MixedPortPassesPlainHttpProxyRequestsToTheOrigin) {
    // The origin keeps its answer until the test has looked at the flow.
    QTcpServer origin;
    ASSERT_TRUE(origin.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* served = nullptr;
    QByteArray head;
    QObject::connect(&origin, &QTcpServer::newConnection, [&] {
        served = origin.nextPendingConnection();
        QObject::connect(served, &QTcpSocket::readyRead, [&] { head += served->readAll(); });
    });
    const auto mixedPort = core->state()["mixedPort"].get<quint16>();
    ASSERT_EQ(core->request("PUT", "/proxies/Proxy", R"J({"name":"US"})J").status, 204);

    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), mixedPort));
    const QUrl target(QStringLiteral("http://localhost:%1/sub/path?token=1").arg(origin.serverPort()));
    std::unique_ptr<QNetworkReply> reply(client.get(QNetworkRequest(target)));
    ASSERT_TRUE(spinUntil([&] { return head.contains("\r\n\r\n"); }));
    // The origin is asked for the path alone, without the proxy's own headers.
    EXPECT_TRUE(head.startsWith("GET /sub/path?token=1 HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_FALSE(head.toLower().contains("proxy-connection")) << head.toStdString();
    EXPECT_TRUE(head.contains("Connection: close\r\n")) << head.toStdString();
    EXPECT_TRUE(head.toLower().contains("host: localhost:" + QByteArray::number(origin.serverPort()))) << head.toStdString();

    const Json connections = core->call("GET", "/connections");
    ASSERT_EQ(connections["connections"].size(), 1u);
    const Json flow = connections["connections"][0];
    EXPECT_EQ(flow["metadata"]["type"], "HTTP");
    EXPECT_EQ(flow["metadata"]["host"], "localhost");
    EXPECT_EQ(flow["chains"], Json::array({"US", "Proxy"}));

    served->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    served->disconnectFromHost();
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), "hello");

    // A request that names no address is no proxy request; one beyond loopback is refused.
    for (const auto& [request, status] : {std::pair<QByteArray, QByteArray>{"GET /only/a/path HTTP/1.1\r\nHost: x\r\n\r\n", "400"},
                                          {"GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n\r\n", "403"}}) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, mixedPort);
        ASSERT_TRUE(spinUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
        raw.write(request);
        QByteArray answer;
        ASSERT_TRUE(spinUntil([&] {
            answer += raw.readAll();
            return answer.contains("\r\n\r\n");
        }));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + status)) << request.toStdString();
    }
}

TEST_F(StandinCoreController, TestControls) {
    // Overrides answer one endpoint with a given status and raw body, a given number of times.
    core->overrideAnswer("GET", "/configs", 500, "not json", 1);
    auto reply = core->request("GET", "/configs");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "not json");
    EXPECT_EQ(core->request("GET", "/configs").status, 200);
    core->overrideAnswer("GET", "/proxies/US/delay", 200, R"J({"delay":"soon"})J");
    EXPECT_EQ(core->request("GET", "/proxies/US/delay?url=u&timeout=1").body, R"J({"delay":"soon"})J");
    core->clearOverrides();
    EXPECT_EQ(core->request("GET", "/proxies/US/delay?url=u&timeout=1").json()["delay"], 100);

    // The request log keeps methods, raw targets, headers and bodies.
    core->clearRequests();
    core->request("PUT", "/proxies/Proxy", R"J({"name":"US"})J");
    const auto requests = core->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "PUT");
    EXPECT_EQ(requests[0]["target"], "/proxies/Proxy");
    EXPECT_EQ(requests[0]["body"], R"J({"name":"US"})J");
    EXPECT_EQ(requestHeader(requests[0], "authorization"), "Bearer " + core->secret().toStdString());

    // Scripted connections are listed as given.
    core->call("POST", "/standin/connections", {{"connections", Json::array({Json{{"id", "scripted"}, {"chains", {"JP"}}}})}});
    EXPECT_EQ(core->call("GET", "/connections")["connections"][0]["id"], "scripted");

    core->call("POST", "/standin/tun", {{"enable", false}});
    EXPECT_EQ(core->call("GET", "/configs")["tun"]["enable"], false);

    // Refusing connections for a while, then answering again.
    core->call("POST", "/standin/refuse", {{"ms", 600}});
    EXPECT_EQ(core->request("GET", "/version").status, 0);
    EXPECT_TRUE(spinUntil([&] { return core->request("GET", "/version").status == 200; }, std::chrono::seconds(5)));

    core->call("POST", "/standin/exit", {{"code", 9}});
    ASSERT_TRUE(spinUntil([&] { return !core->running(); }, std::chrono::seconds(5)));
    EXPECT_EQ(core->stop(), 9);
    EXPECT_EQ(core->events().back()["event"], "exit");
}

TEST(StandinCoreConfigurations, BlockAllAndEmptyCoresListExactlyTheBuiltIns) {
    const Json blockAll = Json::parse(R"J({
      "mixed-port": 7897, "mode": "rule", "log-level": "warning", "allow-lan": false,
      "tun": {"enable": true, "stack": "gvisor", "auto-route": true, "auto-detect-interface": true, "dns-hijack": ["any:53"]},
      "dns": {"enable": true, "listen": "127.0.0.1:53", "enhanced-mode": "fake-ip", "ipv6": false,
              "fake-ip-range": "198.18.0.1/16", "fake-ip-filter": ["+.lan"], "nameserver": ["9.9.9.9"]},
      "proxies": [], "proxy-groups": [],
      "rules": ["DOMAIN-SUFFIX,corp.example,DIRECT", "PROCESS-PATH-WILDCARD,/Applications/Foo.app/*,DIRECT",
                "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve", "IP-CIDR6,::1/128,DIRECT,no-resolve", "MATCH,REJECT"]
    })J");
    StandinCore core(withConfig(blockAll, {{"dnsListen", "127.0.0.1:0"}, {"mixedPort", 0}}));
    core.start();
    const Json proxies = core.call("GET", "/proxies")["proxies"];
    const std::map<std::string, std::string> expected = {
        {"DIRECT", "Direct"}, {"REJECT", "Reject"},     {"REJECT-DROP", "RejectDrop"}, {"COMPATIBLE", "Compatible"},
        {"PASS", "Pass"},     {"PASS-RULE", "PassRule"}, {"GLOBAL", "Selector"}};
    ASSERT_EQ(proxies.size(), expected.size());
    for (const auto& [name, type] : expected) {
        EXPECT_EQ(proxies[name]["type"], type) << name;
    }
    EXPECT_EQ(proxies["GLOBAL"]["all"], Json::array({"DIRECT", "REJECT"}));
    EXPECT_EQ(proxies["GLOBAL"]["now"], "DIRECT");
    const Json rules = core.call("GET", "/rules")["rules"];
    EXPECT_EQ(rules.back(), (Json{{"type", "Match"}, {"payload", ""}, {"proxy", "REJECT"}}));
    EXPECT_EQ(rules[1]["type"], "ProcessPathWildcard");
    EXPECT_EQ(rules[3]["type"], "IPCIDR6");
}

TEST(StandinCoreConfigurations, AcceptsWhatTheClientLoads) {
    const std::vector<Json> configs = {
        // the bootstrap
        Json::parse(R"J({"mixed-port": 7897, "mode": "rule", "log-level": "warning", "allow-lan": false,
                        "tun": {"enable": false, "stack": "gvisor"}, "proxies": [], "proxy-groups": [],
                        "rules": ["MATCH,DIRECT"]})J"),
        // the health check
        Json::parse(R"J({"mixed-port": 0, "mode": "rule", "log-level": "silent", "allow-lan": false, "ipv6": false,
                        "dns": {"enable": false}, "proxies": [], "proxy-groups": [], "rules": ["MATCH,DIRECT"]})J"),
        // the DNS tunnel, two carriers
        Json::parse(R"J({"mode": "global",
                        "dns": {"enable": true, "enhanced-mode": "fake-ip", "fake-ip-range": "198.18.0.1/16", "nameserver": ["1.1.1.1"]},
                        "proxies": [
                          {"name": "dnstt-0", "type": "ss", "server": "127.0.0.1", "port": 7001, "udp": true, "cipher": "chacha20-ietf-poly1305", "password": "p"},
                          {"name": "dnstt-1", "type": "socks5", "server": "127.0.0.1", "port": 7002, "udp": true}],
                        "proxy-groups": [{"name": "GLOBAL", "proxies": ["dnstt-0", "dnstt-1"], "type": "fallback",
                                          "url": "http://example.invalid/generate_204", "interval": 60}],
                        "rules": ["IP-CIDR,1.1.1.1/32,DIRECT", "MATCH,GLOBAL"],
                        "tun": {"enable": true, "stack": "system", "auto-route": true, "auto-detect-interface": true,
                                "route-exclude-address": ["1.1.1.1/32"]}})J"),
        sessionLikeConfig(),
    };
    StandinCore core(withConfig(configs[0], {{"dnsListen", "127.0.0.1:0"}, {"mixedPort", 0}}));
    core.start();
    for (const Json& config : configs) {
        EXPECT_EQ(core.loadConfig(config), 204) << config.dump();
    }
    ASSERT_EQ(core.loadConfig(configs[2]), 204);
    const Json global = core.call("GET", "/proxies")["proxies"]["GLOBAL"];
    EXPECT_EQ(global["type"], "Fallback");
    EXPECT_EQ(global["now"], "dnstt-0");
    EXPECT_EQ(core.call("GET", "/configs")["mode"], "global");
}
