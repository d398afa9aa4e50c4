// osascript: only the one form the client uses,
//   do shell script "LINE" with administrator privileges
// LINE runs with /bin/sh as the stand-in administrator (the stand-in tools first on PATH), or the
// prompt is cancelled when the knob "osascript" is "cancel"; the knob "osascriptDelayMs" answers it
// that late. Tests run as root here, so a line
// naming an absolute path outside the system root and the temp folder is refused outright.

#include "host_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace tarvel::standin {

namespace {

const QString kPrefix = QStringLiteral("do shell script \"");
const QString kSuffix = QStringLiteral(" with administrator privileges");

// The AppleScript string literal starting after the opening quote; none when it is malformed.
std::optional<QString> parseLine(const QString& script) {
    if (!script.startsWith(kPrefix)) {
        return std::nullopt;
    }
    QString line;
    qsizetype i = kPrefix.size();
    for (; i < script.size(); ++i) {
        const QChar c = script[i];
        if (c == QLatin1Char('"')) {
            break;
        }
        if (c == QLatin1Char('\\')) {
            if (++i >= script.size()) {
                return std::nullopt;
            }
            const QChar e = script[i];
            if (e == QLatin1Char('n')) {
                line += QLatin1Char('\n');
            } else if (e == QLatin1Char('t')) {
                line += QLatin1Char('\t');
            } else if (e == QLatin1Char('r')) {
                line += QLatin1Char('\r');
            } else if (e == QLatin1Char('"') || e == QLatin1Char('\\')) {
                line += e;
            } else {
                return std::nullopt;
            }
            continue;
        }
        line += c;
    }
    if (i >= script.size() || script.mid(i + 1) != kSuffix) {
        return std::nullopt;
    }
    return line;
}

bool isUnder(const QString& path, const QString& base) {
    return !base.isEmpty() && (path == base || path.startsWith(base == QStringLiteral("/") ? base : base + QLatin1Char('/')));
}

// Splits the shell line into words as /bin/sh would quote them; refuses what could hide a path
// (command substitution, parameter expansion).
std::optional<QStringList> shellWords(const QString& line, QString* why) {
    QStringList words;
    QString cur;
    bool inWord = false;
    auto flush = [&] {
        if (inWord) {
            words << cur;
        }
        cur.clear();
        inWord = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\'')) {
            inWord = true;
            const qsizetype end = line.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                *why = QStringLiteral("unterminated quote");
                return std::nullopt;
            }
            cur += line.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            for (++i; i < line.size() && line[i] != QLatin1Char('"'); ++i) {
                if (line[i] == QLatin1Char('$') || line[i] == QLatin1Char('`')) {
                    *why = QStringLiteral("expansion in the line");
                    return std::nullopt;
                }
                if (line[i] == QLatin1Char('\\') && i + 1 < line.size()) {
                    ++i;
                }
                cur += line[i];
            }
            if (i >= line.size()) {
                *why = QStringLiteral("unterminated quote");
                return std::nullopt;
            }
        } else if (c == QLatin1Char('\\')) {
            inWord = true;
            if (i + 1 < line.size()) {
                cur += line[++i];
            }
        } else if (c == QLatin1Char('$') || c == QLatin1Char('`')) {
            *why = QStringLiteral("expansion in the line");
            return std::nullopt;
        } else if (c.isSpace() || QStringLiteral("&|;()<>").contains(c)) {
            flush();
        } else {
            inWord = true;
            cur += c;
        }
    }
    flush();
    return words;
}

// The first path of the line that leaves the allowed folders, or none.
std::optional<QString> pathOutside(const QStringList& words, const QString& root) {
    const QString temp = QDir::cleanPath(QDir::tempPath());
    auto allowed = [&](const QString& raw) {
        const QString path = QDir::cleanPath(raw);
        return path == QStringLiteral("/dev/null") || path == QStringLiteral("/usr/bin/shasum") || isUnder(path, root) ||
               isUnder(path, temp) || isUnder(path, QStringLiteral("/tmp"));
    };
    for (const QString& word : words) {
        // No ".." segments at all: a cleaned prefix check must see the real folder.
        if (word.split(QRegularExpression(QStringLiteral("[/\\s]"))).contains(QStringLiteral(".."))) {
            return word;
        }
        if (word.startsWith(QLatin1Char('/'))) {
            if (!allowed(word)) {
                return word;
            }
            continue;
        }
        // Paths inside a word too ("DIGEST  /path" given to a checker on its input).
        for (qsizetype i = 1; i < word.size(); ++i) {
            if (word[i] == QLatin1Char('/') && word[i - 1].isSpace()) {
                qsizetype end = i;
                while (end < word.size() && !word[end].isSpace()) {
                    ++end;
                }
                if (const QString path = word.mid(i, end - i); !allowed(path)) {
                    return path;
                }
            }
        }
    }
    return std::nullopt;
}

QString errorPrefix(const QString& script) { return QStringLiteral("0:%1: ").arg(script.size()); }

} // namespace

ToolOutput runOsascript(const HostState& state, const QStringList& args) {
    if (args.size() != 2 || args[0] != QStringLiteral("-e")) {
        return {1, {}, "usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] [argument ...]\n"};
    }
    const QString& script = args[1];
    const std::optional<QString> line = parseLine(script);
    if (!line) {
        return {1, {}, toStd(errorPrefix(script) + QStringLiteral("syntax error: Expected end of line but found unknown token. (-2741)\n"))};
    }
    // The administrator answers the prompt this late.
    if (const int late = state.knobs().value("osascriptDelayMs", 0); late > 0) {
        QThread::msleep(static_cast<unsigned long>(late));
    }
    if (state.knobs().value("osascript", std::string("run")) == "cancel") {
        return {1, {}, toStd(errorPrefix(script) + QStringLiteral("execution error: User canceled. (-128)\n"))};
    }
    QString why;
    const std::optional<QStringList> words = shellWords(*line, &why);
    std::optional<QString> outside;
    if (words) {
        outside = pathOutside(*words, state.systemRoot());
    }
    if (!words || outside) {
        const QString reason = words ? QStringLiteral("the stand-in administrator refuses a path outside the system root: ") + *outside
                                     : QStringLiteral("the stand-in administrator refuses the line: ") + why;
        return {1, {}, toStd(errorPrefix(script) + QStringLiteral("execution error: ") + reason + QStringLiteral(" (1)\n"))};
    }

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QCoreApplication::applicationDirPath() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(QDir::tempPath());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), *line});
    if (!shell.waitForStarted(10000)) {
        return {1, {}, toStd(errorPrefix(script) + QStringLiteral("execution error: sh could not start (1)\n"))};
    }
    shell.closeWriteChannel();
    if (!shell.waitForFinished(120000)) {
        shell.kill();
        shell.waitForFinished(1000);
        return {1, {}, toStd(errorPrefix(script) + QStringLiteral("execution error: timed out (1)\n"))};
    }
    const QString out = QString::fromLocal8Bit(shell.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(shell.readAllStandardError()).trimmed();
    const int code = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : 1;
    if (code != 0) {
        const QString message = !err.isEmpty() ? err
                                : !out.trimmed().isEmpty() ? out.trimmed()
                                                           : QStringLiteral("The command exited with a non-zero status.");
        return {1, {}, toStd(errorPrefix(script) + QStringLiteral("execution error: %1 (%2)\n").arg(message).arg(code))};
    }
    QString result = out;
    while (result.endsWith(QLatin1Char('\n'))) {
        result.chop(1);
    }
    return {0, result.isEmpty() ? std::string() : toStd(result + QLatin1Char('\n')), {}};
}

} // namespace tarvel::standin
