/*
 * Keeps the application's settings as one JSON object in a file with a backup beside it. Loads
 * read the whole file afresh and pick out a key, treating a value of the wrong type as absent.
 * Saves pass an edit to change(), which runs read, edit and write as one job through m_changes, so
 * keys the edit does not touch are carried over. Nothing is cached between calls. The coroutines
 * keep using the store after a wait, so it must outlive them.
 */
#include "data/settings/app_settings_store.h"

#include "base/worker.h"
#include "data/stores/json/json_files.h"
#include "data/stores/json/write_json_atomic.h"
#include "mihomo/controller_secret.h"
#include "subscription/device_hwid.h"
#include "subscription/stored_json.h"

#include <utility>

namespace tarvel {

namespace {

constexpr const char* kSessionStart = "sessionStart";
constexpr const char* kSessionUpBase = "sessionUpBase";
constexpr const char* kSessionDownBase = "sessionDownBase";
constexpr const char* kPinnedExits = "pinnedExits";
constexpr const char* kCaptureMode = "captureMode";
constexpr const char* kProxyOnlyOptIn = "proxyOnlyOptIn";
constexpr const char* kSubscriptionNotices = "subscriptionNotices";

/// The first of the files that decodes to an object, else an empty object. Text that is not
/// UTF-8 counts as not decoding; a file that cannot be read at all fails the read.
Json readSettingsBlocking(const QString& main, const QString& backup) {
    // The main file wins whenever it decodes to an object, even an empty one; the backup is not
    // merged in. If main holds the text [1] and the backup holds an object, the backup is used.
    for (const QString& path : {main, backup}) {
        auto bytes = json_files::readBytes(path);
        if (!bytes || !json_files::isUtf8(*bytes)) {
            continue;
        }
        auto value = json_files::decode(bytes->toStdString());
        if (value && value->is_object()) {
            return std::move(*value);
        }
    }
    // With neither file usable the settings start empty, so loads give their defaults and the next
    // save writes an object with only its own keys.
    return Json::object();
}

QString toText(const std::string& utf8) { return QString::fromStdString(utf8); }

std::optional<std::int64_t> integerAt(const Json& settings, const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? std::nullopt : stored_json::integerValue(*it);
}

void setText(Json& settings, const char* key, const QString& value) { settings[key] = value.toStdString(); }

} // namespace

AppSettingsStore::AppSettingsStore(QString supportDir) : m_supportDir(std::move(supportDir)) {}

QString AppSettingsStore::settingsPath() const { return m_supportDir + QStringLiteral("/app_settings.json"); }

QString AppSettingsStore::backupPath() const { return m_supportDir + QStringLiteral("/app_settings.bak.json"); }

// Keeps an empty string apart from a missing key, which textAt does not: for a stored "" this
// answers "" and textAt answers nullopt.
std::optional<QString> AppSettingsStore::anyTextAt(const Json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) {
        return std::nullopt;
    }
    return toText(it->get<std::string>());
}

std::optional<QString> AppSettingsStore::textAt(const Json& settings, const char* key) {
    auto text = anyTextAt(settings, key);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<bool> AppSettingsStore::flagAt(const Json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

QCoro::Task<Json> AppSettingsStore::read() const {
    auto work = [main = settingsPath(), backup = backupPath()] { return readSettingsBlocking(main, backup); };
    auto task = runOnWorker(std::move(work));
    Json settings = co_await task;
    co_return settings;
}

// Written with owner-only access because the same file holds the controller secret.
QCoro::Task<void> AppSettingsStore::write(Json settings) const {
    auto task = writeJsonAtomic(settingsPath(), toJsonText(settings), backupPath(), JsonFileAccess::ownerOnly);
    co_await task;
}

QCoro::Task<void> AppSettingsStore::change(std::function<void(Json&)> edit) {
    // The whole read, edit and write goes into m_changes as one job. Queuing only the write would
    // let two changes read the same old object, and the later write would undo the earlier one.
    auto running = m_changes.run([this, edit = std::move(edit)] { return changeSteps(edit); });
    co_await running;
}

// The edit is taken by value, so the coroutine's frame keeps it alive while the file is read. If
// read() or the edit throws, write() is not reached and the file stays as it was.
QCoro::Task<void> AppSettingsStore::changeSteps(std::function<void(Json&)> edit) {
    auto reading = read();
    Json settings = co_await reading;
    edit(settings);
    auto writing = write(std::move(settings));
    co_await writing;
}

// Returns the value that present() accepts without writing anything, otherwise creates one and
// returns it only after the write has finished. A failed write therefore fails the call, and no
// caller gets a value that was not stored. It writes directly, not through change(), since its
// callers already run it inside m_changes.
QCoro::Task<QString> AppSettingsStore::ensureSteps(const char* key,
                                                   std::function<std::optional<QString>(const Json&)> present,
                                                   std::function<QString()> create) {
    auto reading = read();
    Json settings = co_await reading;
    if (auto existing = present(settings)) {
        QString copy = *existing;
        co_return copy;
    }
    QString created = create();
    setText(settings, key, created);
    auto writing = write(std::move(settings));
    co_await writing;
    co_return created;
}

QCoro::Task<QString> AppSettingsStore::ensureControllerSecret() {
    auto running = m_changes.run([this] {
        // textAt counts an empty stored secret as missing, so it is replaced by a generated one.
        return ensureSteps(
            "controllerSecret", [](const Json& s) { return textAt(s, "controllerSecret"); },
            [] { return generateSecret(); });
    });
    QString secret = co_await running;
    co_return secret;
}

QCoro::Task<QString> AppSettingsStore::ensureDeviceHwid() {
    auto running = m_changes.run([this] {
        return ensureSteps(
            "deviceHwid",
            [](const Json& s) -> std::optional<QString> {
                auto stored = anyTextAt(s, "deviceHwid");
                // A stored text that normalizeDeviceHwid answers with nullopt counts as missing
                // and is overwritten by a new one. An accepted one is returned in its normalized
                // form, while the file keeps the text it had.
                return stored ? normalizeDeviceHwid(*stored) : std::nullopt;
            },
            [] { return generateDeviceHwid(); });
    });
    QString hwid = co_await running;
    co_return hwid;
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadText(const char* key) const {
    auto reading = read();
    const Json settings = co_await reading;
    co_return textAt(settings, key);
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadAnyText(const char* key) const {
    auto reading = read();
    const Json settings = co_await reading;
    co_return anyTextAt(settings, key);
}

QCoro::Task<bool> AppSettingsStore::loadFlag(const char* key, bool fallback) const {
    auto reading = read();
    const Json settings = co_await reading;
    // The fallback also covers a value of another type: "killSwitch": "yes" is a string, so
    // loadKillSwitch answers false.
    co_return flagAt(settings, key).value_or(fallback);
}

QCoro::Task<void> AppSettingsStore::saveText(const char* key, QString value, bool emptyRemoves) {
    // The closure keeps key as a bare pointer and uses it after a wait, so callers must pass text
    // that lives as long as the program, such as a literal. With emptyRemoves an empty value
    // deletes the key; without it "" is stored, which loadText reads as absent and loadAnyText as
    // "".
    auto changing = change([key, value, emptyRemoves](Json& s) {
        if (emptyRemoves && value.isEmpty()) {
            s.erase(key);
        } else {
            setText(s, key, value);
        }
    });
    co_await changing;
}

QCoro::Task<void> AppSettingsStore::saveFlag(const char* key, bool value) {
    auto changing = change([key, value](Json& s) { s[key] = value; });
    co_await changing;
}

QCoro::Task<std::optional<SessionNote>> AppSettingsStore::loadSessionNote() const {
    auto reading = read();
    const Json settings = co_await reading;
    auto start = integerAt(settings, kSessionStart);
    // The start time decides whether there is a note at all; bases left in the file without it are
    // ignored, while a start without bases still gives a note.
    if (!start) {
        co_return std::nullopt;
    }
    SessionNote note{Timestamp::fromMicros(*start), integerAt(settings, kSessionUpBase),
                     integerAt(settings, kSessionDownBase)};
    co_return note;
}

QCoro::Task<void> AppSettingsStore::saveSessionNote(std::optional<SessionNote> note) {
    auto changing = change([note](Json& s) {
        if (!note) {
            s.erase(kSessionStart);
            s.erase(kSessionUpBase);
            s.erase(kSessionDownBase);
            return;
        }
        s[kSessionStart] = note->start.micros();
        // A base that the note lacks is erased, not skipped, so that a new start time is not
        // paired with a base left by an earlier session.
        for (const auto& [key, base] : {std::pair{kSessionUpBase, note->upBase}, std::pair{kSessionDownBase, note->downBase}}) {
            if (base) {
                s[key] = *base;
            } else {
                s.erase(key);
            }
        }
    });
    co_await changing;
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadPinnedExit(QString group) const {
    auto reading = read();
    const Json settings = co_await reading;
    auto exits = settings.find(kPinnedExits);
    if (exits == settings.end() || !exits->is_object()) {
        co_return std::nullopt;
    }
    // The temporary std::string behind c_str() lives until the end of the full expression, and
    // textAt has finished its lookup by then. A pin stored as "" reads as none.
    co_return textAt(*exits, group.toStdString().c_str());
}

QCoro::Task<void> AppSettingsStore::savePinnedExit(QString group, QString node) {
    auto changing = change([group, node](Json& s) {
        // The map is rebuilt from its string entries, which drops the others. Saving group "C"
        // with node "y" over {"A": "x", "B": 3} leaves {"A": "x", "C": "y"}; a stored value that
        // is not an object is replaced altogether.
        Json exits = Json::object();
        auto stored = s.find(kPinnedExits);
        if (stored != s.end() && stored->is_object()) {
            for (const auto& [name, value] : stored->items()) {
                if (value.is_string()) {
                    exits[name] = value;
                }
            }
        }
        exits[group.toStdString()] = node.toStdString();
        s[kPinnedExits] = std::move(exits);
    });
    co_await changing;
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadRoutingMode() const { return loadText("routingMode"); }
QCoro::Task<void> AppSettingsStore::saveRoutingMode(QString mode) { return saveText("routingMode", std::move(mode), false); }

QCoro::Task<std::optional<QString>> AppSettingsStore::loadCaptureMode() const {
    auto reading = read();
    const Json settings = co_await reading;
    if (auto mode = textAt(settings, kCaptureMode)) {
        co_return mode;
    }
    // The flag counts only when captureMode has no usable text. {"proxyOnlyOptIn": true} alone
    // gives "systemProxy", and a false or missing flag gives nullopt, which leaves the choice to
    // the caller.
    if (flagAt(settings, kProxyOnlyOptIn).value_or(false)) {
        co_return QStringLiteral("systemProxy");
    }
    co_return std::nullopt;
}

QCoro::Task<void> AppSettingsStore::saveCaptureMode(QString mode) {
    auto changing = change([mode](Json& s) {
        setText(s, kCaptureMode, mode);
        // Erased with the same write that stores the mode, so the flag cannot come back into
        // effect if captureMode is later empty or missing.
        s.erase(kProxyOnlyOptIn);
    });
    co_await changing;
}

QCoro::Task<std::optional<Json>> AppSettingsStore::loadDnsTunnel() const {
    auto reading = read();
    const Json settings = co_await reading;
    auto it = settings.find("dnsTunnel");
    if (it == settings.end() || !it->is_object()) {
        co_return std::nullopt;
    }
    // Copied out because it points into settings, which ends with this coroutine.
    Json config = *it;
    co_return config;
}

QCoro::Task<void> AppSettingsStore::saveDnsTunnel(Json config) {
    auto changing = change([config = std::move(config)](Json& s) { s["dnsTunnel"] = config; });
    co_await changing;
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadSelectedProfileId() const { return loadText("selectedProfileId"); }
QCoro::Task<void> AppSettingsStore::saveSelectedProfileId(QString id) {
    // An empty id removes the key, so clearing the selection leaves no entry behind.
    return saveText("selectedProfileId", std::move(id), true);
}

QCoro::Task<bool> AppSettingsStore::loadTrafficChartVisible() const { return loadFlag("trafficChartVisible", false); }
QCoro::Task<void> AppSettingsStore::saveTrafficChartVisible(bool visible) { return saveFlag("trafficChartVisible", visible); }

QCoro::Task<std::optional<QString>> AppSettingsStore::loadTrafficChartWindow() const { return loadText("trafficChartWindow"); }
QCoro::Task<void> AppSettingsStore::saveTrafficChartWindow(QString window) {
    return saveText("trafficChartWindow", std::move(window), false);
}

QCoro::Task<std::map<QString, QString>> AppSettingsStore::loadSubscriptionNotices() const {
    auto reading = read();
    const Json settings = co_await reading;
    std::map<QString, QString> notices;
    auto it = settings.find(kSubscriptionNotices);
    if (it != settings.end() && it->is_object()) {
        for (const auto& [id, value] : it->items()) {
            // Entries that are not strings or are empty are passed over one by one, so a damaged
            // entry does not cost the others.
            if (value.is_string() && !value.get<std::string>().empty()) {
                notices.emplace(toText(id), toText(value.get<std::string>()));
            }
        }
    }
    co_return notices;
}

QCoro::Task<void> AppSettingsStore::saveSubscriptionNotices(std::map<QString, QString> notices) {
    auto changing = change([notices = std::move(notices)](Json& s) {
        // Starts from an empty object, unlike savePinnedExit: the map passed in replaces the
        // stored one, and ids missing from it are gone after the save. Callers must pass the
        // complete map.
        Json map = Json::object();
        for (const auto& [id, key] : notices) {
            map[id.toStdString()] = key.toStdString();
        }
        s[kSubscriptionNotices] = std::move(map);
    });
    co_await changing;
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadAnnouncedCoreVersion() const {
    return loadText("announcedCoreVersion");
}
QCoro::Task<void> AppSettingsStore::saveAnnouncedCoreVersion(QString version) {
    return saveText("announcedCoreVersion", std::move(version), false);
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadLocale() const { return loadText("locale"); }
QCoro::Task<void> AppSettingsStore::saveLocale(QString languageCode) {
    return saveText("locale", std::move(languageCode), false);
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadLogFilterLevel() const { return loadText("logFilterLevel"); }
QCoro::Task<void> AppSettingsStore::saveLogFilterLevel(QString level) {
    return saveText("logFilterLevel", std::move(level), false);
}

QCoro::Task<std::optional<QString>> AppSettingsStore::loadThemeMode() const { return loadText("themeMode"); }
QCoro::Task<void> AppSettingsStore::saveThemeMode(QString mode) { return saveText("themeMode", std::move(mode), false); }

QCoro::Task<std::optional<QString>> AppSettingsStore::loadPaletteId() const { return loadText("paletteId"); }
QCoro::Task<void> AppSettingsStore::savePaletteId(QString id) { return saveText("paletteId", std::move(id), false); }

// Read with loadAnyText, so the caller can tell a stored "" from a channel that was never saved.
QCoro::Task<std::optional<QString>> AppSettingsStore::loadCoreChannel() const { return loadAnyText("coreChannel"); }
QCoro::Task<void> AppSettingsStore::saveCoreChannel(QString channel) {
    return saveText("coreChannel", std::move(channel), false);
}

// On unless a stored false says otherwise, so a new installation or a lost settings file gives
// true.
QCoro::Task<bool> AppSettingsStore::loadCoreAutoUpdate() const { return loadFlag("coreAutoUpdate", true); }
QCoro::Task<void> AppSettingsStore::saveCoreAutoUpdate(bool enabled) { return saveFlag("coreAutoUpdate", enabled); }

QCoro::Task<std::optional<QString>> AppSettingsStore::loadNotificationLevel() const {
    return loadAnyText("notificationLevel");
}
QCoro::Task<void> AppSettingsStore::saveNotificationLevel(QString level) {
    return saveText("notificationLevel", std::move(level), false);
}

QCoro::Task<std::optional<double>> AppSettingsStore::loadUiScaleManual() const {
    auto reading = read();
    const Json settings = co_await reading;
    auto it = settings.find("uiScaleManual");
    // Accepts whole numbers as well, so a stored 1 loads as 1.0; text such as "1.5" does not
    // count.
    if (it == settings.end() || !it->is_number()) {
        co_return std::nullopt;
    }
    co_return it->get<double>();
}

QCoro::Task<void> AppSettingsStore::saveUiScaleManual(std::optional<double> scale) {
    auto changing = change([scale](Json& s) {
        if (scale) {
            s["uiScaleManual"] = *scale;
        } else {
            s.erase("uiScaleManual");
        }
    });
    co_await changing;
}

QCoro::Task<bool> AppSettingsStore::loadKillSwitch() const { return loadFlag("killSwitch", false); }
QCoro::Task<void> AppSettingsStore::saveKillSwitch(bool enabled) { return saveFlag("killSwitch", enabled); }

// The default is true, unlike the kill switch above: without a stored choice, protection is kept
// on quit.
QCoro::Task<bool> AppSettingsStore::loadKeepProtectionOnQuit() const { return loadFlag("keepProtectionOnQuit", true); }
QCoro::Task<void> AppSettingsStore::saveKeepProtectionOnQuit(bool enabled) {
    return saveFlag("keepProtectionOnQuit", enabled);
}

QCoro::Task<bool> AppSettingsStore::loadConnectOnLaunch() const { return loadFlag("connectOnLaunch", false); }
QCoro::Task<void> AppSettingsStore::saveConnectOnLaunch(bool enabled) { return saveFlag("connectOnLaunch", enabled); }

QCoro::Task<std::optional<QString>> AppSettingsStore::loadViewMode() const { return loadText("viewMode"); }
QCoro::Task<void> AppSettingsStore::saveViewMode(QString mode) { return saveText("viewMode", std::move(mode), true); }

} // namespace tarvel
