#include "platform/macos_login_item.h"

#include "base/yaml_json.h"
#include "test_support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace tarvel;

namespace {

// A user's home and the stand-in tools' state under one temporary folder.
struct LoginFixture {
    QTemporaryDir dir;
    QString home = dir.filePath("Users/me");
    QString state = dir.filePath("host-state");
    std::optional<QString> uid;
    MacosPlatformSettings settings;

    LoginFixture() {
        QDir().mkpath(home);
        settings = MacosPlatformSettings::macosDefaults();
        settings.applicationId = "app.tarvel.client";
        settings.home = home;
        settings.tools["launchctl"] = test::toolPath("launchctl");
        settings.tools["id"] = test::toolPath("id");
        settings.toolEnvironment = {{"TARVEL_MACOS_STATE", state}};
    }
    MacosLoginItem item(const QString& executable) {
        return MacosLoginItem(MacosLoginItem::defaultAgentsDir(home), executable, QProcessRunner::shared(), settings,
                              [this](const QString& name) { return name == "UID" ? uid : std::nullopt; });
    }
    void writeKnobs(const char* json) {
        QDir().mkpath(state);
        QFile f(state + "/knobs.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    QStringList launchctlCalls() const {
        QStringList calls;
        QFile f(state + "/calls.jsonl");
        if (f.open(QIODevice::ReadOnly)) {
            for (const auto& line : f.readAll().split('\n')) {
                if (line.isEmpty()) {
                    continue;
                }
                const auto call = Json::parse(line.toStdString());
                QStringList argv;
                for (const auto& a : call["argv"]) {
                    argv << QString::fromStdString(a.get<std::string>());
                }
                calls << QString::fromStdString(call["tool"].get<std::string>()) + " " + argv.join(' ');
            }
        }
        return calls;
    }
    QString plistPath() const { return home + "/Library/LaunchAgents/app.tarvel.client.login.plist"; }
};

TEST(MacosLoginItem, BundlePathOnlyForAnExecutableInsideAnAppBundle) {
    struct Case {
        const char* executable;
        std::optional<QString> bundle;
    };
    const Case cases[] = {
        {"/Applications/Tarvel.app/Contents/MacOS/Tarvel", QStringLiteral("/Applications/Tarvel.app")},
        {"/Users/me/My Apps/Tarvel.app/Contents/MacOS/Tarvel", QStringLiteral("/Users/me/My Apps/Tarvel.app")},
        {"C:\\Apps\\Tarvel.app\\Contents\\MacOS\\Tarvel", QStringLiteral("C:/Apps/Tarvel.app")},
        {"/opt/tarvel/bin/Tarvel", std::nullopt},
        {"/Applications/Tarvel.app/Contents/Resources/Tarvel", std::nullopt},
        {"/Applications/Tarvel/Contents/MacOS/Tarvel", std::nullopt},
        {"Contents/MacOS/Tarvel", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacosLoginItem::appBundlePathFor(c.executable), c.bundle) << c.executable;
    }
}

TEST(MacosLoginItem, PropertyListTextEscapesTheBundlePath) {
    const QString expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "  <key>Label</key>\n"
        "  <string>app.tarvel.client.login</string>\n"
        "  <key>ProgramArguments</key>\n"
        "  <array>\n"
        "    <string>/usr/bin/open</string>\n"
        "    <string>-a</string>\n"
        "    <string>/Users/me/R&amp;D &lt;x&gt;/Tarvel.app</string>\n"
        "  </array>\n"
        "  <key>RunAtLoad</key>\n"
        "  <true/>\n"
        "  <key>ProcessType</key>\n"
        "  <string>Interactive</string>\n"
        "</dict>\n"
        "</plist>\n";
    EXPECT_EQ(MacosLoginItem::plistText("app.tarvel.client.login", "/Users/me/R&D <x>/Tarvel.app"), expected);
    // A folder name crafted to close the string and add an argument stays one argument.
    const QString path = "/tmp/x</string><string>--evil</string><string>/R&D/y.app";
    QXmlStreamReader xml(MacosLoginItem::plistText("l", path));
    QStringList arguments;
    bool inArray = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("array")) {
            inArray = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("array")) {
            inArray = false;
        } else if (inArray && xml.isStartElement() && xml.name() == QLatin1String("string")) {
            arguments << xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(arguments, (QStringList{"/usr/bin/open", "-a", path}));
}

TEST(MacosLoginItem, EnableDisableRoundTripWithTheStandInTools) {
    LoginFixture f;
    const QString bundle = f.dir.filePath("Apps/R&D <beta>/Tarvel.app");
    auto item = f.item(bundle + "/Contents/MacOS/Tarvel");
    EXPECT_EQ(item.plistPath(), f.plistPath());
    EXPECT_FALSE(test::await(item.isEnabled()));

    test::await(item.enable());
    QFile file(f.plistPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text, MacosLoginItem::plistText("app.tarvel.client.login", bundle));
    EXPECT_TRUE(text.contains("R&amp;D &lt;beta&gt;"));
    EXPECT_TRUE(test::await(item.isEnabled()));
    // Enabling only writes the file: nothing is loaded now.
    EXPECT_TRUE(f.launchctlCalls().isEmpty());

    // Moved elsewhere, the same file reads as off.
    auto moved = f.item(f.dir.filePath("Other/Tarvel.app/Contents/MacOS/Tarvel"));
    EXPECT_FALSE(test::await(moved.isEnabled()));

    // UID empty: the user id comes from "id -u"; launchctl's failure (nothing loaded) is ignored.
    f.uid = QString();
    f.writeKnobs(R"({"uid": "501"})");
    test::await(item.disable());
    EXPECT_FALSE(QFile::exists(f.plistPath()));
    EXPECT_FALSE(test::await(item.isEnabled()));
    EXPECT_EQ(f.launchctlCalls(), (QStringList{"id -u", "launchctl bootout gui/501/app.tarvel.client.login"}));

    // With UID set, "id" is not asked; a missing file is fine.
    f.uid = QStringLiteral("502");
    test::await(item.disable());
    EXPECT_EQ(f.launchctlCalls().mid(2), (QStringList{"launchctl bootout gui/502/app.tarvel.client.login"}));
}

TEST(MacosLoginItem, RefusesOutsideABundleAndWithoutAUserIdStillDeletes) {
    LoginFixture f;
    auto loose = f.item("/opt/tarvel/bin/Tarvel");
    try {
        test::await(loose.enable());
        FAIL() << "enabled outside a bundle";
    } catch (const AutostartStateException& e) {
        EXPECT_STREQ(e.what(), "not running from an .app bundle \u2014 cannot register a login item");
    }
    EXPECT_FALSE(QFile::exists(f.plistPath()));
    EXPECT_FALSE(test::await(loose.isEnabled()));

    auto item = f.item(f.dir.filePath("Tarvel.app/Contents/MacOS/Tarvel"));
    test::await(item.enable());
    // "id" prints nothing: no user id, no launchctl, and the file still goes.
    f.writeKnobs(R"({"failures": [{"tool": "id", "exit": 1, "stdout": ""}]})");
    test::await(item.disable());
    EXPECT_FALSE(QFile::exists(f.plistPath()));
    EXPECT_EQ(f.launchctlCalls(), (QStringList{"id -u"}));
}

} // namespace
