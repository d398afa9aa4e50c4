/*
 * Feeds the settings screen from the providers and carries its actions back to them. Each watch
 * stores its value in m_in or a neighbouring member and calls refresh(), which rebuilds sections,
 * rows and palettes and signals just what differs from the last time. Actions go the other way:
 * they write to a notifier, call an injected action or start the core updater, and leave m_in
 * alone, so the screen changes once a watch reports the new state. Work that takes time runs
 * detached, and core versions need two steps: showCoreVersions() loads and stores the list, then
 * chooseCoreVersion() takes an index into it.
 */
#include "ui/settings/settings_view_model.h"

#include "base/detached.h"
#include "controls/palette_entries.h"
#include "controls/still_shown.h"
#include "data/settings/autostart_notifier.h"
#include "data/application/base_providers.h"
#include "data/settings/capture_mode_notifier.h"
#include "data/settings/color_palette_id_notifier.h"
#include "data/settings/stored_settings.h"
#include "data/session/connection_providers.h"
#include "data/core_update/core_update_providers.h"
#include "data/session/engine_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/host/host_state_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/appearance/palette_providers.h"
#include "data/session/routing_mode_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "data/settings/ui_scale_manual_notifier.h"
#include "data/appearance/ui_scale_providers.h"
#include "data/appearance/view_mode_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "palette/color_palette_catalog.h"
#include "ui/routing/action_context.h"
#include "ui/routing/routing_mode_view_model.h"
#include "ui/settings/settings_open_section.h"
#include "ui/settings/settings_texts.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace tarvel {

namespace {

// The row's key is left out because refresh() files the map under it. Every entry is present for
// every row, so QML finds the same names whatever kind of control the row has.
QVariantMap rowMap(const SettingsRow& row, bool first) {
    QVariantMap map{
        {QStringLiteral("title"), row.title},
        {QStringLiteral("subtitle"), row.subtitle},
        {QStringLiteral("label"), row.label},
        {QStringLiteral("checked"), row.checked},
        {QStringLiteral("selected"), row.selected},
        {QStringLiteral("first"), first},
    };
    // No value and an empty value differ: the first shows nothing at the row's end.
    map.insert(QStringLiteral("value"), row.value ? QVariant(*row.value) : QVariant());
    return map;
}

// Brings `map` to `values`: a key whose value changed is set alone, so only what reads that key
// is told. Keys that come or go give a new map (true), which the screen then reads afresh.
bool follow(QQmlPropertyMap*& map, const QVariantMap& values, QObject* owner) {
    // The comparison depends on order. It holds because the map was filled from a QVariantMap,
    // which iterates in key order, and the branch below only sets keys that already exist. Going
    // from {a: 1, b: 2} to {a: 1, b: 3} sets b alone and returns false; going to {a: 1} builds a
    // new map. A null map, as on the first call, also takes the new-map path.
    if (map && map->keys() == QStringList(values.keyBegin(), values.keyEnd())) {
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (map->value(it.key()) != it.value()) {
                map->insert(it.key(), it.value());
            }
        }
        return false;
    }
    if (map) {
        // QML may still hold the old one until its bindings have read the new one.
        map->deleteLater();
    }
    map = new QQmlPropertyMap(owner);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        map->insert(it.key(), it.value());
    }
    return true;
}

} // namespace

SettingsViewModel::SettingsViewModel(state::ProviderContainer& container, SettingsActions actions, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_actions(std::move(actions)) {
    m_routing = new RoutingModeViewModel(container, view, this);

    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_in.locale = locale.value();
        // Kept as a pointer so that a language change just repoints it; the refresh() after it
        // then rebuilds every text in the new language. localeInUse() gets the whole async value,
        // while m_in.locale holds only a loaded one.
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        refresh();
    });
    // The open section is not part of the rows, so it has its own signal and skips refresh().
    watch(settingsOpenSectionProvider, [this](const std::optional<QString>& open) {
        if (open != m_openSection) {
            m_openSection = open;
            emit openSectionChanged();
        }
    });
    watch(capabilitiesProvider, [this](const ScreenCapabilities& caps) {
        m_in.advanced = caps.showAdvancedTools;
        refresh();
    });
    watch(platformCapabilitiesProvider, [this](const PlatformCapabilities& host) {
        m_in.host = host;
        refresh();
    });
    watch(helperServiceProvider, [this](const std::shared_ptr<HelperService>& helper) {
        m_in.helperService = helper != nullptr;
        refresh();
    });
    watch(removableHelperInstalledProvider, [this](const state::AsyncValue<bool>& installed) {
        // While no value is there the helper counts as not installed. The same pattern follows for
        // the other inputs: each falls back to a fixed stand-by value, so refresh() never has to
        // deal with loading.
        m_in.removableHelper = installed.value().value_or(false);
        refresh();
    });
    watch(protectionFullProvider, [this](const state::AsyncValue<bool>& full) {
        m_in.protectionHealthy = full.value().value_or(false);
        refresh();
    });
    watch(captureModeProvider, [this](const state::AsyncValue<std::optional<CaptureMode>>& mode) {
        // The value is an optional inside an optional: the outer one is empty without a loaded
        // value, the inner one when no mode is set. Both collapse to none here.
        m_in.captureMode = mode.value().value_or(std::nullopt);
        refresh();
    });
    watch(canHoldTrafficProvider, [this](const bool& can) {
        m_in.canHoldTraffic = can;
        refresh();
    });
    watch(dnsCaptureProvider, [this](const std::shared_ptr<MacosDnsCapture>& capture) {
        m_in.dnsCapture = capture != nullptr;
        refresh();
    });
    watch(sessionOutlivesAppProvider, [this](const bool& outlives) {
        m_in.sessionOutlivesApp = outlives;
        refresh();
    });
    watch(routingModeProvider, [this](const state::AsyncValue<RoutingMode>& mode) {
        m_in.routingMode = mode.value().value_or(RoutingMode::rule);
        refresh();
    });
    watch(routingModeApplyStatusProvider, [this](const RoutingModeApplyStatus& status) {
        m_in.applyStatus = status;
        refresh();
    });
    watch(connectOnLaunchProvider, [this](const state::AsyncValue<bool>& on) {
        m_in.connectOnLaunch = on.value().value_or(false);
        refresh();
    });
    watch(keepProtectionOnQuitProvider, [this](const state::AsyncValue<bool>& on) {
        // The stand-by value is true here, unlike for the other protection and start switches, and
        // matches the default in SettingsInputs. Change both together, or the switch could flip
        // while loading.
        m_in.keepProtectionOnQuit = on.value().value_or(true);
        refresh();
    });
    watch(autostartProvider, [this](const state::AsyncValue<bool>& on) {
        m_in.autostart = on.value().value_or(false);
        refresh();
    });
    watch(killSwitchProvider, [this](const state::AsyncValue<bool>& on) {
        m_in.killSwitch = on.value().value_or(false);
        refresh();
    });
    watch(bypassRulesProvider, [this](const state::AsyncValue<QList<BypassRule>>& rules) {
        m_in.bypassRules = rules.value() ? rules.value()->size() : 0;
        refresh();
    });
    watch(excludedAppsProvider, [this](const state::AsyncValue<QStringList>& apps) {
        m_in.excludedApps = apps.value() ? apps.value()->size() : 0;
        refresh();
    });
    watch(brandConfigProvider, [this](const BrandConfig& brand) {
        m_in.brandName = brand.name;
        m_mascot = brand.features.mascotEasterEgg;
        m_morse = brand.features.morseWordmark;
        refresh();
    });
    watch(activeColorPaletteProvider, [this](const ColorPalette& palette) {
        m_in.palette = palette;
        refresh();
    });
    watch(colorPaletteCatalogProvider, [this](const state::AsyncValue<ColorPaletteCatalog>& catalog) {
        // Copied into an object of its own, which refresh() and stepPalette() read later, after
        // the callback's argument is gone. Null means that no catalogue is loaded.
        m_catalog = catalog.value() ? std::make_shared<const ColorPaletteCatalog>(*catalog.value()) : nullptr;
        refresh();
    });
    watch(colorPaletteIdProvider, [this](const state::AsyncValue<QString>& id) {
        // The position stepPalette() starts from; until the stored id is loaded that is the
        // built-in palette.
        m_paletteId = id.value().value_or(ColorPalette::builtIn().id);
        refresh();
    });
    watch(themeModeProvider, [this](const state::AsyncValue<ThemeMode>& mode) {
        m_in.themeMode = mode.value().value_or(ThemeMode::dark);
        refresh();
    });
    watch(uiScaleManualProvider, [this](const state::AsyncValue<std::optional<double>>& scale) {
        m_scaleManual = scale.value().value_or(std::nullopt);
        refresh();
    });
    watch(effectiveUiScaleProvider, [this](const double& scale) {
        m_scaleInUse = scale;
        refresh();
    });
    watch(notificationLevelProvider, [this](const state::AsyncValue<NotificationLevel>& level) {
        m_in.notificationLevel = level.value().value_or(NotificationLevel::normal);
        refresh();
    });
    watch(coreUpdaterAppliesProvider, [this](const state::AsyncValue<bool>& applies) {
        m_in.coreUpdaterApplies = applies.value().value_or(false);
        // The updater's state is watched only after the provider has said that it applies, since
        // watching it needs the updater. A later false leaves that watch in place, and watchCore()
        // ignores a repeated true.
        if (m_in.coreUpdaterApplies) {
            watchCore();
        }
        refresh();
    });
    watch(coreVersionProvider, [this](const state::AsyncValue<std::optional<QString>>& version) {
        m_in.coreVersion = version.value().value_or(std::nullopt);
        refresh();
    });
    watch(coreAutoUpdateProvider, [this](const state::AsyncValue<bool>& on) {
        // press() reads this as well: with true, "check now" also installs what it finds, and that
        // holds for the stand-by value too.
        m_in.coreAutoUpdate = on.value().value_or(true);
        refresh();
    });
    watch(coreChannelProvider, [this](const state::AsyncValue<CoreChannel>& channel) {
        m_in.coreChannel = channel.value().value_or(CoreChannel::stable);
        refresh();
    });
    watch(appVersionProvider, [this](const state::AsyncValue<AppVersionInfo>& version) {
        // Kept as the whole async value, because the version row tells a failed load from one
        // still running.
        m_in.appVersion = version;
        refresh();
    });
    watch(isConnectedProvider, [this](const bool& connected) {
        // Not a row input: it only picks the picture in mascotAsset().
        m_connected = connected;
        refresh();
    });
    // Must come after the last watch. Until then refresh() returns at once, so callbacks that run
    // during registration only store their input, and the first build sees all of them together
    // instead of a half-filled m_in.
    m_ready = true;
    refresh();
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::watchCore() {
    // The updater exists only where it applies: built on first need, never on macOS.
    if (m_watchingCore) {
        return;
    }
    m_watchingCore = true;
    watch(coreUpdateStateProvider, [this](const state::AsyncValue<CoreUpdateState>& updateState) {
        m_in.coreState = updateState.value();
        refresh();
    });
}

const AppLocalizations& SettingsViewModel::texts() const {
    // English stands in until the locale watch has set m_texts, so callers always get a usable
    // reference.
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

std::shared_ptr<ActionContext> SettingsViewModel::actionContext() const {
    return std::make_shared<ItemActionContext>(m_view, texts());
}

QString SettingsViewModel::viewMode() const {
    return m_in.advanced ? QStringLiteral("advanced") : QStringLiteral("simple");
}

// An invalid QVariant means automatic scaling or a choice not loaded yet; setScale() reads an
// invalid value the same way.
QVariant SettingsViewModel::scaleManual() const {
    return m_scaleManual ? QVariant(*m_scaleManual) : QVariant();
}

QString SettingsViewModel::mascotAsset() const {
    return m_connected ? QStringLiteral("assets/brand/logo-mark-happy.svg") : QStringLiteral("assets/brand/logo-mark.svg");
}

// Empty both while loading and after a failure, unlike the version row, which has a text for the
// failure.
QString SettingsViewModel::appVersionDisplay() const {
    return m_in.appVersion.value() ? m_in.appVersion.value()->display() : QString();
}

// Rebuilds everything shown from the stored inputs, then compares with what was shown before. The
// order matters: members are replaced first, the two property maps follow them, and only then does
// announced() read the getters. A signal sent earlier would let bindings read a mix of old and new
// values.
void SettingsViewModel::refresh() {
    if (!m_ready) {
        return;
    }
    const AppLocalizations& t = texts();
    QVariantMap sections;
    QVariantMap rows;
    for (const SettingsSection& section : settingsSections(m_in, t)) {
        sections.insert(section.id, QVariantMap{{QStringLiteral("title"), section.title},
                                                {QStringLiteral("summary"), section.summary}});
        bool first = true;
        for (const SettingsRow& row : section.rows) {
            // Rows of all sections share one flat map, so a key must be unique across the whole
            // screen; a repeated one would replace the earlier row. The flag is true for the first
            // row of each section, not just of the screen.
            rows.insert(row.key, rowMap(row, first));
            first = false;
        }
    }

    QVariantList palettes;
    const auto addPalette = [&](const ColorPalette& palette) {
        QVariantMap entry = palettePickerEntry(palette);
        // Replaces any label the picker entry brought along with one in the current language.
        entry.insert(QStringLiteral("label"), settingsPaletteLabel(t, palette));
        palettes.append(entry);
    };
    if (m_catalog) {
        for (const ColorPalette& palette : m_catalog->palettes()) {
            addPalette(palette);
        }
    }
    // Covers both a catalogue that is not loaded and one without palettes, so the picker has at
    // least one entry.
    if (palettes.isEmpty()) {
        addPalette(ColorPalette::builtIn());
    }

    m_sections = std::move(sections);
    m_rows = std::move(rows);
    m_palettes = std::move(palettes);
    // True means that the map object itself was replaced, so QML must fetch the new one. Changes
    // within the same map are told by the map, key by key.
    if (follow(m_sectionMap, m_sections, this)) {
        emit sectionKeysChanged();
    }
    if (follow(m_rowMap, m_rows, this)) {
        emit rowKeysChanged();
    }
    // The bindings on `changed` read these values whole: most inputs (those of a connect, say)
    // change nothing shown, and announcing them anyway re-evaluated them for nothing.
    QVariantList now = announced();
    if (now == m_announced) {
        return;
    }
    m_announced = std::move(now);
    emit changed();
}

// Collects the current value of each property of this class that has `changed` as its notify
// signal. A new property declared that way takes part without a change here. Its getter then runs
// on every refresh() that gets this far, so it should be cheap and have no side effects.
QVariantList SettingsViewModel::announced() const {
    const QMetaMethod signal = QMetaMethod::fromSignal(&SettingsViewModel::changed);
    const QMetaObject* meta = metaObject();
    QVariantList values;
    // Starts at this class's own properties and leaves out inherited ones.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.notifySignal() == signal) {
            values.append(property.read(this));
        }
    }
    return values;
}

// The provider holds a single id, so opening one section closes the other. With
// "settings-section-core" open, the same id gives none, while "settings-section-about" takes its
// place.
void SettingsViewModel::toggleSection(const QString& id) {
    auto open = container().notifier(settingsOpenSectionProvider);
    const std::optional<QString> current = container().read(settingsOpenSectionProvider);
    open->set(current == id ? std::nullopt : std::optional<QString>(id));
}

void SettingsViewModel::setViewMode(const QString& mode) {
    // A name that is not a view mode is dropped and the pinned mode stays as it was.
    if (const auto chosen = viewModeFromName(mode)) {
        startDetached(container().notifier(pinnedViewModeProvider)->set(*chosen), QStringLiteral("settings: view mode"));
    }
}

// Stores the wanted state under the row's key; an unknown key does nothing. The strings must match
// the row keys used on the screen, as nothing else ties a switch to its provider.
void SettingsViewModel::setSwitch(const QString& key, bool on) {
    const QString what = QStringLiteral("settings: ") + key;
    if (key == u"settings-connect-on-start") {
        startDetached(container().notifier(connectOnLaunchProvider)->set(on), what);
    } else if (key == u"settings-keep-protection") {
        startDetached(container().notifier(keepProtectionOnQuitProvider)->set(on), what);
    } else if (key == u"settings-autostart") {
        startDetached(container().notifier(autostartProvider)->set(on), what);
    } else if (key == u"settings-kill-switch") {
        startDetached(container().notifier(killSwitchProvider)->set(on), what);
    } else if (key == u"core-auto-update") {
        startDetached(container().notifier(coreAutoUpdateProvider)->set(on), what);
    }
}

// The value comes from the screen as a name and is parsed back to its enum; a name that does not
// parse changes nothing.
void SettingsViewModel::choose(const QString& key, const QString& value) {
    const QString what = QStringLiteral("settings: ") + key;
    if (key == u"settings-protection") {
        const auto mode = captureModeFromName(value);
        // The capture mode goes through an injected action with a context for the view, not
        // straight to a notifier like the choices below. Without that action the press has no
        // effect.
        if (mode && m_actions.setCaptureMode) {
            runDetached([&] { return m_actions.setCaptureMode(actionContext(), container(), *mode); }, what);
        }
    } else if (key == u"settings-color-scheme") {
        if (const auto mode = themeModeFromName(value)) {
            startDetached(container().notifier(themeModeProvider)->set(*mode), what);
        }
    } else if (key == u"settings-notifications") {
        if (const auto level = notificationLevelFromName(value)) {
            startDetached(container().notifier(notificationLevelProvider)->set(*level), what);
        }
    } else if (key == u"core-channel") {
        if (const auto channel = coreChannelFromName(value)) {
            startDetached(container().notifier(coreChannelProvider)->set(*channel), what);
        }
    }
}

void SettingsViewModel::press(const QString& key) {
    const QString what = QStringLiteral("settings: ") + key;
    if (key == u"settings-service-remove") {
        if (m_actions.uninstallProtectionService) {
            runDetached([&] { return m_actions.uninstallProtectionService(actionContext(), container()); }, what);
        }
    } else if (key == u"settings-uninstall") {
        if (m_actions.uninstallAppFromMachine) {
            runDetached([&] { return m_actions.uninstallAppFromMachine(actionContext(), container()); }, what);
        }
    } else if (key == u"core-check-now") {
        // The outcome reaches the row through the updater's state; nobody waits here.
        std::shared_ptr<CoreUpdater> updater = container().read(coreUpdaterProvider);
        // With automatic updates on, the check goes on to update; with them off it stops at the
        // check, and the row can show the new version as available.
        if (m_in.coreAutoUpdate) {
            startDetached(updater->checkAndUpdate(m_in.coreChannel), QStringLiteral("settings: core check and update"));
        } else {
            // The lambda captures nothing and takes the updater and channel as parameters, because
            // a coroutine copies its parameters into its frame. Captures would live in the
            // temporary lambda object, which is gone once this statement ends, while the check may
            // still be running.
            startDetached([](std::shared_ptr<CoreUpdater> u, CoreChannel channel) -> QCoro::Task<void> {
                auto checking = u->check(channel);
                (void)co_await checking;
            }(updater, m_in.coreChannel),
                          QStringLiteral("settings: core check"));
        }
    } else if (key == u"core-versions") {
        // One list at a time: a second press while the first loads would open a second dialog.
        if (m_coreVersionsLoading) {
            return;
        }
        // Set before the start, as the task may run up to its first wait at once.
        // showCoreVersions() clears it on success and on failure.
        m_coreVersionsLoading = true;
        startDetached(showCoreVersions(), QStringLiteral("settings: core versions"));
    }
}

QCoro::Task<void> SettingsViewModel::showCoreVersions() {
    // The view model may be destroyed while the list loads. After the wait, members are reached
    // only through this pointer, once it has been tested; the updater stays alive through the
    // local shared pointer.
    QPointer<SettingsViewModel> self(this);
    std::shared_ptr<CoreUpdater> updater = container().read(coreUpdaterProvider);
    const CoreChannel channel = m_in.coreChannel;
    auto loading = updater->rollbackOptions(channel);
    QList<CoreVersionOption> options;
    try {
        options = co_await loading;
    } catch (...) {
        if (self) {
            self->m_coreVersionsLoading = false;
        }
        // Passed on after the flag is cleared, so that the detached runner still learns of the
        // failure and a later press can try again.
        throw;
    }
    if (!self) {
        co_return;
    }
    // Cleared before the test for the view, or a screen hidden during loading would block the
    // button for good.
    self->m_coreVersionsLoading = false;
    if (!isStillShown(self->m_view.data())) {
        co_return;
    }
    // Fetched after the wait, so a language change during loading is respected.
    const AppLocalizations& t = self->texts();
    QVariantList shown;
    for (const CoreVersionOption& option : options) {
        QString subtitle = coreChannelLabel(t, option.channel);
        if (option.installed) {
            subtitle += QString::fromUtf16(kSettingsJoiner) + QStringLiteral("✓");
        }
        shown.append(QVariantMap{{QStringLiteral("version"), option.version},
                                 {QStringLiteral("subtitle"), subtitle},
                                 {QStringLiteral("active"), option.active}});
    }
    // Stored before the signal, since the screen answers with an index into this list and could do
    // so from within the signal. Both lists have the same order, so index 2 on the screen is
    // option 2 here.
    self->m_versionOptions = std::move(options);
    emit self->coreVersionsReady(shown);
}

void SettingsViewModel::chooseCoreVersion(int index) {
    // An index outside the last list is ignored: with three options 0 to 2 pass, while -1 and 3 do
    // not. Before any list was loaded nothing passes.
    if (index < 0 || index >= m_versionOptions.size()) {
        return;
    }
    std::shared_ptr<CoreUpdater> updater = container().read(coreUpdaterProvider);
    // Progress and outcome show in the core row's status line.
    startDetached([](std::shared_ptr<CoreUpdater> u, CoreVersionOption chosen) -> QCoro::Task<void> {
        auto switching = u->rollbackTo(std::move(chosen));
        (void)co_await switching;
    }(updater, m_versionOptions.at(index)),
                  QStringLiteral("settings: core rollback"));
}

void SettingsViewModel::selectPalette(const QString& id) {
    startDetached(container().notifier(colorPaletteIdProvider)->set(id), QStringLiteral("settings: palette"));
}

void SettingsViewModel::stepPalette(int direction) {
    if (!m_catalog) {
        return;
    }
    // Only the sign counts: -1 goes back, while 1 and also 0 go forward. When the catalogue names
    // no neighbour, the palette stays.
    const std::optional<QString> to = direction < 0 ? m_catalog->previousId(m_paletteId) : m_catalog->nextId(m_paletteId);
    if (to) {
        selectPalette(*to);
    }
}

void SettingsViewModel::setScale(const QVariant& scale) {
    // QML's undefined arrives as an invalid value and null as a null one; both clear the manual
    // scale. A number such as 1.25 is stored as the manual scale.
    const bool automatic = !scale.isValid() || scale.isNull();
    startDetached(container().notifier(uiScaleManualProvider)->set(automatic ? std::nullopt : std::optional(scale.toDouble())),
                  QStringLiteral("settings: scale"));
}

} // namespace tarvel
