#include "engine_test_support/standin_core.h"

#include "test_support/async.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

namespace tarvel::test {

namespace {

QString randomSecret() {
    QByteArray bytes(16, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

Json StandinReply::json() const {
    if (body.trimmed().isEmpty()) {
        return Json();
    }
    try {
        return Json::parse(body.toStdString());
    } catch (const std::exception&) {
        return Json();
    }
}

Json StandinCoreOptions::minimalConfig() {
    return Json{
        {"mixed-port", 0},    {"mode", "rule"},          {"log-level", "info"}, {"allow-lan", false},
        {"proxies", Json::array()}, {"proxy-groups", Json::array()}, {"rules", Json::array({"MATCH,DIRECT"})},
    };
}

StandinCore::StandinCore(StandinCoreOptions options) : m_options(std::move(options)) {
    m_secret = m_options.secret.isEmpty() ? randomSecret() : m_options.secret;
    if (m_options.executable.isEmpty()) {
        m_options.executable = toolPath(QStringLiteral("mihomo"));
    }
    m_dir = std::make_unique<QTemporaryDir>();
}

StandinCore::~StandinCore() { stop(); }

QString StandinCore::homeDir() const { return m_dir->path(); }
QString StandinCore::configPath() const { return m_dir->filePath(QStringLiteral("config.json")); }
QString StandinCore::eventsPath() const { return m_dir->filePath(QStringLiteral("events.jsonl")); }

quint16 StandinCore::freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool StandinCore::launch() {
    m_port = freePort();
    Json config = m_options.config;
    config["external-controller"] = "127.0.0.1:" + std::to_string(m_port);
    config["secret"] = m_secret.toStdString();
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error("cannot write the stand-in configuration");
    }
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();

    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEL_MIHOMO_PROFILE"), QString::fromStdString(m_options.profile.dump()));
    env.insert(QStringLiteral("TARVEL_MIHOMO_EVENTS"), eventsPath());
    for (auto it = m_options.environment.begin(); it != m_options.environment.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(homeDir());
    m_process->start(m_options.executable, {QStringLiteral("-d"), homeDir(), QStringLiteral("-f"), configPath()});
    if (!m_process->waitForStarted(5000)) {
        throw std::runtime_error("the stand-in core did not start: " + m_process->errorString().toStdString());
    }
    if (!m_options.waitUntilReady) {
        return true;
    }
    if (waitUntilReady(m_options.readyTimeout)) {
        return true;
    }
    // The port may have been taken between the probe and the bind: try once more elsewhere.
    const bool portTaken = output().contains(QStringLiteral("cannot open the controller"));
    stop();
    if (portTaken) {
        return false;
    }
    throw std::runtime_error("the stand-in core did not answer: " + m_output.toStdString());
}

void StandinCore::start() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch()) {
            return;
        }
    }
    throw std::runtime_error("the stand-in core found no free controller port");
}

bool StandinCore::waitUntilReady(std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout.count()) {
        if (!running()) {
            return false;
        }
        if (request("GET", "/version").status == 200) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

bool StandinCore::running() const { return m_process && m_process->state() != QProcess::NotRunning; }

qint64 StandinCore::pid() const { return m_process ? m_process->processId() : 0; }

std::optional<int> StandinCore::stop() {
    if (!m_process) {
        return std::nullopt;
    }
    std::optional<int> code;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    if (m_process->exitStatus() == QProcess::NormalExit) {
        code = m_process->exitCode();
    }
    m_output += m_process->readAll();
    m_process.reset();
    return code;
}

QString StandinCore::output() {
    if (m_process) {
        m_output += m_process->readAll();
    }
    return QString::fromUtf8(m_output);
}

std::vector<Json> StandinCore::events() const {
    std::vector<Json> out;
    QFile file(eventsPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            out.push_back(Json::parse(line.toStdString()));
        }
    }
    return out;
}

StandinReply controllerRequest(quint16 port, const QString& secret, const QByteArray& method, const QByteArray& target,
                               const QByteArray& body, bool withSecret) {
    StandinReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) {
        return reply;
    }
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (withSecret) {
        out += "Authorization: Bearer " + secret.toUtf8() + "\r\n";
    }
    out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(out);
    socket.waitForBytesWritten(3000);
    QByteArray in;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 30000) {
        if (socket.waitForReadyRead(100)) {
            in += socket.readAll();
        }
    }
    in += socket.readAll();
    const auto headEnd = in.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return reply;
    }
    const QList<QByteArray> lines = in.left(headEnd).split('\n');
    const QList<QByteArray> status = lines.front().split(' ');
    reply.status = status.size() > 1 ? status[1].toInt() : 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon > 0) {
            reply.headers.emplace_back(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed());
        }
    }
    reply.body = in.mid(headEnd + 4);
    return reply;
}

Json controllerCall(quint16 port, const QString& secret, const QByteArray& method, const QByteArray& target,
                    const Json& body) {
    const StandinReply reply = controllerRequest(port, secret, method, target,
                                                 body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    if (reply.status < 200 || reply.status >= 300) {
        throw std::runtime_error("stand-in " + method.toStdString() + " " + target.toStdString() + " answered " +
                                 std::to_string(reply.status) + ": " + reply.body.toStdString());
    }
    return reply.json();
}

StandinReply StandinCore::request(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                                  bool withSecret) const {
    return controllerRequest(m_port, m_secret, method, target, body, withSecret);
}

Json StandinCore::call(const QByteArray& method, const QByteArray& target, const Json& body) const {
    return controllerCall(m_port, m_secret, method, target, body);
}

Json StandinCore::state() const { return call("GET", "/standin/state"); }

std::vector<Json> StandinCore::requests() const {
    std::vector<Json> out;
    const Json answer = call("GET", "/standin/requests");
    for (const auto& entry : answer["requests"]) {
        out.push_back(entry);
    }
    return out;
}

void StandinCore::clearRequests() const { call("DELETE", "/standin/requests"); }

void StandinCore::overrideAnswer(const QByteArray& method, const QByteArray& path, int status, const QByteArray& body,
                                 int times) const {
    call("POST", "/standin/override",
         Json{{"method", method.toStdString()}, {"path", path.toStdString()}, {"status", status},
              {"body", body.toStdString()}, {"times", times}});
}

void StandinCore::clearOverrides() const { call("DELETE", "/standin/override"); }

void StandinCore::scriptDelays(const Json& script) const { call("POST", "/standin/delays", script); }

int StandinCore::loadConfig(const Json& config) const {
    const Json body = {{"payload", config.dump()}};
    return request("PUT", "/configs?force=true", QByteArray::fromStdString(body.dump())).status;
}

std::optional<std::string> requestHeader(const Json& request, const std::string& name) {
    for (const auto& header : request.value("headers", Json::array())) {
        const auto key = header[0].get<std::string>();
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
            return header[1].get<std::string>();
        }
    }
    return std::nullopt;
}

} // namespace tarvel::test
