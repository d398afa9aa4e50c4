/*
 * Checks how installed applications are listed and how a PNG icon is taken out of an application
 * bundle. The helpers build bundle folders, ICNS containers and a binary property list by hand,
 * and most tests lay these out in a temporary directory for the readers to scan. Fake PNG data
 * carries its nominal size as text, so a result shows which icon entry was picked. The later tests
 * look at timing: file reads must leave the event loop running, and requests that overlap must
 * share one read. Coroutines are driven with test::await, while spinUntil serves where several
 * tasks are pending.
 */
#include "platform/app_icons.h"
#include "platform/installed_apps.h"

#include "test_support/async.h"
#include "test_support/files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace tarvel;
using namespace std::chrono_literals;

namespace {

using test::writeFile;

// Creates the missing parent folders too, so one call lays out a nested path. No Info.plist is
// written, so the labels expected by the scan test can only come from the folder names.
void makeBundle(const QString& path) {
    QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
}

// Keeps the reader's order, so comparing against a literal list checks the sorting as well as the
// contents.
QStringList labels(const QList<InstalledApp>& apps) {
    QStringList out;
    for (const auto& a : apps) {
        out << a.label;
    }
    return out;
}

// Writes the most significant byte first, the order ICNS uses for its lengths: 16 becomes 00 00 00
// 10. Each cast to char keeps just the low eight bits of the shifted value.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// The PNG signature alone. No image follows it, so tests using this data compare bytes and never
// decode a picture.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a");

// An ICNS entry whose data is a fake PNG tagged with its size, so the choice is visible.
QByteArray pngEntry(const char* type, int size) {
    // For size 128 this is 8 signature bytes plus the 7 of "size128", 15 in all. The length field
    // also counts the entry's own 8 header bytes, so it holds 23.
    const QByteArray data = kPng + QByteArray("size") + QByteArray::number(size);
    return QByteArray(type) + be32(quint32(data.size() + 8)) + data;
}

// declaredLength replaces the total in the file header without touching the body, which lets a
// case make the two disagree. Left out, it is the body plus 8: a single 128 entry of 23 bytes
// gives 31.
QByteArray icns(const QList<QByteArray>& entries, std::optional<quint32> declaredLength = std::nullopt) {
    QByteArray body;
    for (const auto& e : entries) {
        body += e;
    }
    return QByteArray("icns") + be32(declaredLength.value_or(quint32(body.size() + 8))) + body;
}

// A binary property list holding one dictionary {CFBundleIconFile: name} (ASCII, short name).
QByteArray binaryPlist(const QByteArray& name) {
    // Each object's position is noted just before it is appended, because the offset table needs
    // it. The header takes 8 bytes, so the dictionary is at 8, the key at 11 and the value at 30.
    // With the name "Bin.icns" the table then starts at 39.
    QByteArray out("bplist00");
    const int obj0 = out.size();
    out += QByteArray::fromHex("d10102"); // dict of one entry: key object 1, value object 2
    const int obj1 = out.size();
    out += QByteArray::fromHex("5f1010") + QByteArray("CFBundleIconFile");
    const int obj2 = out.size();
    // The low four bits of the marker hold the length, so "Bin.icns" gives 0x58. This form works
    // for names of at most 14 bytes; the value 15 announces a separate length instead.
    out += char(0x50 | name.size()) + name;
    const int offsetTable = out.size();
    // Offsets are stored in one byte each, in object number order, so every object must start
    // below 256.
    out += char(obj0);
    out += char(obj1);
    out += char(obj2);
    // The trailer must be exactly 32 bytes at the end of the file. It has six zero bytes, the
    // offset width and the reference width (both 1), then three eight-byte numbers: the object
    // count 3, the top object 0 and the position of the offset table.
    out += QByteArray(6, '\0') + char(1) + char(1);
    out += QByteArray::fromHex("0000000000000003") + QByteArray::fromHex("0000000000000000");
    out += QByteArray(7, '\0') + char(offsetTable);
    return out;
}

} // namespace

// The comments beside the bundles tell which ones must be left out; the expected list further down
// is what remains after links are resolved and repeats removed.
TEST(MacosApplicationsReader, ScansTwoLevelsResolvesLinksAndSortsSystemAppsLast) {
    QTemporaryDir root;
    const QString apps = root.filePath(QStringLiteral("Applications"));
    const QString system = root.filePath(QStringLiteral("System/Applications"));
    const QString user = root.filePath(QStringLiteral("Users/me/Applications"));
    makeBundle(apps + QStringLiteral("/Zed.app"));
    makeBundle(apps + QStringLiteral("/Utilities/Terminal.app"));       // one level down: listed
    makeBundle(apps + QStringLiteral("/Utilities/Deep/TooDeep.app"));   // two levels down: not
    makeBundle(apps + QStringLiteral("/.hidden/Secret.app"));           // hidden folder: not searched
    makeBundle(apps + QStringLiteral("/.Ghost.app"));                   // hidden bundle: skipped
    makeBundle(apps + QStringLiteral("/Upper.APP"));                    // ".app" is case-sensitive
    makeBundle(apps + QStringLiteral("/Maps.app"));
    makeBundle(system + QStringLiteral("/Calculator.app"));
    makeBundle(system + QStringLiteral("/Books.app"));
    makeBundle(user + QStringLiteral("/maps.app"));
    makeBundle(apps + QStringLiteral("/Zed.app/Contents/Inner.app"));   // a bundle is never entered
    QDir().mkpath(user);
    // Three kinds of link: one to a bundle already listed, one to a target that does not exist,
    // and one to a folder through which Terminal.app can be reached a second time. None of them
    // may add a row.
    ASSERT_TRUE(QFile::link(apps + QStringLiteral("/Zed.app"), user + QStringLiteral("/Zed Link.app")));
    ASSERT_TRUE(QFile::link(apps + QStringLiteral("/Missing.app"), user + QStringLiteral("/Broken.app")));
    ASSERT_TRUE(QFile::link(apps + QStringLiteral("/Utilities"), user + QStringLiteral("/LinkedFolder")));

    // The second argument names the folder whose applications go last, which is why Books and
    // Calculator follow Zed although they come earlier in the alphabet.
    MacosApplicationsReader reader({apps, system, user}, system + QStringLiteral("/"));
    const auto list = test::await(reader.list());
    // Letter case does not separate names: "Maps" and "maps" stand together ahead of Terminal.
    // They are different bundles from different folders, so both stay.
    EXPECT_EQ(labels(list), (QStringList{"Maps", "maps", "Terminal", "Zed", "Books", "Calculator"}));
    // Packages are reported as canonical paths. The temporary directory may itself lie behind a
    // link, so the expected path has to be resolved before comparing.
    const QString zedPath = QFileInfo(apps + QStringLiteral("/Zed.app")).canonicalFilePath();
    int zeds = 0;
    for (const auto& a : list) {
        // The flag stays false even for Books and Calculator; their place at the end does not show
        // in it.
        EXPECT_FALSE(a.system);
        zeds += a.package == zedPath ? 1 : 0;
    }
    EXPECT_EQ(zeds, 1); // the link reaches the same bundle: listed once, under the first name met
    // The result holds the case-folded label, so "Maps" and "maps" give the single entry "maps".
    EXPECT_EQ(ambiguousAppLabels(list), (QSet<QString>{"maps"}));
    // A folder that does not exist counts as empty, not as a failure.
    EXPECT_TRUE(test::await(MacosApplicationsReader({root.filePath(QStringLiteral("nowhere"))}).list()).isEmpty());
}

#ifndef Q_OS_MACOS
// Off a Mac the folders are those of the stand-in system root, which holds the build's sample
// applications: the screen lists them, each with its icon where its bundle has one.
TEST(MacosApplicationsReader, ListsTheSampleApplicationsOfTheStandInSystemRootWithTheirIcons) {
    QTemporaryDir data;
    // The variable is set before the first forHost call and put back only after the second, so
    // both settings are made with the test's tools folder in effect.
    const QByteArray saved = qgetenv("TARVEL_TOOLS_DIR");
    qputenv("TARVEL_TOOLS_DIR", test::toolsDir().toLocal8Bit());
    const MacosPlatformSettings platform = MacosPlatformSettings::forHost(data.path());
    const auto reader = installedAppsReaderFor(PerAppExclusion::rules, platform);
    const auto list = test::await(reader->list());
    // Two bundles share the label "Atlas Browser" and both are listed; telling them apart is what
    // the ambiguous label check below is for.
    EXPECT_EQ(labels(list), (QStringList{"Atlas Browser", "Atlas Browser", "Gauge", "Harbor Mail", "Quill Notes",
                                         "Sketchpad", "Books", "Calculator"}));
    const QString root = QFileInfo(platform.systemRoot).canonicalFilePath();
    // canonicalFilePath gives empty text for a path that does not exist. The prefix below would
    // then be just "/", which every absolute path starts with, and the loop would prove nothing.
    ASSERT_FALSE(root.isEmpty());
    for (const auto& app : list) {
        EXPECT_TRUE(app.package.startsWith(root + QLatin1Char('/'))) << app.package.toStdString();
    }
    EXPECT_EQ(ambiguousAppLabels(list), (QSet<QString>{"atlas browser"}));

    // Every way a bundle names its icon: plain name, with ".icns", a binary property list (read
    // by the stand-in plutil), the one ".icns" file; Sketchpad has none.
    const auto icons = appIconReaderFor(platform);
    for (const auto& app : list) {
        const auto png = test::await(icons->iconPng(app.package));
        if (app.label == QLatin1String("Sketchpad")) {
            EXPECT_FALSE(png.has_value());
            continue;
        }
        ASSERT_TRUE(png.has_value()) << app.package.toStdString();
        // These are real images, unlike the tagged bytes used elsewhere. Data that does not decode
        // gives a null image, whose size is not 64 by 64, so this also catches broken PNG data.
        EXPECT_EQ(QImage::fromData(*png, "PNG").size(), QSize(64, 64)) << app.package.toStdString();
    }

    // Copied in once: what the user removed from the stand-in Mac stays removed.
    ASSERT_TRUE(QDir(platform.systemPath(QStringLiteral("/Applications/Sketchpad.app"))).removeRecursively());
    // A second start on the same data folder. If the samples were copied in every time, Sketchpad
    // would be back in the list.
    const MacosPlatformSettings again = MacosPlatformSettings::forHost(data.path());
    qputenv("TARVEL_TOOLS_DIR", saved);
    EXPECT_FALSE(labels(test::await(MacosApplicationsReader::forPlatform(again)->list())).contains("Sketchpad"));
}
#endif

TEST(MethodChannelInstalledApps, KeepsWellFormedItemsSortedAndEmptyOnFailure) {
    // Stands in for the platform side: it ignores the method and arguments and gives back whatever
    // the test has put in answer, or throws when fail is set.
    class Channel final : public MethodChannel {
    public:
        QVariant answer;
        bool fail = false;
        [[nodiscard]] QString name() const override { return QStringLiteral("vpnapp/vpn"); }
        // The co_return makes this a coroutine, so the exception is held in the task and reaches
        // the reader at its co_await, not at the call.
        QCoro::Task<QVariant> invokeMethod(QString, QVariant) override {
            if (fail) {
                throw PlatformChannelException(QStringLiteral("E"), QStringLiteral("x"));
            }
            co_return answer;
        }
    };
    auto channel = std::make_shared<Channel>();
    // Of six items three survive. "Zed" loses its spaces and a blank label falls back to the
    // package name. Items without a package, with an empty one, or that are not a map at all are
    // dropped without spoiling the rest.
    channel->answer = QVariantList{
        QVariantMap{{"package", "org.zed"}, {"label", " Zed "}, {"system", true}},
        QVariantMap{{"package", "com.blank"}, {"label", "   "}},
        QVariantMap{{"label", "No package"}},
        QVariantMap{{"package", ""}},
        QVariant(5),
        QVariantMap{{"package", "a.b"}, {"label", "alpha"}, {"system", "true"}},
    };
    MethodChannelInstalledApps reader(channel);
    const auto list = test::await(reader.list());
    EXPECT_EQ(labels(list), (QStringList{"alpha", "com.blank", "Zed"}));
    // The list is sorted by label, so this is "alpha", whose system value was the text "true".
    // Only a real boolean counts.
    EXPECT_FALSE(list[0].system);
    EXPECT_TRUE(list[2].system);
    channel->fail = true;
    EXPECT_TRUE(test::await(reader.list()).isEmpty());
    EXPECT_TRUE(test::await(MethodChannelInstalledApps(methodChannelFor(QStringLiteral("vpnapp/vpn"))).list()).isEmpty());
    // The mode decides the reader, and for none there is no reader at all, so callers must be
    // ready for null.
    EXPECT_EQ(installedAppsReaderFor(PerAppExclusion::none), nullptr);
    EXPECT_NE(dynamic_cast<MethodChannelInstalledApps*>(installedAppsReaderFor(PerAppExclusion::appPackages).get()), nullptr);
    EXPECT_NE(dynamic_cast<MacosApplicationsReader*>(installedAppsReaderFor(PerAppExclusion::rules).get()), nullptr);
}

// With 32, 128 and 1024 on offer the answer is 128, the smallest that reaches 64. With 16 and 32
// nothing does, so the larger one is taken.
TEST(PngFromIcns, ChoosesTheSmallestOfAtLeast64ElseTheLargest) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QByteArray> expected;
    };
    // A known type whose eight data bytes lack the PNG signature; its length of 16 is those plus
    // the entry header. It must be passed over, not returned as if it were a PNG.
    const QByteArray jpeg2000 = QByteArray("ic10") + be32(16) + QByteArray::fromHex("0000000c6a502020");
    // A declared total of 100000 on a 31-byte file must not lead the walk past the real end. An
    // entry length of zero would never move the walk forward, so it stops there and the good 256
    // entry behind it is not reached. Cutting at 20 leaves 12 bytes of a 23-byte entry, which is
    // not returned in part.
    const std::vector<Case> cases = {
        {"32, 128, 1024", icns({pngEntry("ic11", 32), pngEntry("ic07", 128), pngEntry("ic10", 1024)}), kPng + "size128"},
        {"16 and 32", icns({pngEntry("icp4", 16), pngEntry("ic05", 32)}), kPng + "size32"},
        {"first of one size wins", icns({pngEntry("ic12", 64), pngEntry("icp6", 64)}), kPng + "size64"},
        {"other encodings only", icns({jpeg2000, QByteArray("TOC ") + be32(8)}), std::nullopt},
        {"unknown types skipped", icns({pngEntry("abcd", 64), pngEntry("ic08", 256)}), kPng + "size256"},
        {"header longer than file", icns({pngEntry("ic07", 128)}, 100000), kPng + "size128"},
        {"zero length ends the walk", icns({QByteArray("ic07") + be32(0), pngEntry("ic08", 256)}), std::nullopt},
        {"truncated entry", icns({pngEntry("ic07", 128)}).left(20), std::nullopt},
        {"not icns", QByteArray("nope1234") + pngEntry("ic07", 128), std::nullopt},
        {"too short", QByteArray("icns"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pngFromIcns(c.bytes), c.expected) << c.name;
    }
}

TEST(MacosAppIcons, FindsTheIconByPlistOrTheSingleIcnsAndRefusesPathsOutOfTheBundle) {
    QTemporaryDir root;
    auto settings = MacosPlatformSettings::forHost(root.filePath(QStringLiteral("data")));
    // The binary property list below is read through this tool, so its path has to be in the
    // settings before the reader is built from them.
    settings.tools[QStringLiteral("plutil")] = test::toolPath(QStringLiteral("plutil"));
    MacosAppIcons icons(settings);
    const QByteArray file = icns({pngEntry("ic07", 128)});

    // The key tag is in capitals, a line break separates it from the value, and the name has
    // spaces around it. The icon must be found all the same.
    const QString xml = root.filePath(QStringLiteral("Xml.app"));
    writeFile(xml + "/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist><dict><KEY>CFBundleIconFile</KEY>\n  <string> AppIcon </string></dict></plist>");
    writeFile(xml + "/Contents/Resources/AppIcon.icns", file);

    // The name already ends in ".icns", so the suffix must not be added a second time.
    const QString binary = root.filePath(QStringLiteral("Binary.app"));
    writeFile(binary + "/Contents/Info.plist", binaryPlist("Bin.icns"));
    writeFile(binary + "/Contents/Resources/Bin.icns", file);

    // With no Info.plist the lone icon file is used, and its extension is matched whatever the
    // letter case. With two files there is no telling which is meant, so the answer is empty.
    const QString single = root.filePath(QStringLiteral("Single.app"));
    writeFile(single + "/Contents/Resources/only.ICNS", file);
    const QString two = root.filePath(QStringLiteral("Two.app"));
    writeFile(two + "/Contents/Resources/a.icns", file);
    writeFile(two + "/Contents/Resources/b.icns", file);

    // A crafted name would leave the bundle; it counts as no name, so the single-file rule applies.
    const QString escape = root.filePath(QStringLiteral("Escape.app"));
    writeFile(root.filePath(QStringLiteral("Outside.icns")), icns({pngEntry("ic08", 256)}));
    writeFile(escape + "/Contents/Info.plist",
              "<plist><dict><key>CFBundleIconFile</key><string>../../Outside</string></dict></plist>");
    writeFile(escape + "/Contents/Resources/Own.icns", file);
    // This bundle has no Resources folder, so the single-file rule has nothing to fall back on and
    // the answer stays empty.
    const QString escapeOnly = root.filePath(QStringLiteral("EscapeOnly.app"));
    writeFile(escapeOnly + "/Contents/Info.plist",
              "<plist><dict><key>CFBundleIconFile</key><string>../../Outside.icns</string></dict></plist>");

    const QByteArray expected = kPng + "size128";
    EXPECT_EQ(test::await(icons.iconPng(xml)), expected);
    EXPECT_EQ(test::await(icons.iconPng(binary)), expected);
    EXPECT_EQ(test::await(icons.iconPng(single)), expected);
    EXPECT_EQ(test::await(icons.iconPng(two)), std::nullopt);
    EXPECT_EQ(test::await(icons.iconPng(escape)), expected);
    EXPECT_EQ(test::await(icons.iconPng(escapeOnly)), std::nullopt);
    EXPECT_EQ(test::await(icons.iconPng(root.filePath(QStringLiteral("Missing.app")))), std::nullopt);
    EXPECT_EQ(icons.targetSize(), 64);
}

TEST(MacosAppIcons, TheBundlesFilesAreReadOffTheEventLoop) {
    // The property list and the icon are pipes whose writer comes later, as a slow volume would:
    // while they wait, the event loop goes on.
    QTemporaryDir root;
    MacosAppIcons icons(MacosPlatformSettings::forHost(root.filePath(QStringLiteral("data"))));
    const QString bundle = root.filePath(QStringLiteral("Slow.app"));
    const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
    const QString icon = bundle + QStringLiteral("/Contents/Resources/AppIcon.icns");
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    // Opening a pipe for reading blocks until something opens it for writing, so a read made on
    // the event loop's thread would stop the loop right here.
    ASSERT_EQ(mkfifo(QFile::encodeName(plist).constData(), 0600), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(icon).constData(), 0600), 0);

    // Atomic because the writer thread sets it while the timer callback reads it on the test's
    // thread. loopRanFirst needs no such care, being touched on the test's thread alone.
    std::atomic<bool> writing{false};
    bool loopRanFirst = false;
    // Due after 10 ms, long before the writer wakes at 300 ms. Had the loop been blocked by the
    // read, this would run only once writing was true and would leave the flag false.
    QTimer::singleShot(10ms, [&] { loopRanFirst = !writing; });
    std::thread writer([&] {
        std::this_thread::sleep_for(300ms);
        writing = true;
        // Opening for writing waits for a reader as well, and the file closes when the lambda
        // ends, which gives the reader its end of file. The property list must therefore be
        // written before the icon, the order in which the reader opens them.
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) {
                f.write(bytes);
            }
        };
        write(plist, "<plist><dict><key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>");
        write(icon, icns({pngEntry("ic07", 128)}));
    });
    auto reading = icons.iconPng(bundle);
    const std::optional<QByteArray> png = test::await(std::move(reading));
    // The thread uses the test's locals by reference, and destroying a thread that was not joined
    // ends the process, so this comes before the checks.
    writer.join();
    EXPECT_TRUE(loopRanFirst) << "the event loop waited for the files";
    EXPECT_EQ(png, kPng + "size128");
}

TEST(MacosAppIcons, ConcurrentRequestsShareOneReadAndResultsAreRemembered) {
    QTemporaryDir root;
    int runs = 0;
    // A slow plutil: both requests arrive while the first read is pending.
    class SlowRunner final : public ProcessRunner {
    public:
        // Points at the test's own counter and has to be set before the first run. The counter is
        // declared ahead of the runner and so outlives it.
        int* runs;
        QCoro::Task<ProcessResult> run(ProcessRequest) override {
            ++*runs;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(50);
            // Suspends without blocking the thread, which leaves time for the second request to
            // arrive while the first is unfinished.
            co_await qCoro(timer).waitForTimeout();
            ProcessResult r;
            r.started = true;
            r.exitCode = 0;
            // The line break at the end must be trimmed, or no file of that name would be found.
            r.standardOutput = "AppIcon\n";
            co_return r;
        }
    };
    auto runner = std::make_shared<SlowRunner>();
    runner->runs = &runs;
    MacosAppIcons icons(MacosPlatformSettings::macosDefaults(), runner);
    const QString bundle = root.filePath(QStringLiteral("Slow.app"));
    // A binary list sends the reader to plutil, where the slow runner can delay and count it.
    writeFile(bundle + "/Contents/Info.plist", binaryPlist("AppIcon"));
    writeFile(bundle + "/Contents/Resources/AppIcon.icns", icns({pngEntry("ic12", 64)}));

    std::vector<std::optional<QByteArray>> results;
    // Everything is passed as a parameter because parameters live in the coroutine's own frame.
    // The path is copied; the reader and the results are references and must outlast both tasks.
    auto ask = [](MacosAppIcons& i, QString p, std::vector<std::optional<QByteArray>>& out) -> QCoro::Task<void> {
        out.push_back(co_await i.iconPng(p));
    };
    auto a = ask(icons, bundle, results);
    auto b = ask(icons, bundle, results);
    ASSERT_TRUE(test::spinUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[0], kPng + "size64");
    EXPECT_EQ(results[1], results[0]);
    // With the file gone, a third answer can only come from memory. The run count stays at 1 over
    // all three requests.
    QFile::remove(bundle + "/Contents/Resources/AppIcon.icns");
    EXPECT_EQ(test::await(icons.iconPng(bundle)), kPng + "size64"); // remembered for the reader's life
    EXPECT_EQ(runs, 1);
}
