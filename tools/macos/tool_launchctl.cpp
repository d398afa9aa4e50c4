// launchctl: bootstrap a property list into "system" or "gui/UID" (its ProgramArguments start
// detached, output to its log paths) and boot a job out by property list or by service target.
// chown: records the owner of each path instead of changing it (Debian has no "wheel").

#include "host_state.h"
#include "plist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace tarvel::standin {

namespace {

// Field 22 of /proc/PID/stat (start time) and whether the process is a zombie; none when gone.
std::optional<std::pair<std::string, bool>> processInfo(qint64 pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QString text = QString::fromLatin1(stat.readAll());
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (close < 0) {
        return std::nullopt;
    }
    const QStringList fields = text.mid(close + 2).split(QLatin1Char(' '));
    if (fields.size() < 20) {
        return std::nullopt;
    }
    // After the command: state is field 3, start time field 22.
    return std::make_pair(toStd(fields[19]), fields[0] == QStringLiteral("Z"));
}

// Whether the recorded job still runs (the same process, not a reused pid).
bool jobAlive(const Json& job) {
    const auto info = processInfo(job.value("pid", qint64(0)));
    return info && !info->second && info->first == job.value("startTime", std::string());
}

void stopJob(const Json& job) {
    if (!jobAlive(job)) {
        return;
    }
    const auto pid = static_cast<pid_t>(job.value("pid", qint64(0)));
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300 && jobAlive(job); ++i) {
        QThread::msleep(10);
    }
    if (jobAlive(job)) {
        ::kill(pid, SIGKILL);
        for (int i = 0; i < 100 && jobAlive(job); ++i) {
            QThread::msleep(10);
        }
    }
}

bool validDomain(const QString& domain) {
    static const QRegularExpression gui(QStringLiteral("^gui/\\d+$"));
    return domain == QStringLiteral("system") || gui.match(domain).hasMatch();
}

std::optional<Json> readJobPlist(const QString& path, std::string* failure) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *failure = "2: No such file or directory";
        return std::nullopt;
    }
    QString error;
    std::optional<Json> plist = parsePlist(file.readAll(), &error);
    if (!plist || !plist->is_object() || !(*plist)["Label"].is_string()) {
        *failure = "109: Invalid property list";
        return std::nullopt;
    }
    return plist;
}

ToolOutput bootstrap(const HostState& state, const QString& domain, const QString& path) {
    std::string failure;
    const std::optional<Json> plist = readJobPlist(path, &failure);
    if (!plist) {
        return {5, {}, "Bootstrap failed: " + failure + "\n"};
    }
    const std::string key = toStd(domain) + "/" + (*plist)["Label"].get<std::string>();
    Json jobs = state.read(QStringLiteral("launchd.json"), Json::object());
    if (jobs.contains(key)) {
        return {5, {}, "Bootstrap failed: 5: Input/output error\n"};
    }
    Json job{{"plist", toStd(QFileInfo(path).absoluteFilePath())}, {"pid", 0}, {"startTime", ""}};
    const Json program = plist->value("ProgramArguments", Json::array());
    if (program.is_array() && !program.empty() && program[0].is_string()) {
        QProcess process;
        process.setProgram(fromStd(program[0].get<std::string>()));
        QStringList arguments;
        for (std::size_t i = 1; i < program.size(); ++i) {
            arguments << (program[i].is_string() ? fromStd(program[i].get<std::string>()) : QString());
        }
        process.setArguments(arguments);
        process.setWorkingDirectory(QStringLiteral("/"));
        process.setStandardInputFile(QProcess::nullDevice());
        const QString out = fromStd(plist->value("StandardOutPath", std::string()));
        const QString err = fromStd(plist->value("StandardErrorPath", std::string()));
        process.setStandardOutputFile(out.isEmpty() ? QProcess::nullDevice() : out, QIODevice::Append);
        process.setStandardErrorFile(err.isEmpty() ? QProcess::nullDevice() : err, QIODevice::Append);
        qint64 pid = 0;
        // launchd keeps a job that cannot start loaded; so does this one (pid 0).
        if (process.startDetached(&pid)) {
            job["pid"] = pid;
            for (int i = 0; i < 100; ++i) {
                if (const auto info = processInfo(pid)) {
                    job["startTime"] = info->first;
                    break;
                }
                QThread::msleep(2);
            }
        }
    }
    jobs[key] = job;
    state.write(QStringLiteral("launchd.json"), jobs);
    return {};
}

ToolOutput bootout(const HostState& state, const QStringList& args) {
    QString key;
    if (args.size() == 2) {
        if (!validDomain(args[0])) {
            return {1, {}, "Unrecognized target specifier.\n"};
        }
        std::string failure;
        const std::optional<Json> plist = readJobPlist(args[1], &failure);
        if (!plist) {
            return {5, {}, "Boot-out failed: " + failure + "\n"};
        }
        key = args[0] + QLatin1Char('/') + fromStd((*plist)["Label"].get<std::string>());
    } else {
        key = args[0];
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || !validDomain(key.left(slash))) {
            return {1, {}, "Unrecognized target specifier.\n"};
        }
    }
    Json jobs = state.read(QStringLiteral("launchd.json"), Json::object());
    const std::string k = toStd(key);
    if (!jobs.contains(k)) {
        return {3, {}, "Boot-out failed: 3: No such process\n"};
    }
    stopJob(jobs[k]);
    jobs.erase(k);
    state.write(QStringLiteral("launchd.json"), jobs);
    return {};
}

} // namespace

ToolOutput runLaunchctl(const HostState& state, const QStringList& args) {
    if (args.size() == 3 && args[0] == QStringLiteral("bootstrap")) {
        if (!validDomain(args[1])) {
            return {1, {}, "Unrecognized target specifier.\n"};
        }
        return bootstrap(state, args[1], args[2]);
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == QStringLiteral("bootout")) {
        return bootout(state, args.mid(1));
    }
    return {64, {}, "Usage: launchctl bootstrap|bootout <domain-target> [service-path]\n"};
}

ToolOutput runChown(const HostState& state, const QStringList& args) {
    QStringList rest = args;
    bool recursive = false;
    while (!rest.isEmpty() && rest.first().startsWith(QLatin1Char('-')) && rest.first().size() > 1) {
        const QString flag = rest.takeFirst();
        if (flag.contains(QLatin1Char('R'))) {
            recursive = true;
        }
    }
    static const QRegularExpression owner(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*(:[A-Za-z_][A-Za-z0-9_.-]*)?$"));
    if (rest.size() < 2 || !owner.match(rest.first()).hasMatch()) {
        return {1, {}, "usage: chown [-fhnv] [-R [-H | -L | -P]] owner[:group] file ...\n"};
    }
    const std::string who = toStd(rest.takeFirst());
    Json owners = state.read(QStringLiteral("owners.json"), Json::object());
    ToolOutput out;
    for (const QString& path : rest) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            out.exit = 1;
            out.err += "chown: " + toStd(path) + ": No such file or directory\n";
            continue;
        }
        owners[toStd(QDir::cleanPath(info.absoluteFilePath()))] = who;
        if (recursive && info.isDir() && !info.isSymLink()) {
            QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                owners[toStd(QDir::cleanPath(QFileInfo(it.next()).absoluteFilePath()))] = who;
            }
        }
    }
    state.write(QStringLiteral("owners.json"), owners);
    return out;
}

} // namespace tarvel::standin
