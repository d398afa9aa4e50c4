// Staging, installing and removing the daemon on a temporary system root, through the stand-in
// osascript, launchctl and chown. The "core" here is a small script that idles, so these tests
// need no fixed port (the stand-in core on the bootstrap's ports is in the FixedPorts suite).

#include "app_test_support/macos_host_fixture.h"
#include "test_support/files.h"

#include "platform/macos_daemon.h"
#include "test_support/async.h"
#include "vpn_engine/engine_exception.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <zlib.h>

#include <csignal>
#include <functional>

namespace tarvel {
namespace {

// Packs bytes the way the shipped archive is packed. Adding 16 to MAX_WBITS asks zlib for a gzip
// header and trailer instead of its own format. The bound is taken after the initialisation so
// that it covers this wrapper, which lets a single Z_FINISH call complete; the buffer is then cut
// to the bytes really written. Equal input gives equal output, and the test of the staging log
// depends on that when it compares sizes.
QByteArray gzip(const QByteArray& bytes) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(bytes.size()))), '\0');
    // The const_cast only satisfies zlib's older signature; deflate does not write to its input.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QString sha256(const QByteArray& bytes) {
    // Lower-case hexadecimal, the form in which the digests are handed to the daemon.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that is missing or cannot be opened reads as empty, so a comparison with expected
    // content fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using test::writeFile;

/// Whether the process has ended: gone, or a zombie its parent (the stand-in launchd) has not
/// reaped yet.
bool processEnded(qint64 pid) {
    // In the stat line the state letter follows the command name in brackets, as in "123 (sleep) Z
    // 1". This relies on a mounted /proc; without one, no stat file opens and every process would
    // count as ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

// With -v it prints the version line that inspectCore looks for; with other arguments it idles.
// The exec replaces the shell, so the recorded pid is that of the sleeping process itself and
// ending it leaves no child behind.
const QByteArray kFakeCore = "#!/bin/sh\nif [ \"$1\" = \"-v\" ]; then echo 'Mihomo Meta v1.19.31 darwin amd64'; exit 0; fi\nexec sleep 60\n";

/// Answers each GET with the status and body scripted for its path (404 otherwise).
class TinyHttpServer {
public:
    TinyHttpServer() {
        // Port 0 lets the system pick a free port, which base() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in pieces. Nothing is answered until the blank line
                    // that ends the headers is there; a GET has no body to wait for.
                    m_buffer[socket] += socket->readAll();
                    if (!m_buffer[socket].contains("\r\n\r\n")) {
                        return;
                    }
                    // The request line reads "GET /path HTTP/1.1", so the path is the second piece
                    // between spaces.
                    const QByteArray path = m_buffer[socket].split(' ').value(1);
                    // Recorded before the route is looked up, so that requests answered with 404
                    // are listed too.
                    m_paths << QString::fromLatin1(path);
                    const auto it = m_routes.find(path);
                    const int status = it == m_routes.end() ? 404 : 200;
                    const QByteArray body = it == m_routes.end() ? QByteArray() : it->second;
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                                  "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the pending bytes are written, in keeping with the
                    // Connection: close header sent above.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void route(const QByteArray& path, const QByteArray& body) { m_routes[path] = body; }
    [[nodiscard]] const QStringList& paths() const { return m_paths; }

private:
    QTcpServer m_server;
    std::map<QByteArray, QByteArray> m_routes;
    std::map<QTcpSocket*, QByteArray> m_buffer;
    QStringList m_paths;
};

/// Runs real processes; just before the administrator prompt it lets the test act as a process
/// of the user that swaps a staged file.
class SwapBeforePromptRunner final : public ProcessRunner {
public:
    // When empty, the runner simply passes requests on. It is not cleared after use, so it runs
    // before each prompt of this runner.
    std::function<void()> beforePrompt;
    QCoro::Task<ProcessResult> run(ProcessRequest request) override {
        if (request.program.endsWith(QStringLiteral("/osascript")) && beforePrompt) {
            beforePrompt();
        }
        auto task = m_real.run(std::move(request));
        ProcessResult result = co_await task;
        co_return result;
    }

private:
    QProcessRunner m_real;
};

class MacosDaemonInstall : public ::testing::Test {
protected:
    // Every test starts with a valid archive in the bundle and a temporary folder of its own, so
    // leftovers found there come from the test itself.
    MacosDaemonInstall() : host(QStringLiteral(R"(sys root's \ "q")")) {
        temp = host.usePrivateTemp();
        bundle(gzip(kFakeCore));
    }
    // Builds a daemon on the fixture's host that pins the digest of the fake core unless another
    // is given. An empty QString counts as given, since value_or replaces only nullopt; that is
    // how a test gets a daemon with no usable digest. Log lines go to the fixture through this, so
    // the daemon must not outlive it. Daemons from separate calls share the same system root and
    // the same log list.
    MacosDaemon daemon(std::shared_ptr<ProcessRunner> runner = nullptr, std::optional<QString> digest = {}) {
        return MacosDaemon([this](const QString& line) { logs << line; }, host.settings(), std::move(runner),
                           {{QStringLiteral("amd64"), digest.value_or(sha256(kFakeCore))}});
    }
    // Writes under the exact archive name the daemon looks for, taking the place of an earlier
    // one.
    void bundle(const QByteArray& archive) {
        writeFile(host.settings().resourcesDir + QStringLiteral("/mihomo-darwin-amd64-v1.19.31.gz"), archive);
    }
    [[nodiscard]] QStringList stagingLeft() const {
        return QDir(temp).entryList({QStringLiteral("tarvel-core-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Runs a task that is expected to fail and returns the exception for closer checks. Types
    // derived from E match as well. Any other exception passes through, and a task that succeeds
    // raises the runtime_error below, so both end in a failed test.
    template <typename E>
    E failure(QCoro::Task<QString> task) {
        try {
            test::await(std::move(task));
        } catch (const E& e) {
            return e;
        }
        throw std::runtime_error("no failure of the expected type");
    }

    test::MacosHostFixture host;
    QString temp;
    QStringList logs;
};

TEST_F(MacosDaemonInstall, StagesInstallsStartsAndUninstalls) {
    MacosDaemon d = daemon();
    EXPECT_FALSE(d.installed());
    // Outdated is said of an installed daemon only; with nothing installed it is false, not true.
    EXPECT_FALSE(d.outdated());
    EXPECT_EQ(test::await(d.inspectCore()), CoreState::missing);

    const QString staging = test::await(d.stageCore());
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith(QStringLiteral("tarvel-core-")));
    EXPECT_EQ(QFileInfo(staging).absolutePath(), temp);
    // Qt keeps permissions in hexadecimal digits: 0x0070 is the group and 0x0007 everyone else, so
    // this mask must come out empty.
    EXPECT_EQ(QFileInfo(staging).permissions() & 0x0077, 0) << "the staging folder is private";
    EXPECT_EQ(readAll(staging + QStringLiteral("/mihomo-darwin")), kFakeCore);
    // The first size is that of the compressed archive, the second that of the unpacked core.
    EXPECT_EQ(logs, (QStringList{QStringLiteral("using the core shipped in the app bundle (%1 bytes)").arg(gzip(kFakeCore).size()),
                                 QStringLiteral("mihomo core staged and verified (%1 bytes)").arg(kFakeCore.size())}));

    test::await(d.install(staging, QStringLiteral("secret-1")));
    MacosDaemon::wipe(staging);
    EXPECT_EQ(logs.last(), QStringLiteral("installing privileged helper (admin prompt)"));
    EXPECT_TRUE(d.installed());
    EXPECT_FALSE(d.outdated());
    EXPECT_EQ(readAll(d.coreExecutable()), kFakeCore);
    EXPECT_EQ(readAll(d.bootstrapPath()), d.bootstrapConfig(QStringLiteral("secret-1")).toUtf8());
    EXPECT_EQ(readAll(d.plistPath()), d.plistXml().toUtf8());
    // Read as an octal mode, 0x0755 is rwxr-xr-x. The mask leaves out the separate owner digit,
    // 0x7000, which Qt reports as well.
    EXPECT_EQ(QFileInfo(d.coreExecutable()).permissions() & 0x0777, 0x0755);
    // The bootstrap file contains the controller's secret, so unlike the other two it gives group
    // and others nothing.
    EXPECT_EQ(QFileInfo(d.bootstrapPath()).permissions() & 0x0777, 0x0600);
    EXPECT_EQ(QFileInfo(d.plistPath()).permissions() & 0x0777, 0x0644);
    EXPECT_EQ(QFileInfo(d.systemDir()).permissions() & 0x0777, 0x0755);
    EXPECT_EQ(QFileInfo(d.coreDir()).permissions() & 0x0777, 0x0755);
    const Json owners = host.owners();
    for (const QString& path : {d.systemDir(), d.coreDir(), d.coreExecutable(), d.bootstrapPath(), d.plistPath()}) {
        EXPECT_EQ(owners.value(path.toStdString(), std::string()), "root:wheel") << path.toStdString();
    }
    // One prompt, holding exactly the line built from the commands.
    const QList<test::ToolCall> prompts = host.calls(QStringLiteral("osascript"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].argv.value(0), QStringLiteral("-e"));
    EXPECT_TRUE(prompts[0].argv.value(1).startsWith(QStringLiteral("do shell script \"rm -rf '")));
    // The elevated line must clear up its intermediate folder itself once everything is in place.
    EXPECT_FALSE(QFileInfo::exists(d.incomingDir()));
    EXPECT_EQ(prompts[0].exit, 0);

    // Jobs are keyed as launchd names them, by domain and label, here in the system domain.
    const Json job = host.jobs()["system/" + host.settings().helperLabel.toStdString()];
    const qint64 pid = job.value("pid", qint64(0));
    // A missing pid reads as 0. The test stops here in that case, since the checks below would
    // otherwise look at a meaningless process.
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processEnded(pid));
    EXPECT_EQ(test::await(d.inspectCore()), CoreState::pinned);

    // A second install starts from an empty folder and replaces the running job.
    const QString again = test::await(d.stageCore());
    test::await(d.install(again, QStringLiteral("secret-2")));
    MacosDaemon::wipe(again);
    // The old process may end a moment after the install returns, so this is polled.
    EXPECT_TRUE(test::spinUntil([&] { return processEnded(pid); }));
    EXPECT_EQ(readAll(d.bootstrapPath()), d.bootstrapConfig(QStringLiteral("secret-2")).toUtf8());
    const qint64 pid2 = host.jobs()["system/" + host.settings().helperLabel.toStdString()].value("pid", qint64(0));
    ASSERT_GT(pid2, 0);

    test::await(d.uninstall());
    EXPECT_TRUE(test::spinUntil([&] { return processEnded(pid2); }));
    EXPECT_TRUE(host.jobs().empty());
    EXPECT_FALSE(d.installed());
    EXPECT_FALSE(QFileInfo::exists(d.systemDir()));
    EXPECT_TRUE(stagingLeft().isEmpty());
}

TEST_F(MacosDaemonInstall, AFileSwappedInTheStagingFolderIsNeverStarted) {
    const QString label = host.settings().helperLabel;
    // A daemon already runs: a refused install must leave it running, with its files.
    MacosDaemon first = daemon();
    const QString good = test::await(first.stageCore());
    test::await(first.install(good, QStringLiteral("secret-0")));
    MacosDaemon::wipe(good);
    const std::string job = "system/" + label.toStdString();
    const qint64 running = host.jobs()[job].value("pid", qint64(0));
    ASSERT_GT(running, 0);
    // The installed bytes are kept so that each refused install can be shown to have changed
    // nothing.
    const QByteArray installedBootstrap = readAll(first.bootstrapPath());
    const QByteArray installedPlist = readAll(first.plistPath());
    // One swap for each file that goes from staging into the system folder: the core, its
    // configuration and the job description. The false core is a script that would start, so the
    // refusal has to come from comparing contents and not from a failed launch.
    const std::pair<QString, QByteArray> swaps[] = {
        {QStringLiteral("mihomo-darwin"), QByteArray("#!/bin/sh\nexec sleep 61\n")},
        {QStringLiteral("bootstrap.yaml"), QByteArray(R"({"external-controller":"0.0.0.0:9188"})")},
        {label + QStringLiteral(".plist"), QByteArray("<plist><dict><key>Label</key><string>x</string></dict></plist>")},
    };
    for (const auto& [name, bytes] : swaps) {
        // A new runner for each round, because its hook is tied to that round's staging folder.
        auto runner = std::make_shared<SwapBeforePromptRunner>();
        MacosDaemon d = daemon(runner);
        const QString staging = test::await(d.stageCore());
        // The swap has to wait for the prompt. The bootstrap file depends on the secret passed to
        // install, so a swap made straight after staging would come before the genuine file is
        // written.
        runner->beforePrompt = [&, path = staging + QLatin1Char('/') + name, content = bytes] { writeFile(path, content); };
        try {
            test::await(d.install(staging, QStringLiteral("secret")));
            ADD_FAILURE() << "installed with a swapped " << name.toStdString();
        } catch (const EngineRestException& e) {
            // A failed content check ends the elevated line with exit status 1, which is reported
            // under the same code as a refused prompt. The log line checked below is what tells
            // the two apart.
            EXPECT_EQ(e.code(), QStringLiteral("tun_privilege_denied"));
            // Despite its name, this carries the exit status of the prompt here and no HTTP
            // answer.
            EXPECT_EQ(e.httpStatus(), 1);
        }
        MacosDaemon::wipe(staging);
        // The same pid shows that the running job was not even restarted: the comparison must come
        // before anything of the old installation is stopped or deleted.
        EXPECT_EQ(host.jobs()[job].value("pid", qint64(0)), running) << name.toStdString();
        EXPECT_FALSE(processEnded(running)) << name.toStdString();
        EXPECT_TRUE(d.installed()) << name.toStdString();
        EXPECT_EQ(readAll(d.coreExecutable()), kFakeCore) << name.toStdString();
        EXPECT_EQ(readAll(d.bootstrapPath()), installedBootstrap) << name.toStdString();
        EXPECT_EQ(readAll(d.plistPath()), installedPlist) << name.toStdString();
        EXPECT_TRUE(logs.last().startsWith(QStringLiteral("helper install failed: "))) << logs.last().toStdString();
        EXPECT_TRUE(logs.last().contains(QStringLiteral("did NOT match"))) << logs.last().toStdString();
    }
}

TEST_F(MacosDaemonInstall, APathTheInstallLineCannotCarryIsRefusedBeforeThePrompt) {
    MacosDaemon good = daemon();
    // Staged once with unchanged settings and used for all cases, so that the path is the sole
    // reason left for a refusal.
    const QString staging = test::await(good.stageCore());
    // Each case puts a line break into a different setting that ends up in a path: the system
    // root, the application id and the helper label. Both a line feed and a carriage return are
    // covered.
    const struct {
        const char* name;
        std::function<void(MacosPlatformSettings&)> change;
    } cases[] = {
        {"a line feed in the data folder", [](MacosPlatformSettings& s) { s.systemRoot += QStringLiteral("/data\nfolder"); }},
        {"a carriage return in the application id",
         [](MacosPlatformSettings& s) { s.applicationId += QStringLiteral("\r"); }},
        {"a line feed in the helper label", [](MacosPlatformSettings& s) { s.helperLabel += QStringLiteral("\nx"); }},
    };
    for (const auto& c : cases) {
        // A copy is changed, so the host and the other cases keep their valid settings.
        MacosPlatformSettings settings = host.settings();
        c.change(settings);
        logs.clear();
        MacosDaemon d([this](const QString& line) { logs << line; }, settings, nullptr,
                      {{QStringLiteral("amd64"), sha256(kFakeCore)}});
        ASSERT_TRUE(d.uncarriablePath().has_value()) << c.name;
        try {
            test::await(d.install(staging, QStringLiteral("secret")));
            ADD_FAILURE() << "installed with " << c.name;
        } catch (const EngineRestException&) {
            // This type is what a prompt that ran and failed produces, as in the test above. A
            // refusal made beforehand has to be the plain engine exception handled next.
            ADD_FAILURE() << c.name << " reached the prompt";
        } catch (const EngineException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("install_path_unsupported")) << c.name;
        }
        // Just the refusal is logged; the line announcing the administrator prompt must not
        // appear.
        ASSERT_EQ(logs.size(), 1) << c.name;
        EXPECT_TRUE(logs[0].startsWith(QStringLiteral("helper install refused: the path "))) << c.name;
        EXPECT_TRUE(host.calls(QStringLiteral("osascript")).isEmpty()) << c.name;
        EXPECT_FALSE(d.installed()) << c.name;
    }
    EXPECT_FALSE(good.uncarriablePath().has_value());
    MacosDaemon::wipe(staging);
}

TEST_F(MacosDaemonInstall, ACancelledPromptIsPrivilegeDenied) {
    MacosDaemon d = daemon();
    const QString staging = test::await(d.stageCore());
    host.setKnobs({{"osascript", "cancel"}});
    // The uninstall is tried although the cancelled install left nothing in place: it asks for the
    // administrator all the same and fails in the same way.
    for (const bool install : {true, false}) {
        try {
            if (install) {
                test::await(d.install(staging, QStringLiteral("secret")));
            } else {
                test::await(d.uninstall());
            }
            ADD_FAILURE() << "the prompt went through";
        } catch (const EngineRestException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("tun_privilege_denied"));
            EXPECT_EQ(e.httpStatus(), 1);
            EXPECT_EQ(e.toString(), QStringLiteral("EngineException(tun_privilege_denied, http:1)"));
        }
        const QString action = install ? QStringLiteral("install") : QStringLiteral("uninstall");
        // The action is part of the message, so the log tells which of the two was refused,
        // followed by the tool's own error text.
        EXPECT_TRUE(logs.last().startsWith(QStringLiteral("helper ") + action + QStringLiteral(" failed: "))) << logs.last().toStdString();
        EXPECT_TRUE(logs.last().endsWith(QStringLiteral("execution error: User canceled. (-128)"))) << logs.last().toStdString();
    }
    MacosDaemon::wipe(staging);
    EXPECT_FALSE(d.installed());
    // No launchctl call at all shows that no part of the elevated line ran.
    EXPECT_TRUE(host.calls(QStringLiteral("launchctl")).isEmpty());
}

TEST_F(MacosDaemonInstall, StagingFailuresLeaveNothingBehind) {
    TinyHttpServer server;
    // Downloads are sent to the local server. This must be set before the daemons below are built,
    // since they are constructed from these settings.
    host.settings().releaseDownloadBase = server.base() + QStringLiteral("/MetaCubeX/mihomo/releases/download");
    const QString address = host.settings().releaseDownloadBase + QStringLiteral("/v1.19.31/mihomo-darwin-amd64-v1.19.31.gz");
    const QString archive = host.settings().resourcesDir + QStringLiteral("/mihomo-darwin-amd64-v1.19.31.gz");

    // A valid gzip of other bytes fails the digest.
    bundle(gzip("#!/bin/sh\necho other\n"));
    EXPECT_EQ(failure<EngineException>(daemon().stageCore()).code(), QStringLiteral("core_integrity_failed"));
    // No digest pinned: nothing verifies.
    bundle(gzip(kFakeCore));
    EXPECT_EQ(failure<EngineException>(daemon(nullptr, QString()).stageCore()).code(), QStringLiteral("core_integrity_failed"));
    // An archive that does not decompress is no engine failure (the engine reports it as not found).
    for (const QByteArray& broken : {QByteArray("not gzip at all"), gzip(kFakeCore).left(20)}) {
        bundle(broken);
        // Passing means that failure() returned the expected archive error; another exception, or
        // a staging that succeeds, would throw out of it.
        EXPECT_NO_THROW(failure<CoreArchiveError>(daemon().stageCore()));
    }
    // No archive in the bundle: downloaded, and a 404 is "core_not_found" with its status.
    QFile::remove(archive);
    logs.clear();
    // With no archive in the bundle there is no warning: the log holds the download line alone,
    // and the path seen by the server proves which address was requested.
    const EngineRestException notFound = failure<EngineRestException>(daemon().stageCore());
    EXPECT_EQ(notFound.code(), QStringLiteral("core_not_found"));
    EXPECT_EQ(notFound.httpStatus(), 404);
    EXPECT_EQ(logs, QStringList{QStringLiteral("downloading mihomo core: ") + address});
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/MetaCubeX/mihomo/releases/download/v1.19.31/mihomo-darwin-amd64-v1.19.31.gz")});
    // No test code wiped these folders, so stageCore has to remove its own folder whichever way it
    // fails.
    EXPECT_TRUE(stagingLeft().isEmpty());

    // An archive in the bundle that cannot be read is downloaded instead, and checked the same way.
    QDir().mkpath(archive);
    // A folder now stands at the archive's path. It exists but cannot be opened as a file, which
    // leads to the warning, unlike an archive that is simply absent.
    server.route("/MetaCubeX/mihomo/releases/download/v1.19.31/mihomo-darwin-amd64-v1.19.31.gz", gzip(kFakeCore));
    logs.clear();
    const QString staging = test::await(daemon().stageCore());
    EXPECT_EQ(readAll(staging + QStringLiteral("/mihomo-darwin")), kFakeCore);
    // The warning, the download and the final line about the verified core.
    ASSERT_EQ(logs.size(), 3);
    EXPECT_TRUE(logs[0].startsWith(QStringLiteral("WARNING: the bundled core could not be read (")));
    EXPECT_TRUE(logs[0].endsWith(QStringLiteral(") — downloading")));
    EXPECT_EQ(logs[1], QStringLiteral("downloading mihomo core: ") + address);
    MacosDaemon::wipe(staging);
    // This download unpacks without error, so the digest is what must stop it: the network path
    // gets the same check as the bundle.
    server.route("/MetaCubeX/mihomo/releases/download/v1.19.31/mihomo-darwin-amd64-v1.19.31.gz", gzip("tampered"));
    EXPECT_EQ(failure<EngineException>(daemon().stageCore()).code(), QStringLiteral("core_integrity_failed"));
    EXPECT_TRUE(stagingLeft().isEmpty());
}

TEST_F(MacosDaemonInstall, CoreStateOfTheInstalledExecutable) {
    MacosDaemon d = daemon();
    // The execute permission is set separately, because a core without it would fail for that
    // reason and hide the one being tested.
    const auto installCore = [&](const QByteArray& script) {
        writeFile(d.coreExecutable(), script);
        QFile::setPermissions(d.coreExecutable(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    // The version is readable but not the expected one, which makes the core stale rather than
    // unusable.
    installCore("#!/bin/sh\necho 'Mihomo Meta v1.18.9'\n");
    EXPECT_EQ(test::await(d.inspectCore()), CoreState::stale);
    // A version on the error stream counts too. The script is not the core whose digest is pinned,
    // yet the result is pinned, so this state rests on the version reported and not on the file's
    // bytes.
    installCore("#!/bin/sh\necho 'v1.19.31' >&2\n");
    EXPECT_EQ(test::await(d.inspectCore()), CoreState::pinned);
    // The right version does not help when the program exits with an error: the exit status
    // outweighs the text.
    installCore("#!/bin/sh\necho 'Mihomo Meta v1.19.31'\nexit 3\n");
    EXPECT_EQ(test::await(d.inspectCore()), CoreState::unusable);
    // Executable by permission but not by content; the failed run has to become a state and not an
    // exception.
    installCore("not an executable format");
    EXPECT_EQ(test::await(d.inspectCore()), CoreState::unusable);
    // One that never ends is given up on.
    installCore("#!/bin/sh\nexec sleep 5\n");
    // The script sleeps for 5 seconds against a limit of 300 milliseconds, so the time limit
    // decides and the test stays short.
    MacosDaemon slow([](const QString&) {}, host.settings(), nullptr, {}, std::chrono::milliseconds(300));
    EXPECT_EQ(test::await(slow.inspectCore()), CoreState::unusable);
}

TEST_F(MacosDaemonInstall, LegacyUserFolderIsRemoved) {
    MacosDaemon d = daemon();
    // With no legacy folder the cleanup is silent, so an ordinary start adds no log line.
    test::await(d.cleanupLegacyUserTree());
    EXPECT_TRUE(logs.isEmpty());

    const QString legacy = d.legacyUserCoreDir();
    writeFile(legacy + QStringLiteral("/mihomo-darwin"), "x");
    // A file in a subfolder makes sure that the whole tree is removed and not just the top level.
    writeFile(legacy + QStringLiteral("/sub/cache.db"), "x");
    // A read-only file is no obstacle: its folder decides.
    writeFile(legacy + QStringLiteral("/sub/read-only.log"), "x");
    QFile::setPermissions(legacy + QStringLiteral("/sub/read-only.log"), QFileDevice::ReadOwner);
    test::await(d.cleanupLegacyUserTree());
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(logs, QStringList{QStringLiteral("removed the legacy user-owned core dir")});
}

TEST_F(MacosDaemonInstall, LegacyFolderKeepsFilesTheUserCannotDelete) {
    MacosDaemon d = daemon();
    const QString legacy = d.legacyUserCoreDir();
    // Files the user cannot delete (root-owned there; immutable here) stay, the five named go.
    const QStringList named = {QStringLiteral("mihomo-darwin"), QStringLiteral("bootstrap.yaml"), QStringLiteral("session.yaml"),
                               QStringLiteral("config.yaml"), host.settings().helperLabel + QStringLiteral(".plist")};
    for (const QString& name : named) {
        writeFile(legacy + QLatin1Char('/') + name, "x");
    }
    const QString stuck = legacy + QStringLiteral("/root-owned.log");
    writeFile(stuck, "x");
    // What the user could delete but was not named stays too: the folder is not half emptied.
    const QString notes = legacy + QStringLiteral("/sub/notes.txt");
    writeFile(notes, "x");
    QProcess chattr;
    // Error output is merged in so that the skip message can quote the reason chattr gave.
    chattr.setProcessChannelMode(QProcess::MergedChannels);
    chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck});
    // The wait returns false for a program that could not start as well as for one that takes over
    // 30 seconds; a crash and a non-zero exit are checked apart from that.
    if (!chattr.waitForFinished(30000) || chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0) {
        // A kernel feature, not something scripts/deps.sh can install: root and a file system with
        // the immutable attribute.
        GTEST_SKIP() << "the immutable file attribute is not available here (chattr +i: "
                     << (chattr.error() == QProcess::FailedToStart ? std::string("not found")
                                                                    : chattr.readAll().trimmed().toStdString())
                     << ")";
    }
    test::await(d.cleanupLegacyUserTree());
    // The attribute is taken off before the checks, because otherwise the temporary root could not
    // be deleted at the end.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), stuck});
    EXPECT_TRUE(QFileInfo::exists(stuck));
    EXPECT_TRUE(QFileInfo::exists(notes));
    for (const QString& name : named) {
        EXPECT_FALSE(QFileInfo::exists(legacy + QLatin1Char('/') + name)) << name.toStdString();
    }
    // A partial cleanup has its own message, so the log does not claim that the folder is gone.
    EXPECT_EQ(logs, QStringList{QStringLiteral("legacy core dir cleared of executables and configs; root-owned leftovers remain")});
}

} // namespace
} // namespace tarvel
