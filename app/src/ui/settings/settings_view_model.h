#pragma once

#include "state/view_model.h"
#include "ui/settings/settings_actions.h"
#include "ui/settings/settings_rows.h"
#include "update/core_version_option.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;
class ColorPaletteCatalog;
class RoutingModeViewModel;

/// The settings screen: which section cards and rows are shown, what they read, and what their
/// controls do. Every value comes from its provider (a loading one shows its stand-by value);
/// every control writes through its provider's notifier, which publishes at once and saves after.
///
/// QML reads `sections` (identifier to { title, summary }, only the cards that have rows) and
/// `rows` (row key to { title, subtitle, label, value, checked, selected, first }, only the rows
/// shown), so that the views stay the same items while what they show changes.
class SettingsViewModel final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SettingsContext for its screen")
    Q_MOC_INCLUDE("ui/routing/routing_mode_view_model.h")

    /// The sections' and rows' maps by key, read one key at a time: a change to one row
    /// re-evaluates only what shows that row. A new map is given when the keys change.
    Q_PROPERTY(QObject* sections READ sectionsByKey NOTIFY sectionKeysChanged)
    Q_PROPERTY(QObject* rows READ rowsByKey NOTIFY rowKeysChanged)
    /// The open card's identifier; empty when every card is closed.
    Q_PROPERTY(QString openSection READ openSection NOTIFY openSectionChanged)
    /// "simple" or "advanced": the effective view mode.
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY changed)
    Q_PROPERTY(tarvel::RoutingModeViewModel* routing READ routing CONSTANT)

    /// The palette picker's entries (with their "label"): the catalogue's, or only the built-in
    /// palette while it loads or after its load failed.
    Q_PROPERTY(QVariantList palettes READ palettes NOTIFY changed)
    Q_PROPERTY(QString paletteId READ paletteId NOTIFY changed)
    /// Whether the picker can step (only with a loaded catalogue).
    Q_PROPERTY(bool paletteSteps READ paletteSteps NOTIFY changed)

    /// The manual scale, or null while automatic (or loading).
    Q_PROPERTY(QVariant scaleManual READ scaleManual NOTIFY changed)
    Q_PROPERTY(double scaleInUse READ scaleInUse NOTIFY changed)

    /// Pages pushed from the rows get the window frame.
    Q_PROPERTY(bool desktopWindow READ desktopWindow NOTIFY changed)
    Q_PROPERTY(bool mascotShown READ mascotShown NOTIFY changed)
    Q_PROPERTY(bool morseShown READ morseShown NOTIFY changed)
    /// The happy drawing while connected.
    Q_PROPERTY(QString mascotAsset READ mascotAsset NOTIFY changed)
    Q_PROPERTY(QString brandName READ brandName NOTIFY changed)
    /// "v" and the application version; empty while it is not loaded.
    Q_PROPERTY(QString appVersionDisplay READ appVersionDisplay NOTIFY changed)

public:
    /// A model for `view`, which owns it; its actions report to that view.
    SettingsViewModel(state::ProviderContainer& container, SettingsActions actions, QQuickItem* view = nullptr);
    ~SettingsViewModel() override;

    [[nodiscard]] QVariantMap sections() const { return m_sections; }
    [[nodiscard]] QVariantMap rows() const { return m_rows; }
    [[nodiscard]] QObject* sectionsByKey() const { return m_sectionMap; }
    [[nodiscard]] QObject* rowsByKey() const { return m_rowMap; }
    [[nodiscard]] QString openSection() const { return m_openSection.value_or(QString()); }
    [[nodiscard]] QString viewMode() const;
    [[nodiscard]] RoutingModeViewModel* routing() const { return m_routing; }
    [[nodiscard]] QVariantList palettes() const { return m_palettes; }
    [[nodiscard]] QString paletteId() const { return m_paletteId; }
    [[nodiscard]] bool paletteSteps() const { return m_catalog != nullptr; }
    [[nodiscard]] QVariant scaleManual() const;
    [[nodiscard]] double scaleInUse() const { return m_scaleInUse; }
    [[nodiscard]] bool desktopWindow() const { return m_in.host.desktopWindow; }
    [[nodiscard]] bool mascotShown() const { return m_mascot; }
    [[nodiscard]] bool morseShown() const { return m_morse; }
    [[nodiscard]] QString mascotAsset() const;
    [[nodiscard]] QString brandName() const { return m_in.brandName; }
    [[nodiscard]] QString appVersionDisplay() const;
    [[nodiscard]] const SettingsInputs& inputs() const { return m_in; }

    /// A tap on a card's header: opens that card (closing the open one), or closes it when it is open.
    Q_INVOKABLE void toggleSection(const QString& id);
    /// Pins the view mode ("simple" or "advanced").
    Q_INVOKABLE void setViewMode(const QString& mode);
    /// A switch of the row `key` moved to `on`.
    Q_INVOKABLE void setSwitch(const QString& key, bool on);
    /// A segment `value` of the row `key` was chosen.
    Q_INVOKABLE void choose(const QString& key, const QString& value);
    /// The button of the row `key` was pressed (removals, the core check, the core versions
    /// dialog; the rows that push a page do that themselves).
    Q_INVOKABLE void press(const QString& key);
    Q_INVOKABLE void selectPalette(const QString& id);
    /// The picker's previous (-1) or next (+1) step; nothing without a loaded catalogue.
    Q_INVOKABLE void stepPalette(int direction);
    /// The new manual scale, or null to return to the automatic one.
    Q_INVOKABLE void setScale(const QVariant& scale);
    /// The option at `index` of the versions last offered: starts the switch to it.
    Q_INVOKABLE void chooseCoreVersion(int index);

signals:
    void changed();
    void sectionKeysChanged();
    void rowKeysChanged();
    void openSectionChanged();
    /// The core versions to offer, newest first ({ version, subtitle, active }); the screen opens
    /// its dialog with them.
    void coreVersionsReady(const QVariantList& options);

private:
    [[nodiscard]] const AppLocalizations& texts() const;
    [[nodiscard]] std::shared_ptr<class ActionContext> actionContext() const;
    void refresh();
    /// What QML reads through the properties that `changed` announces.
    [[nodiscard]] QVariantList announced() const;
    void watchCore();
    QCoro::Task<void> showCoreVersions();

    QPointer<QQuickItem> m_view;
    SettingsActions m_actions;
    SettingsInputs m_in;
    const AppLocalizations* m_texts = nullptr;
    RoutingModeViewModel* m_routing = nullptr;
    std::shared_ptr<const ColorPaletteCatalog> m_catalog;
    QString m_paletteId;
    std::optional<double> m_scaleManual;
    double m_scaleInUse = 1.0;
    bool m_mascot = false;
    bool m_morse = false;
    bool m_connected = false;
    bool m_watchingCore = false;
    bool m_ready = false;
    std::optional<QString> m_openSection;
    QVariantList m_announced;
    QList<CoreVersionOption> m_versionOptions;
    /// The versions list is being read for a dialog.
    bool m_coreVersionsLoading = false;

    QVariantMap m_sections;
    QVariantMap m_rows;
    QQmlPropertyMap* m_sectionMap = nullptr;
    QQmlPropertyMap* m_rowMap = nullptr;
    QVariantList m_palettes;
};

} // namespace tarvel
