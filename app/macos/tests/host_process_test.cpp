// The real host `Tarvel` run as a child with a stub App (or the real one) in its bundle.

#include "host_run.h"
#include "platform/host_registry.h"
#include "plugins/deep_link_plugin.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <elf.h>

namespace tarvel::host::test {
namespace {

// Runs the host as a separate process and judges it by its JSON replies, its standard error, its
// exit status and the files it leaves. The stub library in the bundle takes commands that act on
// the window or call a plug-in's channel, and with TARVEL_STUB_FORWARD set it also starts the real
// App. A test first waits for "entry" or "forwarded", and only then sends commands. One test
// starts no process and reads the host's executable instead.
const QString kStubApp = QStringLiteral(TARVEL_STUB_APP);

// The channel has to be listened to first. Callers take an empty object to mean that no such event
// came.
QJsonObject eventOf(HostRun& run, const QString& channel, const QString& event) {
    return run.waitFor([&](const QJsonObject& o) {
        return o.value("type") == "event" && o.value("channel") == channel && o.value("event") == event;
    });
}

TEST(HostStartup, TheStubAppSeesTheNinePlugInsInOrderAndTheInterfaceFilesFrame) {
    HostRun run(kStubApp);
    run.start();
    const QJsonObject entry = run.waitForType("entry");
    // Arrays compare element by element, so a changed order fails just as a missing plug-in does.
    EXPECT_EQ(entry.value("plugins").toArray(),
              (QJsonArray{"DeepLinkPlugin", "MouseCursorPlugin", "SecureStoragePlugin", "LocalNotificationsPlugin",
                          "QrScannerPlugin", "DisplayPlugin", "TrayPlugin", "UrlOpenerPlugin", "WindowManagerPlugin"}));
    EXPECT_EQ(entry.value("frame").toArray(), (QJsonArray{335, 390, 800, 600}));
    EXPECT_TRUE(entry.value("visible").toBool());
    EXPECT_TRUE(entry.value("engine").toBool());
    // The services this host lacks say so instead of pretending.
    for (const char* channel : {kSecureStorageChannel, kQrScannerChannel}) {
        // Both channels get the same method name, because the refusal and its code are checked
        // here, not a scan.
        const QJsonObject reply = run.invoke(channel, "scan");
        EXPECT_FALSE(reply.value("ok").toBool()) << channel;
        EXPECT_EQ(reply.value("error").toString(), kUnavailableCode) << channel;
    }
}

TEST(HostStartup, TheRealAppSetsTheWindowTo1000By600AtLeast760By600) {
    HostRun run(kStubApp);
    QProcessEnvironment env;
    env.insert("TARVEL_STUB_FORWARD", QStringLiteral(TARVEL_REAL_APP));
    run.start(env);
    // A real App that did not start fails here, before the long polling below.
    ASSERT_EQ(run.waitForType("forwarded").value("status").toInt(), 0);
    // Declared outside the loop, so that when the attempts run out the expectations below report
    // the last size seen.
    QJsonObject geometry;
    // App sizes the window once its start-up has reached the window set-up.
    for (int attempt = 0; attempt < 900; ++attempt) {
        run.send({{"cmd", "geometry"}});
        geometry = run.waitForType("geometry");
        const QJsonArray frame = geometry.value("frame").toArray();
        // The size of the array is checked before it is indexed, so a reply without a full frame
        // only costs another attempt.
        if (frame.size() == 4 && frame[2].toInt() == 1000 && frame[3].toInt() == 600) {
            break;
        }
        // With 900 attempts the pauses alone allow 90 seconds, and the time for the replies comes
        // on top.
        QThread::msleep(100);
    }
    const QJsonArray frame = geometry.value("frame").toArray();
    ASSERT_EQ(frame.size(), 4);
    EXPECT_EQ(frame[2].toInt(), 1000);
    EXPECT_EQ(frame[3].toInt(), 600);
    // The minimum height equals the starting height, so from 1000 by 600 the window can shrink in
    // width only, down to 760.
    EXPECT_EQ(geometry.value("minimum").toArray(), (QJsonArray{760, 600}));
    EXPECT_TRUE(geometry.value("visible").toBool());
}

// The real App ended through its window: the whole teardown runs and nothing is left behind.
TEST(HostLifecycle, TheRealAppClosedThroughItsWindowEndsWithStatusZero) {
    HostRun run(kStubApp);
    QProcessEnvironment env;
    env.insert("TARVEL_STUB_FORWARD", QStringLiteral(TARVEL_REAL_APP));
    run.start(env);
    ASSERT_EQ(run.waitForType("forwarded").value("status").toInt(), 0);
    for (int attempt = 0; attempt < 900; ++attempt) {
        run.send({{"cmd", "geometry"}});
        const QJsonArray frame = run.waitForType("geometry").value("frame").toArray();
        // The width tells the two stages apart: the interface files give 800, App sets 1000. The
        // close below is thus meant for a window App has already set up.
        if (frame.size() == 4 && frame[2].toInt() == 1000) {
            break;
        }
        QThread::msleep(100);
    }
    run.send({{"cmd", "window"}, {"op", "close"}});
    ASSERT_TRUE(run.waitForExit());
    // Checked beside the exit code, since the code means nothing after a crash.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.standardError().toStdString();
}

// The stub drives the real window as a user would: the welcome field found, typed into and read
// back, the window grabbed and scaled, the loop's stall measured; offscreen there is no tray.
TEST(HostDriver, TheRealWindowIsFoundTypedIntoGrabbedAndMeasured) {
    HostRun run(kStubApp);
    QProcessEnvironment env;
    env.insert("TARVEL_STUB_FORWARD", QStringLiteral(TARVEL_REAL_APP));
    run.start(env);
    ASSERT_EQ(run.waitForType("forwarded").value("status").toInt(), 0);
    // The finds below do not wait, so the welcome page has to be up before them.
    ASSERT_TRUE(run.waitShown("wizard-sub-field"));
    const QJsonObject heading = run.find("welcome-heading");
    EXPECT_TRUE(heading.value("visible").toBool());
    EXPECT_EQ(heading.value("text").toString(), "Welcome");
    EXPECT_EQ(heading.value("geometry").toArray().size(), 4);
    // An unknown name gives an answer that says so, and a click on it returns false.
    EXPECT_FALSE(run.find("no-such-item").value("found").toBool());
    EXPECT_FALSE(run.click("no-such-item"));

    // The address is only typed and read back; Continue is not clicked in this test.
    ASSERT_TRUE(run.type("wizard-sub-field", "http://127.0.0.1:1/a"));
    EXPECT_TRUE(run.waitProperty("wizard-sub-field", "text", "http://127.0.0.1:1/a"));
    EXPECT_EQ(run.property("wizard-sub-continue", "mode").toString(), "continue");
    QJsonValue last;
    // This wait is meant to run out, hence the short 200 ms. The last argument receives the value
    // seen last, which lets a failed wait be explained.
    EXPECT_FALSE(run.waitProperty("wizard-sub-field", "text", "never", 200, &last));
    EXPECT_EQ(last.toString(), "http://127.0.0.1:1/a");

    const QString png = run.path("welcome.png");
    ASSERT_TRUE(run.grab(png, 480));
    const QImage image(png);
    EXPECT_EQ(image.width(), 480);
    // Scaled in proportion to a width of 480, a window of 1000 by 600 comes out 288 high, so 200
    // leaves some room.
    EXPECT_GT(image.height(), 200);

    run.stallStart();
    QThread::msleep(100);
    // The loop's worst lateness over the span: an idle loop answers at once.
    const double longest = run.stallStopLongestMs();
    EXPECT_GE(longest, 0.0);
    // The bounds ask for a plausible measurement, not for a fast loop; a busy machine must not
    // fail the test.
    EXPECT_LT(longest, 60000.0);
    EXPECT_TRUE(run.trayMenu().isEmpty());

    run.send({{"cmd", "window"}, {"op", "close"}});
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitCode(), 0) << run.standardError().toStdString();
}

// How the window's end ends (or does not end) the process.
TEST(HostLifecycle, ClosingTheOnlyWindowEndsWithStatusZero) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    run.send({{"cmd", "window"}, {"op", "close"}});
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.standardError().toStdString();
}

TEST(HostLifecycle, AHiddenWindowKeepsTheProcessAndDestroyingItEndsIt) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    run.send({{"cmd", "window"}, {"op", "hide"}});
    // The hide is confirmed before the ping, so the ping is answered by a process whose window is
    // already hidden.
    run.waitForType("done");
    EXPECT_TRUE(run.answersPing());
    // The tray's Quit: close prevention off, then the window destroyed.
    EXPECT_TRUE(run.invoke(kWindowManagerChannel, "setPreventClose", QJsonObject{{"isPreventClose", true}}).value("ok").toBool());
    // Close prevention is on at this point, so the exit shows that destroying the window ends the
    // process even where a close would only raise an event.
    run.invoke(kWindowManagerChannel, "destroy");
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.standardError().toStdString();
}

TEST(HostLifecycle, ClosePreventionTurnsACloseIntoAnEvent) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    run.send({{"cmd", "listen"}, {"channel", kWindowManagerChannel}});
    // Listening is confirmed before the close is sent, so the event cannot come before there is a
    // listener for it.
    run.waitForType("listening");
    run.invoke(kWindowManagerChannel, "setPreventClose", QJsonObject{{"isPreventClose", true}});
    EXPECT_EQ(run.invoke(kWindowManagerChannel, "isPreventClose").value("value"), true);
    run.send({{"cmd", "window"}, {"op", "close"}});
    // The close has to do three things: raise the event, leave the process answering and leave the
    // window visible.
    EXPECT_FALSE(eventOf(run, kWindowManagerChannel, "close").isEmpty());
    EXPECT_TRUE(run.answersPing());
    run.send({{"cmd", "geometry"}});
    EXPECT_TRUE(run.waitForType("geometry").value("visible").toBool());
    // With prevention off again the same close ends the process.
    run.invoke(kWindowManagerChannel, "setPreventClose", QJsonObject{{"isPreventClose", false}});
    run.send({{"cmd", "window"}, {"op", "close"}});
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(HostFailures, AMissingLibraryOrEntryIsReportedWithANonZeroStatus) {
    struct Case {
        const char* name;
        QString library; // empty: none in the bundle
        // Looked for as a part of standard error, so the host may print more around it.
        const char* message;
    };
    QTemporaryDir scratch;
    // This file exists but is plain text, which separates a library that cannot be loaded from one
    // that is missing.
    const QString notALibrary = scratch.filePath("App");
    {
        // The inner scope closes the file, which writes the buffered text out before the host
        // tries to load it.
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    const Case cases[] = {
        {"missing", QString(), "missing"},
        {"not loadable", notALibrary, "could not be loaded"},
        {"no entry", QStringLiteral(TARVEL_STUB_NO_ENTRY), "no entry tarvel_app_main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostRun run(c.library);
        run.start();
        ASSERT_TRUE(run.waitForExit());
        EXPECT_NE(run.exitCode(), 0);
        // The exit code only has to differ from zero; the message is what tells the three failures
        // apart.
        EXPECT_TRUE(run.standardError().contains(QString::fromLatin1(c.message))) << run.standardError().toStdString();
    }
}

/// The names of the libraries an ELF executable asks the loader for.
QStringList neededLibraries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file gives an empty list, which the caller's check for libQt6Core turns
        // into a failure.
        return {};
    }
    const QByteArray image = file.readAll();
    // The ELF structures are laid straight over the bytes, so the path must name a complete 64-bit
    // ELF file in this machine's byte order. Offsets in it count from the start of the file.
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.constData());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.constData() + header->e_shoff);
    QStringList needed;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC) {
            continue;
        }
        // For a dynamic section sh_link is the index of the string table that its name offsets
        // refer to.
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.constData() + sections[i].sh_offset);
        // Both limits are needed: DT_NULL ends the list, often with spare entries after it, and
        // the section's size bounds the walk. At 16 bytes an entry, a section of 512 bytes holds
        // at most 32.
        for (size_t j = 0; j < sections[i].sh_size / sizeof(Elf64_Dyn) && entries[j].d_tag != DT_NULL; ++j) {
            if (entries[j].d_tag == DT_NEEDED) {
                // The entry holds an offset into the string table, not the name. With the table at
                // 1000 and an offset of 24, the name starts at byte 1024 and runs to its zero
                // byte.
                needed << QString::fromLatin1(image.constData() + strings.sh_offset + entries[j].d_un.d_val);
            }
        }
    }
    return needed;
}

TEST(HostFailures, TheHostsDynamicSectionNamesNoApp) {
    const QStringList needed = neededLibraries(QStringLiteral(TARVEL_HOST_EXE));
    // An empty list would let the loop below pass without checking anything, so a library the host
    // is sure to need must be found first.
    ASSERT_TRUE(std::any_of(needed.begin(), needed.end(), [](const QString& n) { return n.startsWith("libQt6Core"); }))
        << "the section was not read";
    for (const QString& library : needed) {
        // App has to be loaded at run time. Were it a needed library, the system's loader would
        // stop the process before the host could report a missing one. The capital A matters: a
        // name with "app" in small letters does not count.
        EXPECT_FALSE(library.contains("App", Qt::CaseSensitive)) << library.toStdString();
    }
}

TEST(HostPlugins, WindowManagementReportsMaximiseAndUnmaximise) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    run.send({{"cmd", "listen"}, {"channel", kWindowManagerChannel}});
    // Wait for the listener before the first change, or its event could be missed.
    run.waitForType("listening");
    run.invoke(kWindowManagerChannel, "maximize");
    EXPECT_FALSE(eventOf(run, kWindowManagerChannel, "maximize").isEmpty());
    // The state is asked for after the event, so the two have to agree.
    EXPECT_EQ(run.invoke(kWindowManagerChannel, "isMaximized").value("value"), true);
    run.invoke(kWindowManagerChannel, "unmaximize");
    EXPECT_FALSE(eventOf(run, kWindowManagerChannel, "unmaximize").isEmpty());
    EXPECT_EQ(run.invoke(kWindowManagerChannel, "isMaximized").value("value"), false);
    // Maximised by the system rather than through the service: the same event.
    run.send({{"cmd", "window"}, {"op", "showMaximized"}});
    // The window was unmaximised just before, so this is a real change of state and not a repeat.
    EXPECT_FALSE(eventOf(run, kWindowManagerChannel, "maximize").isEmpty());
}

TEST(HostPlugins, AnImageCursorKeepsItsHotSpot) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    // The hot spot's two numbers differ, so swapped coordinates would show below. The id marks the
    // reply to this command.
    run.send({{"cmd", "createCursor"}, {"id", 900}, {"width", 32}, {"height", 32}, {"hotX", 5}, {"hotY", 7}});
    const QJsonObject created = run.waitFor([](const QJsonObject& o) { return o.value("id").toInt() == 900; });
    ASSERT_TRUE(created.value("ok").toBool());
    // The value returned by the creation is the key that activates the cursor.
    EXPECT_TRUE(run.invoke(kMouseCursorChannel, "activateCursor", QJsonObject{{"key", created.value("value")}})
                    .value("ok").toBool());
    run.send({{"cmd", "cursor"}});
    const QJsonObject cursor = run.waitForType("cursor");
    // Qt reports this shape for a cursor made from an image.
    EXPECT_EQ(cursor.value("shape").toInt(), static_cast<int>(Qt::BitmapCursor));
    EXPECT_EQ(cursor.value("hotX").toInt(), 5);
    EXPECT_EQ(cursor.value("hotY").toInt(), 7);
    EXPECT_EQ(cursor.value("width").toInt(), 32);
    // A key that names no cursor is refused; resetting goes back to the arrow.
    EXPECT_EQ(run.invoke(kMouseCursorChannel, "activateCursor", QJsonObject{{"key", 12345}}).value("error"), kBadArgumentCode);
    run.invoke(kMouseCursorChannel, "resetCursor");
    run.send({{"cmd", "cursor"}});
    EXPECT_EQ(run.waitForType("cursor").value("shape").toInt(), static_cast<int>(Qt::ArrowCursor));
}

// ASSERT macros need a function that returns void, and they leave only this function: after a
// failure here the calling test still goes on.
void writeToLinkSocket(const QString& tempDir, const QByteArray& bytes) {
    QLocalSocket socket;
    // The full path leads to the socket in the child's own temporary folder, not in the test's.
    socket.connectToServer(tempDir + "/" + deepLinkSocketName());
    ASSERT_TRUE(socket.waitForConnected(kChildTimeoutMs)) << socket.errorString().toStdString();
    socket.write(bytes);
    ASSERT_TRUE(socket.waitForBytesWritten(kChildTimeoutMs));
    socket.disconnectFromServer();
    // The disconnect may already be complete, and Qt does not allow waiting for it on an
    // unconnected socket.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kChildTimeoutMs);
    }
}

TEST(HostPlugins, ALinkWrittenToTheSocketReachesApp) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    // Confirms that the socket is open before anything is written to it.
    EXPECT_EQ(run.invoke(kDeepLinksChannel, "isListening").value("value"), true);
    // Before App listens: held for it.
    writeToLinkSocket(run.tempDir(), "tarvel://add?url=https%3A%2F%2Fone.example%2Fsub\n");
    // The host must keep answering while it holds a link that nobody listens for yet.
    EXPECT_TRUE(run.answersPing());
    run.send({{"cmd", "listen"}, {"channel", kDeepLinksChannel}});
    // The link arrives without its line break and with its percent signs as written, not decoded.
    EXPECT_EQ(eventOf(run, kDeepLinksChannel, "link").value("arg").toObject().value("url").toString(),
              "tarvel://add?url=https%3A%2F%2Fone.example%2Fsub");
    // Junk lines are dropped; a last line without a line break still counts.
    writeToLinkSocket(run.tempDir(), "  \nnot a link\ntarvel://add?url=https%3A%2F%2Ftwo.example");
    // This takes any link event, so a junk line let through ahead of the real link would be caught
    // by the comparison.
    EXPECT_EQ(eventOf(run, kDeepLinksChannel, "link").value("arg").toObject().value("url").toString(),
              "tarvel://add?url=https%3A%2F%2Ftwo.example");
}

TEST(HostPlugins, TheOpenerHandsTheUrlToTheSystemsHandler) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    run.send({{"cmd", "recordUrls"}, {"scheme", "https"}});
    // The recorder must be in place before the launch, so that the address goes to it and not to a
    // browser.
    run.waitForType("recording");
    const QJsonObject reply = run.invoke(kUrlOpenerChannel, "launch", QJsonObject{{"url", "https://provider.example/account"}});
    EXPECT_EQ(reply.value("value"), true);
    // The reply above only says that the launch was accepted; this shows that the address reached
    // the handler unchanged.
    EXPECT_EQ(run.waitForType("opened").value("url").toString(), "https://provider.example/account");
    EXPECT_EQ(run.invoke(kUrlOpenerChannel, "launch", QJsonObject{{"url", "no scheme"}}).value("error"), kBadArgumentCode);
}

TEST(HostPlugins, TheTrayStandInRecordsEveryOperation) {
    HostRun run(kStubApp);
    run.start();
    run.waitForType("entry");
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    const QString iconPath = run.path("tray_icon.png");
    // The icon must be a real file, as a path that leads to none is refused below.
    ASSERT_TRUE(icon.save(iconPath));
    EXPECT_TRUE(run.invoke(kTrayChannel, "setIcon", QJsonObject{{"iconPath", iconPath}, {"isTemplate", true}})
                    .value("ok").toBool());
    EXPECT_EQ(run.invoke(kTrayChannel, "setIcon", QJsonObject{{"iconPath", run.path("missing.png")}}).value("error"),
              kBadArgumentCode);
    run.invoke(kTrayChannel, "setToolTip", QJsonObject{{"toolTip", "Tarvel"}});
    const QJsonArray items{
        QJsonObject{{"key", "toggle"}, {"label", "Connect"}, {"type", "normal"}},
        QJsonObject{{"type", "separator"}},
        QJsonObject{{"key", "quit"}, {"label", "Quit"}, {"type", "normal"}},
    };
    run.invoke(kTrayChannel, "setContextMenu", QJsonObject{{"items", items}});
    run.invoke(kTrayChannel, "popUpContextMenu");

    QFile record(run.path("tray.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    QList<QJsonObject> ops;
    // Each line is one JSON object. Splitting after the last line break leaves an empty piece,
    // which is skipped.
    for (const QByteArray& line : record.readAll().split('\n')) {
        if (!line.isEmpty()) {
            ops << QJsonDocument::fromJson(line).object();
        }
    }
    // Five calls were made but four are recorded: the setIcon with the missing file was refused
    // and must leave no line.
    ASSERT_EQ(ops.size(), 4);
    EXPECT_EQ(ops[0], (QJsonObject{{"op", "setIcon"}, {"path", iconPath}, {"isTemplate", true}}));
    EXPECT_EQ(ops[1], (QJsonObject{{"op", "setToolTip"}, {"toolTip", "Tarvel"}}));
    // The whole array is compared, so the order of the items and the separator between them count
    // too.
    EXPECT_EQ(ops[2], (QJsonObject{{"op", "setContextMenu"}, {"items", items}}));
    EXPECT_EQ(ops[3], (QJsonObject{{"op", "popUpContextMenu"}}));
}

} // namespace
} // namespace tarvel::host::test
