/*
 * Brings up a virtual X server and, on request, a tray process on it, both as child processes
 * started in the constructor, which records a failure in m_error. The server hands its display
 * number back over a pipe; that number becomes m_name, and environment() turns it into the
 * variables a client starts with. The tray reports on its standard output: a ready line first,
 * then icon counts that waitForTrayIcons() reads into the counters. Waiting goes through
 * spinUntil, so the caller's Qt event loop turns meanwhile.
 */
#include "test_support/x_display.h"

#include "test_support/async.h"

#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace tarvel::test {

namespace {

constexpr int kStartMs = 30000;

// Takes null as well, since a constructor that returned early leaves its processes unset. A child
// that ignores both signals costs at most 10 seconds.
void stop(QProcess* process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

} // namespace

XDisplay::XDisplay() : XDisplay(Options{}) {}

XDisplay::XDisplay(Options options) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed (scripts/deps.sh installs it)");
        return;
    }
    // Xvfb writes the display number it chose to the pipe it is given (-displayfd).
    int fds[2];
    if (::pipe(fds) != 0) {
        m_error = QStringLiteral("no pipe for Xvfb");
        return;
    }
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int writeEnd = fds[1];
    // Runs in the child before exec: with close-on-exec cleared, the descriptor number passed on
    // the command line is still open in Xvfb.
    m_server->setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
    m_server->start(xvfb, {QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"),
                           QStringLiteral("0"), options.screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ::close(fds[1]);
    QByteArray number;
    if (m_server->waitForStarted(kStartMs)) {
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        spinUntil(
            [&] {
                char chunk[16];
                const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
                if (n > 0) {
                    number.append(chunk, n);
                }
                // The number may come in pieces, so only the newline completes it: "12" goes on
                // waiting, "12\n" gives ":12". A read of 0 means that no write end is open any
                // more; -1 with nothing to read yet keeps the loop going.
                return number.endsWith('\n') || n == 0 || m_server->state() == QProcess::NotRunning;
            },
            std::chrono::milliseconds(kStartMs));
    }
    ::close(fds[0]);
    if (!number.endsWith('\n')) {
        m_error = QStringLiteral("Xvfb did not start");
        return;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (!options.tray) {
        return;
    }
    m_tray = std::make_unique<QProcess>();
    m_tray->setProcessEnvironment(environment());
    m_tray->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tray->start(toolPath(QStringLiteral("tray_host")), {});
    // The order matters: readLine() takes the ready line off the stream, so waitForTrayIcons()
    // later finds only what follows it. A tray that died early gives some other text or none, and
    // fails here too.
    if (!m_tray->waitForStarted(kStartMs) ||
        !spinUntil([&] { return m_tray->canReadLine() || m_tray->state() == QProcess::NotRunning; },
                   std::chrono::milliseconds(kStartMs)) ||
        m_tray->readLine().trimmed() != "tray ready") {
        m_error = QStringLiteral("the stand-in tray did not start on ") + m_name;
    }
}

XDisplay::~XDisplay() {
    // The tray goes first because it is a client of the server's display.
    stop(m_tray.get());
    stop(m_server.get());
}

QProcessEnvironment XDisplay::environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DISPLAY"), m_name);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // xkbcommon-x11 strndup()s keymap names that end at the bound rather than at a NUL; the
    // sanitizer's strict string checks take that for an overflow in every xcb client.
    QString asan = base.value(QStringLiteral("ASAN_OPTIONS"));
    if (asan.contains(QLatin1String("strict_string_checks=1"))) {
        asan.replace(QLatin1String("strict_string_checks=1"), QLatin1String("strict_string_checks=0"));
        base.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    }
    return base;
}

int XDisplay::waitForTrayIcons(int count, std::chrono::milliseconds timeout) {
    if (!m_tray) {
        return -1;
    }
    // A report that comes during the wait: the count before it may be an old one.
    bool reached = false;
    spinUntil(
        [&] {
            // Stops at the first matching report and leaves later ones for the next call: waiting
            // for 1 over "icons 0", "icons 1", "icons 2" answers 1, and the 2 stays unread and
            // uncounted in the maximum.
            while (!reached && m_tray->canReadLine()) {
                const QByteArray line = m_tray->readLine().trimmed();
                if (line.startsWith("icons ")) {
                    m_trayIcons = line.mid(6).toInt();
                    m_trayIconsMost = std::max(m_trayIconsMost, m_trayIcons);
                    reached = m_trayIcons == count;
                }
            }
            return reached;
        },
        timeout);
    return m_trayIcons;
}

int XDisplay::stopTray() {
    if (!m_tray) {
        return -1;
    }
    m_tray->terminate();
    if (!m_tray->waitForFinished(10000)) {
        return -1;
    }
    // An exit code counts only when the tray ends by itself on SIGTERM; death by the signal is a
    // CrashExit and gives -1.
    return m_tray->exitStatus() == QProcess::NormalExit ? m_tray->exitCode() : -1;
}

} // namespace tarvel::test
