#include "platform/macos_dns_capture.h"

#include "base/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUdpSocket>

#include <stdexcept>

namespace tarvel {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

QString quoted(const QString& service) { return QLatin1Char('"') + service + QLatin1Char('"'); }

QString describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

bool isOnlyLoopback(const std::optional<QStringList>& servers) {
    return servers && *servers == QStringList{kLoopback};
}

QStringList textList(const Json& list) {
    QStringList out;
    for (const Json& item : list) {
        out << QString::fromStdString(item.is_string() ? item.get<std::string>() : item.dump());
    }
    return out;
}

} // namespace

MacosDnsCapture::MacosDnsCapture(Log log, MacosPlatformSettings settings, QString backupFile,
                                 std::shared_ptr<ProcessRunner> runner, std::shared_ptr<Clock> clock,
                                 std::chrono::milliseconds probeDeadline, std::chrono::milliseconds probePoll)
    : m_log(std::move(log)), m_settings(std::move(settings)),
      m_backupFile(backupFile.isEmpty() ? defaultBackupFile(m_settings) : std::move(backupFile)),
      m_runner(runner ? std::move(runner) : QProcessRunner::shared()),
      m_clock(clock ? std::move(clock) : Clock::system()), m_probeDeadline(probeDeadline), m_probePoll(probePoll) {}

QString MacosDnsCapture::defaultBackupFile(const MacosPlatformSettings& settings) {
    return settings.userSupportDir() + QStringLiteral("/dns_backup.json");
}

void MacosDnsCapture::log(const QString& line) const {
    if (m_log) {
        m_log(line);
    }
}

void MacosDnsCapture::setCaptured(bool value) {
    if (*m_captured.latest() != value) {
        m_captured.add(value);
    }
}

// --- engage -------------------------------------------------------------------------------------

QCoro::Task<DnsCaptureOutcome> MacosDnsCapture::engage() {
    const auto keep = weak_from_this().lock();
    auto engaging = m_queue.run([this] { return engageNow(); });
    const DnsCaptureOutcome outcome = co_await engaging;
    co_return outcome;
}

QCoro::Task<DnsCaptureOutcome> MacosDnsCapture::engageNow() {
    bool wroteBackup = false;
    std::optional<DnsCaptureOutcome> outcome;
    QString failure;
    try {
        auto steps = engageSteps(wroteBackup);
        outcome = co_await steps;
    } catch (const std::exception& e) {
        failure = describe(e);
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    if (!outcome) {
        log(QStringLiteral("dns capture failed: ") + failure);
        if (wroteBackup) {
            auto rollback = rollBack(DnsCaptureOutcome::unexpectedFailure);
            outcome = co_await rollback;
        } else {
            outcome = DnsCaptureOutcome::unexpectedFailure;
        }
    }
    if (*outcome != DnsCaptureOutcome::captured) {
        setCaptured(false);
    }
    co_return *outcome;
}

QCoro::Task<DnsCaptureOutcome> MacosDnsCapture::engageSteps(bool& wroteBackup) {
    auto probe = probeLoopback();
    if (!co_await probe) {
        log(QStringLiteral("dns capture: no fake-ip resolver on ") + m_settings.dnsListen +
            QStringLiteral(" — leaving the system resolver alone"));
        co_return DnsCaptureOutcome::resolverNotReady;
    }
    auto listing = enabledServices();
    const QStringList services = co_await listing;
    if (services.isEmpty()) {
        log(QStringLiteral("dns capture: no enabled network services"));
        co_return DnsCaptureOutcome::noEnabledServices;
    }
    auto backupRead = readBackup();
    Json backup = co_await backupRead;
    for (const QString& service : services) {
        auto read = readServers(service);
        const std::optional<QStringList> servers = co_await read;
        if (!servers) {
            log(QStringLiteral("dns capture: cannot read DNS on ") + quoted(service) +
                QStringLiteral(" — leaving the system resolver alone"));
            co_return DnsCaptureOutcome::preReadFailed;
        }
        // An entry left by a capture that was never restored keeps the servers from before it.
        if (!isOnlyLoopback(servers) && !backup.contains(service.toStdString())) {
            Json list = Json::array();
            for (const QString& s : *servers) {
                list.push_back(s.toStdString());
            }
            backup[service.toStdString()] = list;
        }
    }
    if (!backup.empty()) {
        // Synced to disk: a worker waits for that, not the window.
        auto write = [path = m_backupFile, backup] { writeBackup(path, backup); };
        auto writing = runOnWorker(std::move(write));
        co_await writing;
        wroteBackup = true;
    }
    for (const QString& service : services) {
        auto set = networksetup({QStringLiteral("-setdnsservers"), service, kLoopback});
        const ProcessResult result = co_await set;
        if (result.exitCode != 0) {
            log(QStringLiteral("dns capture: cannot set DNS on ") + quoted(service) + QStringLiteral(" (") + result.failureText() +
                QStringLiteral(") — rolling back"));
            auto rollback = rollBack(DnsCaptureOutcome::setFailed);
            const DnsCaptureOutcome outcome = co_await rollback;
            co_return outcome;
        }
    }
    for (const QString& service : services) {
        auto read = readServers(service);
        if (!isOnlyLoopback(co_await read)) {
            log(QStringLiteral("dns capture: ") + quoted(service) + QStringLiteral(" did not read back as 127.0.0.1 — rolling back"));
            auto rollback = rollBack(DnsCaptureOutcome::serviceReadbackFailed);
            const DnsCaptureOutcome outcome = co_await rollback;
            co_return outcome;
        }
    }
    ProcessRequest request = m_settings.toolRequest(QStringLiteral("scutil"), {QStringLiteral("--dns")});
    auto scutil = m_runner->run(std::move(request));
    const ProcessResult dns = co_await scutil;
    if (!dns.started || dns.timedOut) {
        throw std::runtime_error("scutil could not be run");
    }
    if (dns.exitCode == 0 && primarySystemResolverIsLoopback(QString::fromLocal8Bit(dns.standardOutput))) {
        setCaptured(true);
        log(QStringLiteral("dns capture: %1 service(s) now resolve through the tunnel").arg(services.size()));
        co_return DnsCaptureOutcome::captured;
    }
    log(QStringLiteral("dns capture: macOS did not select 127.0.0.1 as its primary resolver — rolling back"));
    auto rollback = rollBack(DnsCaptureOutcome::systemReadbackFailed);
    const DnsCaptureOutcome outcome = co_await rollback;
    co_return outcome;
}

QCoro::Task<DnsCaptureOutcome> MacosDnsCapture::rollBack(DnsCaptureOutcome outcome) {
    // Within the engage's turn of the queue.
    auto restore = releaseNow();
    const bool restored = co_await restore;
    co_return restored ? outcome : DnsCaptureOutcome::restoreFailed;
}

// --- release ------------------------------------------------------------------------------------

QCoro::Task<bool> MacosDnsCapture::release() {
    const auto keep = weak_from_this().lock();
    auto releasing = m_queue.run([this] { return releaseNow(); });
    const bool done = co_await releasing;
    co_return done;
}

QCoro::Task<bool> MacosDnsCapture::releaseNow() {
    setCaptured(false);
    std::optional<bool> done;
    QString failure;
    try {
        auto steps = releaseSteps();
        done = co_await steps;
    } catch (const std::exception& e) {
        failure = describe(e);
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    if (!done) {
        log(QStringLiteral("dns capture: restore failed: ") + failure);
        co_return false;
    }
    co_return *done;
}

QCoro::Task<bool> MacosDnsCapture::releaseSteps() {
    auto backupRead = readBackup();
    const Json backup = co_await backupRead;
    if (backup.empty()) {
        co_return true;
    }
    bool complete = true;
    for (const auto& [name, list] : backup.items()) {
        const QString service = QString::fromStdString(name);
        const QStringList servers = textList(list);
        QStringList args{QStringLiteral("-setdnsservers"), service};
        args << (servers.isEmpty() ? QStringList{QStringLiteral("empty")} : servers);
        auto set = networksetup(args);
        const ProcessResult result = co_await set;
        if (result.exitCode != 0) {
            log(QStringLiteral("dns capture: cannot restore DNS on ") + quoted(service) + QStringLiteral(" (") + result.failureText() +
                QLatin1Char(')'));
            complete = false;
            continue;
        }
        auto read = readServers(service);
        const std::optional<QStringList> now = co_await read;
        if (!now || *now != servers) {
            log(QStringLiteral("dns capture: ") + quoted(service) + QStringLiteral(" did not read back after restore"));
            complete = false;
        }
    }
    if (!complete) {
        co_return false;
    }
    if (QFileInfo::exists(m_backupFile) && !QFile::remove(m_backupFile)) {
        throw std::runtime_error("cannot delete the DNS backup");
    }
    log(QStringLiteral("dns capture: system resolver restored"));
    co_return true;
}

QCoro::Task<void> MacosDnsCapture::repairIfStale() {
    const auto keep = weak_from_this().lock();
    if (!QFileInfo::exists(m_backupFile)) {
        co_return;
    }
    log(QStringLiteral("dns capture: a previous session left the system resolver overridden — restoring"));
    auto restore = release();
    co_await restore;
}

// --- tools and files ----------------------------------------------------------------------------

QCoro::Task<ProcessResult> MacosDnsCapture::networksetup(QStringList args) {
    ProcessRequest request = m_settings.toolRequest(QStringLiteral("networksetup"), args);
    auto run = m_runner->run(std::move(request));
    ProcessResult result = co_await run;
    if (!result.started || result.timedOut) {
        throw std::runtime_error("networksetup could not be run");
    }
    co_return result;
}

QCoro::Task<QStringList> MacosDnsCapture::enabledServices() {
    auto run = networksetup({QStringLiteral("-listallnetworkservices")});
    const ProcessResult result = co_await run;
    if (result.exitCode != 0) {
        co_return QStringList();
    }
    co_return parseServices(QString::fromLocal8Bit(result.standardOutput));
}

QCoro::Task<std::optional<QStringList>> MacosDnsCapture::readServers(QString service) {
    auto run = networksetup({QStringLiteral("-getdnsservers"), service});
    const ProcessResult result = co_await run;
    if (result.exitCode != 0) {
        co_return std::nullopt;
    }
    co_return parseServers(QString::fromLocal8Bit(result.standardOutput));
}

QCoro::Task<Json> MacosDnsCapture::readBackup() {
    if (!QFileInfo::exists(m_backupFile)) {
        co_return Json::object();
    }
    bool damaged = true;
    Json backup = Json::object();
    QFile file(m_backupFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            damaged = false;
            for (const auto& [name, list] : parsed.items()) {
                if (!list.is_array()) {
                    damaged = true;
                    break;
                }
                Json servers = Json::array();
                for (const QString& s : textList(list)) {
                    servers.push_back(s.toStdString());
                }
                backup[name] = servers;
            }
        }
    }
    if (!damaged) {
        co_return backup;
    }
    // Nothing in it can be trusted: every enabled service goes back to automatic DNS.
    auto listing = enabledServices();
    const QStringList services = co_await listing;
    Json fallback = Json::object();
    for (const QString& service : services) {
        fallback[service.toStdString()] = Json::array();
    }
    co_return fallback;
}

void MacosDnsCapture::writeBackup(const QString& path, const Json& backup) {
    // The only record of the user's own servers: a crash mid-write must leave the old file whole,
    // so it is written beside it and renamed over it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QByteArray text = QByteArray::fromStdString(toJsonText(backup));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size() || !file.commit()) {
        throw std::runtime_error("cannot write the DNS backup: " + file.errorString().toStdString());
    }
}

// --- probe --------------------------------------------------------------------------------------

QCoro::Task<bool> MacosDnsCapture::probeLoopback() {
    try {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::LocalHost, 0)) {
            co_return false;
        }
        const QString name = QStringLiteral("dns-capture-") + QString::number(QRandomGenerator::global()->generate(), 16) +
                             QStringLiteral(".invalid");
        const QByteArray query = dnsQuery(name);
        if (socket.writeDatagram(query, QHostAddress::LocalHost, m_settings.dnsListenPort()) != query.size()) {
            co_return false;
        }
        const Timestamp deadline = m_clock->now().plusMillis(m_probeDeadline.count());
        while (true) {
            auto pause = m_clock->sleep(std::chrono::duration_cast<Duration>(m_probePoll));
            co_await pause;
            if (socket.hasPendingDatagrams()) {
                const QNetworkDatagram reply = socket.receiveDatagram();
                const std::optional<int> count = answerCount(reply.data());
                co_return count && *count > 0;
            }
            if (m_clock->now() >= deadline) {
                co_return false;
            }
        }
    } catch (...) {
        co_return false;
    }
}

QByteArray MacosDnsCapture::dnsQuery(const QString& name) {
    QByteArray packet = QByteArray::fromHex("123401000001000000000000");
    for (const QString& label : name.split(QLatin1Char('.'))) {
        const QByteArray ascii = label.toLatin1();
        packet.append(static_cast<char>(ascii.size()));
        packet.append(ascii);
    }
    packet.append('\0');
    packet.append(QByteArray::fromHex("00010001"));
    return packet;
}

std::optional<int> MacosDnsCapture::answerCount(const QByteArray& reply) {
    if (reply.size() < 12) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(reply[6]) * 256 + static_cast<unsigned char>(reply[7]);
}

// --- parsing ------------------------------------------------------------------------------------

QStringList MacosDnsCapture::parseServices(const QString& output) {
    QStringList lines;
    for (QString line : output.split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && line.back().isSpace()) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    qsizetype i = 0;
    while (i < lines.size() && lines[i].startsWith(QStringLiteral("An asterisk"))) {
        ++i;
    }
    QStringList services;
    for (; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QLatin1Char('*'))) {
            services << lines[i];
        }
    }
    return services;
}

QStringList MacosDnsCapture::parseServers(const QString& output) {
    QStringList servers;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && !line.contains(QLatin1Char(' '))) {
            servers << line;
        }
    }
    return servers;
}

bool MacosDnsCapture::primarySystemResolverIsLoopback(const QString& output) {
    static const QRegularExpression first(QStringLiteral("^resolver #1\\b"));
    static const QRegularExpression nameserver(QStringLiteral("^nameserver\\[[0-9]+\\]\\s*:\\s*(\\S+)$"));
    bool inFirst = false;
    bool found = false;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QStringLiteral("resolver #"))) {
            if (inFirst) {
                return found;
            }
            inFirst = first.match(line).hasMatch();
            continue;
        }
        if (!inFirst) {
            continue;
        }
        const QRegularExpressionMatch m = nameserver.match(line);
        if (m.hasMatch()) {
            if (m.captured(1) != kLoopback) {
                return false;
            }
            found = true;
        }
    }
    return found;
}

} // namespace tarvel
