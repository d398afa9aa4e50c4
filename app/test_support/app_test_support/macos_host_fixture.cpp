#include "app_test_support/macos_host_fixture.h"

#include "engine_test_support/standin_core.h"
#include "platform/macos_daemon.h"
#include "standin_core_archive.h"
#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <QUdpSocket>

#include <csignal>

namespace tarvel::test {

void MacosHostFixture::prepareStandinCore() {
    QFile::copy(QString::fromUtf8(kStandinCoreArchive),
                m_settings.resourcesDir + QLatin1Char('/') + MacosDaemon::archiveName());
    m_settings.controllerPort = StandinCore::freePort();
    // The two ports are drawn separately and nothing holds the first one, so the same number can
    // come up twice. The loop draws again until they differ.
    do {
        m_settings.mixedPort = StandinCore::freePort();
    } while (m_settings.mixedPort == m_settings.controllerPort);
    m_settings.dnsListen = QStringLiteral("127.0.0.1:%1").arg(freeUdpPort());
    // The value of "services" is an array with one object in it; the extra pair of braces makes
    // the array.
    setNetwork({{"services",
                 {{{"name", "Wi-Fi"},
                   {"enabled", true},
                   {"device", "en0"},
                   {"manual", {"192.168.1.1"}},
                   {"dhcp", {"192.168.1.1"}}}}}});
}

quint16 MacosHostFixture::freeUdpPort() {
    QUdpSocket socket;
    // Port 0 lets the system choose a free port. The socket closes on return, which leaves the
    // number for the caller to bind.
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

MacosHostFixture::MacosHostFixture(const QString& rootName) : m_dir(std::make_unique<QTemporaryDir>()) {
    const QString base = m_dir->path();
    m_settings = MacosPlatformSettings::macosDefaults();
    // Set before everything derived from it: the home, the tools' environment and the systemPath
    // folders below. With the default name the home is "root/Users/user" under the temporary
    // folder.
    m_settings.systemRoot = base + QLatin1Char('/') + rootName;
    m_settings.home = m_settings.systemRoot + QStringLiteral("/Users/user");
    for (auto& [name, program] : m_settings.tools) {
        program = toolPath(name);
    }
    m_settings.resourcesDir = base + QStringLiteral("/Resources");
    m_settings.toolEnvironment = {{QStringLiteral("TARVEL_MACOS_STATE"), stateDir()},
                                  {QStringLiteral("TARVEL_SYSTEM_ROOT"), m_settings.systemRoot}};
    QDir().mkpath(stateDir());
    QDir().mkpath(m_settings.systemPath(QStringLiteral("/Library/LaunchDaemons")));
    QDir().mkpath(m_settings.systemPath(QStringLiteral("/Library/Application Support")));
    QDir().mkpath(m_settings.home);
    QDir().mkpath(m_settings.resourcesDir);
}

MacosHostFixture::~MacosHostFixture() {
    // Whatever the stand-in launchd still runs (a failed test) must not outlive the test.
    const Json running = jobs();
    for (const auto& [key, job] : running.items()) {
        const auto pid = static_cast<pid_t>(job.value("pid", 0));
        // A job without a pid reads as 0. Passing 0 to kill would signal the test's own process
        // group, and a negative number would also address a group.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
        }
    }
    if (!running.empty()) {
        // Gives the killed processes a moment to go before the members are destroyed and the
        // temporary folder is deleted.
        QThread::msleep(100);
    }
    if (m_savedTemp) {
        // A null saved value means TMPDIR was not set, so it is removed again instead of being set
        // to an empty text.
        if (m_savedTemp->isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", *m_savedTemp);
        }
    }
}

QString MacosHostFixture::usePrivateTemp() {
    const QString temp = m_dir->path() + QStringLiteral("/tmp");
    QDir().mkpath(temp);
    // Saved on the first call only; a second call would otherwise save the private folder as the
    // value to restore.
    if (!m_savedTemp) {
        m_savedTemp = qEnvironmentVariableIsSet("TMPDIR") ? qgetenv("TMPDIR") : QByteArray();
    }
    qputenv("TMPDIR", temp.toLocal8Bit());
    return temp;
}

QString MacosHostFixture::stateDir() const { return m_dir->path() + QStringLiteral("/host"); }

Json MacosHostFixture::readJson(const QString& name, const Json& fallback) const {
    QFile file(stateDir() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return fallback;
    }
    const QByteArray bytes = file.readAll();
    // Parsing with exceptions off gives a discarded value for broken text, which then counts like
    // a missing file.
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return value.is_discarded() ? fallback : value;
}

void MacosHostFixture::writeJson(const QString& name, const Json& value) const {
    // QSaveFile replaces the target on commit, so a tool reading at the same time finds the old or
    // the new document, not half of one.
    QSaveFile file(stateDir() + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::fromStdString(value.dump(2)));
        file.commit();
    }
}

void MacosHostFixture::setKnobs(const Json& knobs) const { writeJson(QStringLiteral("knobs.json"), knobs); }

Json MacosHostFixture::knobs() const { return readJson(QStringLiteral("knobs.json"), Json::object()); }

void MacosHostFixture::addFailure(const QString& tool, const QStringList& args, int exit, const QString& stdoutText,
                                  const QString& stderrText, int times) const {
    // Reads the knobs, appends and writes them back, so earlier failures and other knobs stay. On
    // the first failure the missing "failures" entry starts as null, and push_back turns it into
    // an array.
    Json k = knobs();
    Json failure{{"tool", tool.toStdString()}, {"args", Json::array()}, {"exit", exit},
                 {"stdout", stdoutText.toStdString()}, {"stderr", stderrText.toStdString()}};
    for (const QString& a : args) {
        failure["args"].push_back(a.toStdString());
    }
    // With the default of 0 the entry carries no "times" at all.
    if (times > 0) {
        failure["times"] = times;
    }
    k["failures"].push_back(failure);
    setKnobs(k);
}

void MacosHostFixture::setNetwork(const Json& network) const { writeJson(QStringLiteral("network.json"), network); }

Json MacosHostFixture::network() const { return readJson(QStringLiteral("network.json"), Json::object()); }

QStringList MacosHostFixture::manualServers(const QString& service) const {
    QStringList servers;
    // A service that is not listed gives the same empty list as one without manual servers.
    for (const Json& s : network().value("services", Json::array())) {
        if (s.value("name", std::string()) == service.toStdString()) {
            for (const Json& server : s.value("manual", Json::array())) {
                servers << QString::fromStdString(server.get<std::string>());
            }
        }
    }
    return servers;
}

QList<ToolCall> MacosHostFixture::calls() const {
    QList<ToolCall> result;
    QFile file(stateDir() + QStringLiteral("/calls.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The file holds one JSON object a line; the newline after the last one leaves an empty
        // piece in the split.
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
        if (j.is_discarded()) {
            continue;
        }
        ToolCall call;
        call.tool = QString::fromStdString(j.value("tool", std::string()));
        for (const Json& a : j.value("argv", Json::array())) {
            call.argv << QString::fromStdString(a.get<std::string>());
        }
        call.exit = j.value("exit", 0);
        result << call;
    }
    return result;
}

QList<ToolCall> MacosHostFixture::calls(const QString& tool) const {
    QList<ToolCall> result;
    for (const ToolCall& c : calls()) {
        if (c.tool == tool) {
            result << c;
        }
    }
    return result;
}

void MacosHostFixture::clearCalls() const { QFile::remove(stateDir() + QStringLiteral("/calls.jsonl")); }

Json MacosHostFixture::owners() const { return readJson(QStringLiteral("owners.json"), Json::object()); }

Json MacosHostFixture::jobs() const { return readJson(QStringLiteral("launchd.json"), Json::object()); }

} // namespace tarvel::test
