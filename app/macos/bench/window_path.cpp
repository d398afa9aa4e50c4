/*
 * Runs the provider and the App as child processes and walks the App's window through a user's
 * path. ProviderRun takes its address from the provider's output; WindowRun clicks named items and
 * waits for the item that shows a step took effect. A step that fails stores its reason through
 * fail and returns false. Steps start from the screen the one before left: start, addSubscription,
 * then connect or the servers page, whose group must be opened before a pick. Stall figures travel
 * beside this: a signal asks the child, and its answer comes back as a typed line.
 */
#include "window_path.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>

#include <csignal>

namespace tarvel::bench {

namespace {

// Three minutes for a single wait, not for a whole step: openServersPage makes several such waits
// in a row, so its worst case is a multiple of this.
constexpr int kStepTimeoutMs = 180000;
// The hero's states, as the power button publishes them.
constexpr int kHeroIdle = 0;
constexpr int kHeroConnected = 2;
// waitHero gives up as soon as it sees this state, unless it is the one waited for.
constexpr int kHeroError = 3;

} // namespace

// Blocks until the provider has printed its address. If that line does not come, m_base stays
// empty and started() answers false, so callers must ask it before using url().
ProviderRun::ProviderRun() {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TARVEL_HOST_TOOLS_DIR "/provider"), {});
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && m_process.waitForReadyRead(1000)) {
        out += m_process.readAllStandardOutput();
        const QByteArray prefix = "Stand-in provider on ";
        // Output arrives in pieces, so the address is taken only once its newline is there too;
        // otherwise half an address could be kept. The prefix is 21 characters long: found at 0
        // with the newline at 45, it leaves 45 - 0 - 21 = 24 characters from position 21.
        if (const qsizetype at = out.indexOf(prefix); at >= 0 && out.indexOf('\n', at) > at) {
            m_base = QString::fromUtf8(out.mid(at + prefix.size(), out.indexOf('\n', at) - at - prefix.size())).trimmed();
            break;
        }
    }
}

// Asks first and kills only after 10 s, so the provider gets the chance to end by itself; the
// second wait collects the killed process before m_process is destroyed.
ProviderRun::~ProviderRun() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
}

// Parts are switched on only for a measured run, since their figures come from the probe; without
// it part() returns at once.
WindowRun::WindowRun(bool measured)
    : m_host(measured ? QStringLiteral(TARVEL_STALL_PROBE) : QStringLiteral(TARVEL_STUB_APP)), m_measured(measured),
      m_parts(measured && qEnvironmentVariableIsSet("TARVEL_BENCH_PARTS")) {}

WindowRun::~WindowRun() {
    // The core runs as a daemon of the stand-in launchd and outlives the App, as on a Mac: what
    // runs from this run's folder ends with it.
    const QString folder = m_host.path(QString());
    // Finds processes by the run's folder in their command line, which also catches those that are
    // no longer children of the App. The window's own process is left out of the list. m_host is
    // still alive here, as members are destroyed after this body, so its path and process id can
    // be used.
    const auto stragglers = [&] {
        QList<qint64> pids;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            // /proc also holds entries that are no processes, such as "self"; a name that is not a
            // number is skipped.
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || pid == m_host.processId()) {
                continue;
            }
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(cmdline.readAll()).contains(folder)) {
                pids << pid;
            }
        }
        return pids;
    };
    // SIGTERM first, then up to 50 x 100 ms = 5 s for the processes to go. The list is read again
    // before SIGKILL, so that reaches only what is still there. With nothing left over, both
    // rounds pass without sleeping.
    for (const int signal : {SIGTERM, SIGKILL}) {
        const QList<qint64> pids = stragglers();
        for (const qint64 pid : pids) {
            ::kill(static_cast<pid_t>(pid), signal);
        }
        for (int i = 0; i < 50 && !stragglers().isEmpty(); ++i) {
            QThread::msleep(100);
        }
    }
}

QString WindowRun::supportDir() const {
    return m_host.path(QStringLiteral("data/Tarvel/macos-root/Users/user/Library/Application Support/app.tarvel.client"));
}

// Returns false so that a step can end with "return fail(...)". A later failure replaces the text
// of an earlier one.
bool WindowRun::fail(const QString& what) {
    m_failure = what;
    return false;
}

namespace {

// The App's core listens on the macOS ports (the controller on 9188, DNS on 53): another run on
// this machine (a test, another benchmark) must end first.
bool macosPortsFree() {
    // Taking the ports is the test: both sockets close on return, which leaves the ports free for
    // the core. A bind that fails for whatever reason counts as taken.
    QTcpServer controller;
    QUdpSocket dns;
    return controller.listen(QHostAddress::LocalHost, 9188) && dns.bind(QHostAddress::LocalHost, 53);
}

} // namespace

bool WindowRun::start(const QString& settingsJson, const QProcessEnvironment& extra) {
    QElapsedTimer waiting;
    waiting.start();
    bool told = false;
    while (!macosPortsFree()) {
        // 15 x 60 x 1000 = 900000 ms, a quarter of an hour, looked at again every 2 s.
        if (waiting.elapsed() > 15 * 60 * 1000) {
            return fail(QStringLiteral("the core's ports 9188 and 53 stayed taken by another run"));
        }
        if (!told) {
            std::printf("waiting for another run to free the core's ports (9188, 53)\n");
            std::fflush(stdout);
            told = true;
        }
        QThread::msleep(2000);
    }
    // The settings must be on disk before the child starts. Leaving this block closes the file and
    // so writes out what QFile still buffers, ahead of m_host.start below.
    if (!settingsJson.isEmpty()) {
        QDir().mkpath(supportDir());
        QFile file(supportDir() + QStringLiteral("/app_settings.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(settingsJson.toUtf8()) < 0) {
            return fail(QStringLiteral("cannot write the settings file"));
        }
    }
    // The programs form a chain: the probe is told to forward to the driver, and the driver to the
    // real App. These values are inserted after the copy, so they win over entries of the same
    // name in `extra`.
    QProcessEnvironment env = extra;
    env.insert(QStringLiteral("TARVEL_STALL_FORWARD"), QStringLiteral(TARVEL_STUB_APP));
    env.insert(QStringLiteral("TARVEL_STUB_FORWARD"), QStringLiteral(TARVEL_REAL_APP));
    env.insert(QStringLiteral("TARVEL_TOOLS_DIR"), QStringLiteral(TARVEL_HOST_TOOLS_DIR));
    m_host.start(env);
    // An unmeasured run starts the driver directly and has no probe to announce itself, so it goes
    // straight on to the welcome screen.
    if (m_measured && m_host.waitForType(QStringLiteral("stallProbe")).isEmpty()) {
        return fail(QStringLiteral("the stall probe did not start: ") + m_host.standardError());
    }
    if (!m_host.waitShown(QStringLiteral("welcome-screen"), kStepTimeoutMs)) {
        return fail(QStringLiteral("no welcome screen"));
    }
    return true;
}

bool WindowRun::addSubscription(const QString& url) {
    if (!m_host.type(QStringLiteral("wizard-sub-field"), url) || !m_host.click(QStringLiteral("wizard-sub-continue"))) {
        return fail(QStringLiteral("the welcome screen's field or Continue is missing"));
    }
    if (!m_host.waitShown(QStringLiteral("app-shell"), kStepTimeoutMs)) {
        return fail(QStringLiteral("the shell did not show after adding ") + url + QStringLiteral(": ") +
                    m_host.find(QStringLiteral("wizard-sub-error")).value(QStringLiteral("text")).toString());
    }
    return true;
}

// Polls every 100 ms. A button that cannot be read yet gives -1, which matches none of the hero's
// states, so the wait simply goes on.
bool WindowRun::waitHero(int state, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const int now = m_host.property(QStringLiteral("home-power-button"), QStringLiteral("heroState")).toInt(-1);
        if (now == state) {
            return true;
        }
        // Ends the wait early with the texts home shows and the last 2000 characters of stderr,
        // instead of letting the timeout hide the cause.
        if (now == kHeroError && state != kHeroError) {
            return fail(QStringLiteral("home shows an error: ") +
                        m_host.property(QStringLiteral("home-headline"), QStringLiteral("text")).toString() +
                        QStringLiteral(" / ") + m_host.find(QStringLiteral("home-hero-column")).value(QStringLiteral("text")).toString() +
                        QStringLiteral("; stderr: ") + m_host.standardError().right(2000));
        }
        // The consent dialog can come up at some point while connecting, so it is looked for on
        // each poll; a missing dialog reads as not visible.
        if (m_host.find(QStringLiteral("privileged-install-dialog")).value(QStringLiteral("visible")).toBool()) {
            m_host.click(QStringLiteral("privileged-install-continue"));
        }
        QThread::msleep(100);
    }
    return fail(QStringLiteral("home did not reach hero state %1").arg(state));
}

bool WindowRun::connect() {
    if (!m_host.click(QStringLiteral("home-power-button"))) {
        return fail(QStringLiteral("no power button"));
    }
    return waitHero(kHeroConnected, kStepTimeoutMs);
}

// Clicks the same button as connect(), so only the state waited for tells the two apart; call it
// from the connected state.
bool WindowRun::disconnect() {
    if (!m_host.click(QStringLiteral("home-power-button"))) {
        return fail(QStringLiteral("no power button"));
    }
    return waitHero(kHeroIdle, kStepTimeoutMs);
}

namespace {

// The one stored subscription's card ("*" ends a name's prefix), and the servers page's parts.
const QString kCard = QStringLiteral("subscription-card-tap-*");
const QString kList = QStringLiteral("servers-list");
const QString kProxyHeader = QStringLiteral("server-group-Proxy-header");

// "Region 02" gives "server-node-Proxy/Region 02"; pick() adds "-current" to the same name to find
// the mark.
QString memberRow(const QString& member) { return QStringLiteral("server-node-Proxy/") + member; }

} // namespace

bool WindowRun::openServersPage() {
    bool opened = m_host.click(QStringLiteral("rail-nav-subscriptions")) && m_host.waitShown(kCard, kStepTimeoutMs);
    part("show the subscriptions");
    // A tap while the destination still slides in may miss: tap again until the page opens.
    // (A card no longer found is under the page that opened.)
    for (int tap = 0; opened && tap < 5; ++tap) {
        // Leaving the loop does not mean success: it also ends when the card cannot be clicked.
        // After at most five taps, with up to 5 s of waiting each, the check below decides.
        if (!m_host.click(kCard) || m_host.waitShown(QStringLiteral("serversScreen"), 5000)) {
            break;
        }
    }
    if (!opened || !m_host.waitShown(QStringLiteral("serversScreen"), kStepTimeoutMs)) {
        return fail(QStringLiteral("the servers page did not open from the subscription's card: ") +
                    QString::fromUtf8(QJsonDocument(m_host.find(kCard)).toJson(QJsonDocument::Compact)));
    }
    // The arrival card (the core's own choice, whose member in use is the exit) is scrolled to the
    // top; the Proxy selector lies above it, folded.
    if (!m_host.waitShown(kProxyHeader, kStepTimeoutMs)) {
        return fail(QStringLiteral("the Proxy group's card is not in view"));
    }
    return true;
}

bool WindowRun::scrollToGroup() {
    if (!m_host.scrollIntoView(kProxyHeader, kList, 3, kStepTimeoutMs)) {
        return fail(QStringLiteral("the Proxy group's card is not in view"));
    }
    return true;
}

bool WindowRun::openGroup(const QString& member) {
    if (!m_host.click(kProxyHeader)) {
        return fail(QStringLiteral("the Proxy group's card is not in view"));
    }
    if (!m_host.waitShown(memberRow(member), kStepTimeoutMs)) {
        return fail(QStringLiteral("no server row ") + memberRow(member));
    }
    return true;
}

bool WindowRun::pick(const QString& member) {
    const QString node = memberRow(member);
    if (!m_host.scrollIntoView(node, kList, -1, kStepTimeoutMs) || !m_host.click(node)) {
        return fail(QStringLiteral("no server row ") + node);
    }
    if (!m_host.waitShown(node + QStringLiteral("-current"), kStepTimeoutMs)) {
        return fail(QStringLiteral("the servers page did not mark ") + member + QStringLiteral(" current"));
    }
    return true;
}

// The page must be gone before the rail is clicked; the `false` turns that wait into one for the
// item to disappear.
bool WindowRun::closeServersPage() {
    if (!m_host.click(QStringLiteral("serversBack")) ||
        !m_host.waitShown(QStringLiteral("serversScreen"), kStepTimeoutMs, false) ||
        !m_host.click(QStringLiteral("rail-nav-home")) || !m_host.waitShown(QStringLiteral("home-power-button"), kStepTimeoutMs)) {
        return fail(QStringLiteral("the servers page did not close back to home"));
    }
    return true;
}

// Folds the part's figures into m_partsWorst before the mark starts the next part, so that
// readStall can still answer for the whole step.
void WindowRun::part(const char* name) {
    if (!m_parts) {
        return;
    }
    const auto seen = readProbe();
    if (seen) {
        std::printf("    part \"%s\": longest stall %.1f ms; longest busy stretch %.1f ms\n", name, seen->lateMs,
                    seen->busyMs);
        std::fflush(stdout);
        m_partsWorst.lateMs = std::max(m_partsWorst.lateMs, seen->lateMs);
        m_partsWorst.busyMs = std::max(m_partsWorst.busyMs, seen->busyMs);
    }
    markStall();
}

// Leaves m_partsWorst alone, because part() calls this right after updating it. For measured runs
// only: SIGUSR1 and SIGUSR2 by default end a process that does not handle them.
void WindowRun::markStall() {
    ::kill(static_cast<pid_t>(pid()), SIGUSR1);
    // The mark is taken by the child's loop: a ping after it has been read.
    m_host.answersPing();
}

std::optional<StallMonitor::Worst> WindowRun::readStall() {
    auto seen = readProbe();
    if (seen) {
        // The parts read so far were measured afresh each: the step's figure is the worst of all.
        seen->lateMs = std::max(seen->lateMs, m_partsWorst.lateMs);
        // With parts of 12 ms and 30 ms and a last reading of 8 ms, the step reports 30 ms. The
        // two figures are compared separately, so they may stem from different parts.
        seen->busyMs = std::max(seen->busyMs, m_partsWorst.busyMs);
    }
    // Cleared even when the probe gave no answer, so the next step does not inherit this one's
    // parts.
    m_partsWorst = {};
    return seen;
}

// An empty answer becomes nullopt, which keeps "no figure" apart from a measured 0 ms.
std::optional<StallMonitor::Worst> WindowRun::readProbe() {
    ::kill(static_cast<pid_t>(pid()), SIGUSR2);
    const QJsonObject line = m_host.waitForType(QStringLiteral("stall"));
    if (line.isEmpty()) {
        return std::nullopt;
    }
    return StallMonitor::Worst{line.value(QStringLiteral("lateMs")).toDouble(), line.value(QStringLiteral("busyMs")).toDouble()};
}

} // namespace tarvel::bench
