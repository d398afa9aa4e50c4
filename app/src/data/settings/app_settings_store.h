#pragma once

#include "base/serial_queue.h"
#include "base/yaml_json.h"
#include "connection/session_note.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace tarvel {

/// The settings file "app_settings.json" (backup "app_settings.bak.json") in the support folder:
/// one JSON object, one typed load and save per key. Nothing is cached: every operation reads the
/// whole file, every change writes the whole object back with only its own keys changed, so keys
/// this build does not know survive. A value of the wrong type reads as absent. Changes run one at
/// a time (two made at once both land); loads do not wait for them. The file holds the controller
/// secret, so it and its backup are readable by the user only.
class AppSettingsStore {
public:
    explicit AppSettingsStore(QString supportDir);
    AppSettingsStore(const AppSettingsStore&) = delete;
    AppSettingsStore& operator=(const AppSettingsStore&) = delete;

    [[nodiscard]] const QString& supportDir() const { return m_supportDir; }
    [[nodiscard]] QString settingsPath() const;
    [[nodiscard]] QString backupPath() const;

    /// The whole object: the main file, else the backup, else empty; a file that does not decode to
    /// an object counts as missing. Throws JsonFileError when a file exists but cannot be read.
    QCoro::Task<Json> read() const;

    /// Reads, lets `edit` change the object and writes it back, after every earlier change has
    /// finished.
    QCoro::Task<void> change(std::function<void(Json&)> edit);

    QCoro::Task<std::optional<SessionNote>> loadSessionNote() const;
    /// None removes the session keys.
    QCoro::Task<void> saveSessionNote(std::optional<SessionNote> note);

    /// The stored secret of the core's controller, created (48 lower-case hex digits) when missing.
    QCoro::Task<QString> ensureControllerSecret();
    /// The stored device identifier when valid (trimmed), else a new one that is stored.
    QCoro::Task<QString> ensureDeviceHwid();

    QCoro::Task<std::optional<QString>> loadPinnedExit(QString group) const;
    QCoro::Task<void> savePinnedExit(QString group, QString node);

    QCoro::Task<std::optional<QString>> loadRoutingMode() const;
    QCoro::Task<void> saveRoutingMode(QString mode);

    /// "captureMode", else "systemProxy" for the legacy "proxyOnlyOptIn": true.
    QCoro::Task<std::optional<QString>> loadCaptureMode() const;
    /// Also drops the legacy "proxyOnlyOptIn".
    QCoro::Task<void> saveCaptureMode(QString mode);

    QCoro::Task<std::optional<Json>> loadDnsTunnel() const;
    QCoro::Task<void> saveDnsTunnel(Json config);

    QCoro::Task<std::optional<QString>> loadSelectedProfileId() const;
    /// An empty id removes the key.
    QCoro::Task<void> saveSelectedProfileId(QString id);

    QCoro::Task<bool> loadTrafficChartVisible() const;
    QCoro::Task<void> saveTrafficChartVisible(bool visible);

    QCoro::Task<std::optional<QString>> loadTrafficChartWindow() const;
    QCoro::Task<void> saveTrafficChartWindow(QString window);

    /// Subscription id to the key of the notice last shown for it.
    QCoro::Task<std::map<QString, QString>> loadSubscriptionNotices() const;
    QCoro::Task<void> saveSubscriptionNotices(std::map<QString, QString> notices);

    QCoro::Task<std::optional<QString>> loadAnnouncedCoreVersion() const;
    QCoro::Task<void> saveAnnouncedCoreVersion(QString version);

    QCoro::Task<std::optional<QString>> loadLocale() const;
    QCoro::Task<void> saveLocale(QString languageCode);

    QCoro::Task<std::optional<QString>> loadLogFilterLevel() const;
    QCoro::Task<void> saveLogFilterLevel(QString level);

    QCoro::Task<std::optional<QString>> loadThemeMode() const;
    QCoro::Task<void> saveThemeMode(QString mode);

    QCoro::Task<std::optional<QString>> loadPaletteId() const;
    QCoro::Task<void> savePaletteId(QString id);

    /// Any stored text, the empty one too.
    QCoro::Task<std::optional<QString>> loadCoreChannel() const;
    QCoro::Task<void> saveCoreChannel(QString channel);

    /// True unless a Boolean false is stored.
    QCoro::Task<bool> loadCoreAutoUpdate() const;
    QCoro::Task<void> saveCoreAutoUpdate(bool enabled);

    /// Any stored text, the empty one too.
    QCoro::Task<std::optional<QString>> loadNotificationLevel() const;
    QCoro::Task<void> saveNotificationLevel(QString level);

    /// Any stored number, as a real.
    QCoro::Task<std::optional<double>> loadUiScaleManual() const;
    /// None removes the key (automatic scale).
    QCoro::Task<void> saveUiScaleManual(std::optional<double> scale);

    QCoro::Task<bool> loadKillSwitch() const;
    QCoro::Task<void> saveKillSwitch(bool enabled);

    QCoro::Task<bool> loadKeepProtectionOnQuit() const;
    QCoro::Task<void> saveKeepProtectionOnQuit(bool enabled);

    QCoro::Task<bool> loadConnectOnLaunch() const;
    QCoro::Task<void> saveConnectOnLaunch(bool enabled);

    QCoro::Task<std::optional<QString>> loadViewMode() const;
    /// An empty name removes the key.
    QCoro::Task<void> saveViewMode(QString mode);

    /// Readers of one value of the object; each gives none (or the default) for a wrong type.
    [[nodiscard]] static std::optional<QString> textAt(const Json& settings, const char* key);
    [[nodiscard]] static std::optional<QString> anyTextAt(const Json& settings, const char* key);
    [[nodiscard]] static std::optional<bool> flagAt(const Json& settings, const char* key);

private:
    QCoro::Task<std::optional<QString>> loadText(const char* key) const;
    QCoro::Task<std::optional<QString>> loadAnyText(const char* key) const;
    QCoro::Task<bool> loadFlag(const char* key, bool fallback) const;
    QCoro::Task<void> saveText(const char* key, QString value, bool emptyRemoves);
    QCoro::Task<void> saveFlag(const char* key, bool value);

    QCoro::Task<void> changeSteps(std::function<void(Json&)> edit);
    QCoro::Task<QString> ensureSteps(const char* key, std::function<std::optional<QString>(const Json&)> present,
                                     std::function<QString()> create);
    QCoro::Task<void> write(Json settings) const;

    QString m_supportDir;
    SerialQueue m_changes;
};

} // namespace tarvel
