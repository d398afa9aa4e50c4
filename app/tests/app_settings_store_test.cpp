/*
 * Runs a settings store against real files in a temporary folder: each test plants file contents,
 * drives the store's coroutines to their end, and compares both the returned value and what the
 * folder then holds. A load takes the main file, else the backup, else an empty object; a save
 * starts from the same reading, changes its own keys and writes the main file back. Stores and
 * folders are never shared between tests. Two tests start several coroutines before waiting, to
 * show that overlapping read-change-write rounds lose nothing.
 */
#include "data/settings/app_settings_store.h"
#include "data/stores/json/json_file_error.h"

#include "app_test_support/store_test_files.h"
#include "base/detached.h"
#include "test_support/async.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tarvel {
namespace {

using test::StoreFolder;

// Both names must match the ones the store uses, because the tests plant and inspect these files
// directly; under another name a planted file would simply count as missing.
const QString kMain = QStringLiteral("app_settings.json");
const QString kBackup = QStringLiteral("app_settings.bak.json");

// An absent value becomes JSON null, so text, numbers and absence can all be compared through one
// Json type in the tables below.
Json opt(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json opt(const std::optional<double>& v) { return v ? Json(*v) : Json(); }

TEST(AppSettingsStore, ReadsTheMainFileThenTheBackupThenNothing) {
    struct Case {
        const char* name;
        // No value means the file is not created at all, which is a different case from a file
        // with broken text.
        std::optional<QByteArray> main;
        std::optional<QByteArray> backup;
        Json expected;
    };
    // The two files hold different themes, so the result tells which one was read. Broken covers
    // more than bad syntax: the array and the lone 7 both parse, but are not objects, so "{" with
    // a backup of "7" ends as an empty object.
    const std::vector<Case> cases = {
        {"good main", R"({"themeMode":"light"})", R"({"themeMode":"system"})", {{"themeMode", "light"}}},
        {"main an array", R"(["themeMode"])", R"({"themeMode":"system"})", {{"themeMode", "system"}}},
        {"main broken", R"({"themeMode":)", R"({"themeMode":"system"})", {{"themeMode", "system"}}},
        {"main missing", std::nullopt, R"({"themeMode":"system"})", {{"themeMode", "system"}}},
        {"both broken", "{", "7", Json::object()},
        {"main broken, no backup", "{", std::nullopt, Json::object()},
        {"nothing", std::nullopt, std::nullopt, Json::object()},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps a backup from an earlier case from answering for this
        // one.
        StoreFolder dir;
        if (c.main) {
            dir.write(kMain, *c.main);
        }
        if (c.backup) {
            dir.write(kBackup, *c.backup);
        }
        AppSettingsStore store(dir.path());
        EXPECT_EQ(test::await(store.read()), c.expected) << c.name;
        // Reading never repairs the main file.
        EXPECT_EQ(dir.exists(kMain), c.main.has_value()) << c.name;
    }
}

// With no backup the save starts from an empty object, so killSwitch is the only key written. The
// old bytes move to the backup unchanged, which is why they are compared as raw text and not as
// JSON.
TEST(AppSettingsStore, ASaveOverABrokenFileWritesOnlyItsKeyAndKeepsTheBrokenTextAsBackup) {
    StoreFolder dir;
    dir.write(kMain, "[1,2");
    AppSettingsStore store(dir.path());
    test::await(store.saveKillSwitch(true));
    EXPECT_EQ(dir.readJson(kMain), Json({{"killSwitch", true}}));
    EXPECT_EQ(dir.read(kBackup), "[1,2");
}

TEST(AppSettingsStore, TextThatIsNotUtf8FallsBackToTheBackupLikeBrokenJson) {
    StoreFolder dir;
    // The bytes ff and fe occur nowhere in valid UTF-8, so decoding fails although the JSON around
    // them is well formed.
    const QByteArray undecodable = "{\"locale\":\"\xff\xfe\"}";
    dir.write(kMain, undecodable);
    // The stored secret has 48 characters. It must come back as it is; a newly made one would show
    // that the backup had been passed over.
    dir.write(kBackup, R"({"locale":"ru","controllerSecret":"0123456789abcdef0123456789abcdef0123456789abcdef"})");
    AppSettingsStore store(dir.path());
    EXPECT_EQ(test::await(store.loadLocale()), QStringLiteral("ru"));
    EXPECT_EQ(test::await(store.ensureControllerSecret()),
              QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef"));
    // A change starts from the backup's settings; the undecodable text is kept as the backup.
    test::await(store.saveThemeMode("light"));
    EXPECT_EQ(dir.readJson(kMain), Json({{"locale", "ru"},
                                         {"controllerSecret", "0123456789abcdef0123456789abcdef0123456789abcdef"},
                                         {"themeMode", "light"}}));
    // This replaces the good backup, but only after its locale and secret have been carried into
    // the new main file.
    EXPECT_EQ(dir.read(kBackup), undecodable);

    // Undecodable with no backup reads as empty, and the secret is made anew.
    StoreFolder alone;
    // The byte c3 opens a two-byte sequence and 28 cannot continue it, so this text does not
    // decode either.
    alone.write(kMain, "\xc3\x28");
    AppSettingsStore fresh(alone.path());
    EXPECT_EQ(test::await(fresh.read()), Json::object());
    EXPECT_EQ(test::await(fresh.ensureControllerSecret()).size(), 48);
}

TEST(AppSettingsStore, AFileThatCannotBeReadAtAllFailsTheOperation) {
    StoreFolder dir;
    // A directory under the main file's name exists but cannot be read as a file. That is neither
    // missing nor broken, so the store must report an error even though a good backup lies beside
    // it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(kMain));
    dir.write(kBackup, R"({"locale":"ru"})");
    AppSettingsStore store(dir.path());
    EXPECT_THROW(test::await(store.loadLocale()), JsonFileError);
    // A change fails before writing, so nothing is written over what could not be read.
    EXPECT_THROW(test::await(store.saveLocale("en")), JsonFileError);
    // An unchanged backup also shows that the failed save did not move anything into its place
    // first.
    EXPECT_EQ(dir.read(kBackup), R"({"locale":"ru"})");
}

/// One key of the settings file: what a wrong stored value reads as, and what a save stores.
struct KeyCase {
    const char* key;
    Json wrongValue;
    Json defaultRead;
    // Takes the store as an argument, so the table can be built before any store exists and each
    // row can run on its own one.
    std::function<QCoro::Task<void>(AppSettingsStore&)> save;
    // The raw JSON expected under this key alone; a save may write other keys too.
    Json stored;
    // Waits for the result itself, while save hands back a task that the test still has to await.
    std::function<Json(AppSettingsStore&)> load;
    /// What the load gives after the save, when it is not the stored value.
    std::optional<Json> loaded = std::nullopt;
};

// Wraps a plain load method so that loads with different result types fit one table column. T is
// either bool or an optional that opt accepts.
template <typename T>
std::function<Json(AppSettingsStore&)> loader(QCoro::Task<T> (AppSettingsStore::*fn)() const) {
    return [fn](AppSettingsStore& s) -> Json {
        auto value = test::await((s.*fn)());
        // A bool has to stay a JSON bool to equal the table's true or false, and opt handles only
        // optional text and optional numbers, so the choice is made at compile time.
        if constexpr (std::is_same_v<T, bool>) {
            return Json(value);
        } else {
            return opt(value);
        }
    };
}

// Each row plants a wrong value beside an unknown key, loads, saves, checks the raw file and loads
// again. For trafficChartVisible the text "true" reads as false, since text is not converted;
// after the save the file holds the bool true and the load gives true.
TEST(AppSettingsStore, EveryKeyReadsAWrongTypeAsItsDefaultAndSavesKeepUnknownKeys) {
    using S = AppSettingsStore;
    // Flags fall back to their own defaults: coreAutoUpdate and keepProtectionOnQuit to true, the
    // other three to false. Two rows plant something other than a wrong type with content:
    // paletteId has empty text and notificationLevel has null.
    const std::vector<KeyCase> cases = {
        {"routingMode", 5, nullptr, [](S& s) { return s.saveRoutingMode("global"); }, "global", loader(&S::loadRoutingMode)},
        {"captureMode", true, nullptr, [](S& s) { return s.saveCaptureMode("tun"); }, "tun", loader(&S::loadCaptureMode)},
        {"selectedProfileId", 12, nullptr, [](S& s) { return s.saveSelectedProfileId("17"); }, "17",
         loader(&S::loadSelectedProfileId)},
        {"trafficChartVisible", "true", false, [](S& s) { return s.saveTrafficChartVisible(true); }, true,
         loader(&S::loadTrafficChartVisible)},
        {"trafficChartWindow", Json::array(), nullptr, [](S& s) { return s.saveTrafficChartWindow("m5"); }, "m5",
         loader(&S::loadTrafficChartWindow)},
        {"announcedCoreVersion", 1.19, nullptr, [](S& s) { return s.saveAnnouncedCoreVersion("v1.19.31"); },
         "v1.19.31", loader(&S::loadAnnouncedCoreVersion)},
        {"locale", Json::object(), nullptr, [](S& s) { return s.saveLocale("ru"); }, "ru", loader(&S::loadLocale)},
        {"logFilterLevel", 2, nullptr, [](S& s) { return s.saveLogFilterLevel("debug"); }, "debug",
         loader(&S::loadLogFilterLevel)},
        {"themeMode", false, nullptr, [](S& s) { return s.saveThemeMode("light"); }, "light", loader(&S::loadThemeMode)},
        {"paletteId", "", nullptr, [](S& s) { return s.savePaletteId("forest-moss"); }, "forest-moss",
         loader(&S::loadPaletteId)},
        {"coreChannel", 1, nullptr, [](S& s) { return s.saveCoreChannel("alpha"); }, "alpha", loader(&S::loadCoreChannel)},
        {"coreAutoUpdate", "no", true, [](S& s) { return s.saveCoreAutoUpdate(false); }, false,
         loader(&S::loadCoreAutoUpdate)},
        {"notificationLevel", nullptr, nullptr, [](S& s) { return s.saveNotificationLevel("verbose"); }, "verbose",
         loader(&S::loadNotificationLevel)},
        {"uiScaleManual", "1.2", nullptr, [](S& s) { return s.saveUiScaleManual(1.15); }, 1.15,
         loader(&S::loadUiScaleManual)},
        {"killSwitch", "true", false, [](S& s) { return s.saveKillSwitch(true); }, true, loader(&S::loadKillSwitch)},
        {"keepProtectionOnQuit", 0, true, [](S& s) { return s.saveKeepProtectionOnQuit(false); }, false,
         loader(&S::loadKeepProtectionOnQuit)},
        {"connectOnLaunch", "yes", false, [](S& s) { return s.saveConnectOnLaunch(true); }, true,
         loader(&S::loadConnectOnLaunch)},
        {"viewMode", 3, nullptr, [](S& s) { return s.saveViewMode("advanced"); }, "advanced", loader(&S::loadViewMode)},
        {"dnsTunnel", "x", nullptr, [](S& s) { return s.saveDnsTunnel(Json{{"domain", "t.example"}}); },
         Json{{"domain", "t.example"}},
         [](S& s) { auto v = test::await(s.loadDnsTunnel()); return v ? *v : Json(); }},
        {"subscriptionNotices", "x", Json::object(),
         [](S& s) { return s.saveSubscriptionNotices({{"17", "expired"}}); }, Json{{"17", "expired"}},
         [](S& s) {
             // Must start as an object: a default Json is null and would not equal the empty
             // object expected when the stored value is unusable.
             Json out = Json::object();
             for (const auto& [k, v] : test::await(s.loadSubscriptionNotices())) {
                 out[k.toStdString()] = v.toStdString();
             }
             return out;
         }},
        {"pinnedExits", Json::array({"n"}), nullptr, [](S& s) { return s.savePinnedExit("Proxy", "Tokyo"); },
         Json{{"Proxy", "Tokyo"}}, [](S& s) { return opt(test::await(s.loadPinnedExit("Proxy"))); }, Json("Tokyo")},
        {"sessionStart", 1.5, nullptr,
         [](S& s) { return s.saveSessionNote(SessionNote{Timestamp::fromMicros(1'700'000'000'000'123), 10, {}}); },
         1'700'000'000'000'123,
         [](S& s) {
             auto note = test::await(s.loadSessionNote());
             // Missing bases are shown as null so that they are compared too: the note saved with
             // 10 and no second base gives up 10 and down null. The start ends in 123
             // microseconds, which a load rounding to milliseconds would lose.
             return note ? Json{{"start", note->start.micros()}, {"up", note->upBase ? Json(*note->upBase) : Json()},
                                {"down", note->downBase ? Json(*note->downBase) : Json()}}
                         : Json();
         },
         Json({{"start", 1'700'000'000'000'123}, {"up", 10}, {"down", nullptr}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        StoreFolder dir;
        // The unknown key holds an object with a mixed array, so a save that copied only flat
        // values would be noticed.
        const Json unknown = {{"futureSetting", {{"nested", Json::array({1, "two"})}}}, {c.key, c.wrongValue}};
        dir.writeJson(kMain, unknown);
        AppSettingsStore store(dir.path());
        EXPECT_EQ(c.load(store), c.defaultRead);

        test::await(c.save(store));
        const Json written = dir.readJson(kMain).value_or(Json());
        EXPECT_EQ(written.value(c.key, Json()), c.stored);
        EXPECT_EQ(written.value("futureSetting", Json()), unknown["futureSetting"]);
        // Only the owner may read or write the file, which is also where the controller secret is
        // kept.
        EXPECT_EQ(dir.mode(kMain), 0600u);
        // The two differ where a load picks out a part: pinnedExits stores an object with Proxy
        // set to Tokyo, but loading Proxy gives just Tokyo.
        EXPECT_EQ(c.load(store), c.loaded.value_or(c.stored));
    }
}

TEST(AppSettingsStore, ValuesThatCountAndValuesThatDoNot) {
    StoreFolder dir;
    AppSettingsStore store(dir.path());
    dir.writeJson(kMain, {{"keepProtectionOnQuit", 1},
                          {"uiScaleManual", 1},
                          {"proxyOnlyOptIn", true},
                          {"coreChannel", ""},
                          {"notificationLevel", "loud"},
                          {"routingMode", ""},
                          {"pinnedExits", {{"Proxy", 7}, {"Auto", "Osaka"}, {"Empty", ""}}},
                          {"subscriptionNotices", {{"1", "shown"}, {"2", 3}}},
                          {"sessionStart", 5},
                          {"sessionUpBase", "10"},
                          {"sessionDownBase", 20}});
    // The number 1 is not a bool, so this is the default. The table above plants 0 for the same
    // key and also expects true, which rules out a numeric reading.
    EXPECT_TRUE(test::await(store.loadKeepProtectionOnQuit()));
    // A whole number is accepted where a fraction is expected, unlike the text "1.2" in the table
    // above.
    EXPECT_EQ(test::await(store.loadUiScaleManual()), 1.0);
    // No captureMode is stored here; the answer comes from proxyOnlyOptIn being true.
    EXPECT_EQ(test::await(store.loadCaptureMode()), "systemProxy");
    // Empty text counts as a value for this key, while for routingMode below it reads as none.
    EXPECT_EQ(test::await(store.loadCoreChannel()), "");
    // The store checks the type, not the meaning, so an unfamiliar level is passed on to the
    // caller.
    EXPECT_EQ(test::await(store.loadNotificationLevel()), "loud");
    EXPECT_EQ(test::await(store.loadRoutingMode()), std::nullopt);
    EXPECT_EQ(test::await(store.loadPinnedExit("Proxy")), std::nullopt);
    EXPECT_EQ(test::await(store.loadPinnedExit("Empty")), std::nullopt);
    EXPECT_EQ(test::await(store.loadPinnedExit("Auto")), "Osaka");
    // One bad entry is left out by itself: "2" holds a number and goes, "1" stays.
    EXPECT_EQ(test::await(store.loadSubscriptionNotices()), (std::map<QString, QString>{{"1", "shown"}}));
    // The up base is text and reads as none, without spoiling the start of 5 or the down base of
    // 20.
    EXPECT_EQ(test::await(store.loadSessionNote()), (SessionNote{Timestamp::fromMicros(5), std::nullopt, 20}));

    // The next pinned exit drops the group whose value was not text; a capture mode drops the
    // legacy flag; empty ids and names remove their keys; none removes the manual scale.
    test::await(store.savePinnedExit("Auto", "Kyoto"));
    test::await(store.saveCaptureMode("tun"));
    // A real id is saved first so that the empty one has a key to remove; viewMode is treated the
    // same way.
    test::await(store.saveSelectedProfileId("9"));
    test::await(store.saveSelectedProfileId(""));
    test::await(store.saveViewMode("simple"));
    test::await(store.saveViewMode(""));
    test::await(store.saveUiScaleManual(std::nullopt));
    test::await(store.saveSessionNote(std::nullopt));
    const Json written = *dir.readJson(kMain);
    // The empty text under Empty survives the save although loading it gives none; only the 7
    // under Proxy is dropped.
    EXPECT_EQ(written["pinnedExits"], Json({{"Auto", "Kyoto"}, {"Empty", ""}}));
    EXPECT_EQ(written["captureMode"], "tun");
    for (const char* gone : {"proxyOnlyOptIn", "selectedProfileId", "viewMode", "uiScaleManual", "sessionStart",
                             "sessionUpBase", "sessionDownBase"}) {
        EXPECT_FALSE(written.contains(gone)) << gone;
    }
    EXPECT_EQ(test::await(store.loadSelectedProfileId()), std::nullopt);

    // Written past the store while it is in use: the next load must see it, so loads cannot answer
    // from remembered values. A false flag gives no capture mode at all.
    dir.writeJson(kMain, {{"proxyOnlyOptIn", false}});
    EXPECT_EQ(test::await(store.loadCaptureMode()), std::nullopt);
}

TEST(AppSettingsStore, TheControllerSecretIsMadeOnceEvenForCallsAtTheSameMoment) {
    StoreFolder dir;
    // An empty secret counts as none and has to be replaced, while the locale beside it must
    // survive that write.
    dir.writeJson(kMain, {{"controllerSecret", ""}, {"locale", "ru"}});
    AppSettingsStore store(dir.path());
    std::vector<QString> secrets;
    // Captures nothing and takes pointers, because arguments are copied into the coroutine's frame
    // while captures would stay in the lambda object.
    auto ask = [](AppSettingsStore* s, std::vector<QString>* out) -> QCoro::Task<void> {
        auto secret = s->ensureControllerSecret();
        out->push_back(co_await secret);
    };
    // No call waits for the one before. If each found the empty secret and made its own, callers
    // would hold secrets that differ from the one left in the file.
    for (int i = 0; i < 5; ++i) {
        startDetached(ask(&store, &secrets));
    }
    // Stops the test on a timeout, since front() below needs at least one secret.
    ASSERT_TRUE(test::spinUntil([&] { return secrets.size() == 5; }));
    static const QRegularExpression hex48(QStringLiteral("^[0-9a-f]{48}$"));
    EXPECT_TRUE(hex48.match(secrets.front()).hasMatch()) << secrets.front().toStdString();
    for (const auto& s : secrets) {
        EXPECT_EQ(s, secrets.front());
    }
    EXPECT_EQ(test::await(store.ensureControllerSecret()), secrets.front());
    EXPECT_EQ(dir.readJson(kMain)->value("controllerSecret", ""), secrets.front().toStdString());
    EXPECT_EQ(dir.readJson(kMain)->value("locale", ""), "ru");
}

TEST(AppSettingsStore, DeviceHwidIsKeptWhenValidAndReplacedOtherwise) {
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    struct Case {
        const char* name;
        Json stored;
        std::optional<QString> kept;
    };
    // A kept id need not look like a generated one: the last case has capitals, a hyphen and an
    // equals sign, and is 14 characters long once trimmed. Nine characters are too few.
    const std::vector<Case> cases = {
        {"nine characters", "abcdefghi", std::nullopt},
        {"not text", 1234567890123, std::nullopt},
        {"missing", nullptr, std::nullopt},
        {"valid with spaces", "  ABCdef-123=xyz  ", QStringLiteral("ABCdef-123=xyz")},
    };
    for (const auto& c : cases) {
        StoreFolder dir;
        // Null stands for no settings file at all, not for a key holding null.
        if (!c.stored.is_null()) {
            dir.writeJson(kMain, {{"deviceHwid", c.stored}});
        }
        AppSettingsStore store(dir.path());
        const QString hwid = test::await(store.ensureDeviceHwid());
        if (c.kept) {
            EXPECT_EQ(hwid, *c.kept) << c.name;
            // The stored text is given trimmed and left as it is.
            EXPECT_EQ(dir.readJson(kMain)->value("deviceHwid", ""), c.stored) << c.name;
        } else {
            EXPECT_TRUE(hex32.match(hwid).hasMatch()) << c.name;
            EXPECT_EQ(dir.readJson(kMain)->value("deviceHwid", ""), hwid.toStdString()) << c.name;
            // A second call must find the saved id; otherwise the device would get a new one each
            // time.
            EXPECT_EQ(test::await(store.ensureDeviceHwid()), hwid) << c.name;
        }
    }
}

TEST(AppSettingsStore, ChangesMadeAtTheSameMomentAllLand) {
    StoreFolder dir;
    AppSettingsStore store(dir.path());
    int done = 0;
    // The task is moved into the coroutine's frame, and the count rises only once it has finished.
    // The counter is held by reference, so it has to outlive all four runs.
    auto finish = [&done](QCoro::Task<void> t) -> QCoro::Task<void> {
        co_await std::move(t);
        ++done;
    };
    startDetached(finish(store.saveRoutingMode("global")));
    // This save and the one for Auto change the same pinnedExits object. If both started from the
    // same reading, the later write would erase the other's group.
    startDetached(finish(store.savePinnedExit("Proxy", "Tokyo")));
    startDetached(finish(store.saveKillSwitch(true)));
    startDetached(finish(store.savePinnedExit("Auto", "Osaka")));
    ASSERT_TRUE(test::spinUntil([&] { return done == 4; }));
    EXPECT_EQ(*dir.readJson(kMain), Json({{"routingMode", "global"},
                                          {"pinnedExits", {{"Proxy", "Tokyo"}, {"Auto", "Osaka"}}},
                                          {"killSwitch", true}}));
}

} // namespace
} // namespace tarvel
