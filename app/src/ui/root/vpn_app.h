#pragma once

#include "state/view_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvel {

class TextCatalogue;
class ThemeFeed;
class ToolkitCatalogues;
class ThemeInputs;

/// A duty the root starts once per process.
using VpnAppStarter = std::function<void(state::ProviderContainer&)>;

/// The once-per-process duties in their order: event-log hydration, stale system-proxy repair,
/// removal of an orphaned core's pid file, the daily core-update watch, the half-hourly
/// subscription refresh, and the adoption of a running session then the connect on launch.
[[nodiscard]] std::vector<VpnAppStarter> defaultVpnAppStarters();

/// Tests only: forgets which starters ran in this process.
void resetVpnAppStartersForTests();

struct VpnAppOptions {
    std::vector<VpnAppStarter> starters = defaultVpnAppStarters();
    /// The system's text scale; Qt gives none, so 1.
    double systemTextScale = 1.0;
    /// The ambient icon size the icon scale applies to.
    double ambientIconSize = 24.0;
    /// Where the theme and the language in force go (the engine's Theme inputs and catalogue);
    /// either may be null.
    ThemeInputs* themeInputs = nullptr;
    TextCatalogue* catalogue = nullptr;
};

/// The root view model: keeps the long-lived controllers alive, starts the once-per-process
/// duties, turns every change of the engine state into log lines, notices and follow-ups, and
/// gives QML the window title, theme mode, language, palette and the composed scales.
class VpnApp final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The entry makes the root view model")

    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString brandName READ brandName NOTIFY titleChanged)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(QString paletteId READ paletteId NOTIFY paletteChanged)
    Q_PROPERTY(double textScale READ textScale NOTIFY scalesChanged)
    Q_PROPERTY(double iconScale READ iconScale NOTIFY scalesChanged)
    Q_PROPERTY(double iconSize READ iconSize NOTIFY scalesChanged)

public:
    /// The theme animation's length.
    static constexpr int kThemeAnimationMs = 200;

    explicit VpnApp(state::ProviderContainer& container, VpnAppOptions options = {}, QObject* parent = nullptr);
    ~VpnApp() override;

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString brandName() const { return m_brandName; }
    /// "system", "light" or "dark"; dark while the setting loads.
    [[nodiscard]] QString themeMode() const { return m_themeMode; }
    /// "en" or "ru": the stored language, else the platform's default.
    [[nodiscard]] QString locale() const { return m_locale; }
    [[nodiscard]] QString paletteId() const { return m_paletteId; }
    [[nodiscard]] double textScale() const { return m_textScale; }
    [[nodiscard]] double iconScale() const { return m_iconScale; }
    [[nodiscard]] double iconSize() const { return m_iconScale * m_ambientIconSize; }
    /// Qt's own catalogues for its standard controls, in the language shown.
    [[nodiscard]] const ToolkitCatalogues& toolkitCatalogues() const { return *m_toolkitCatalogues; }

signals:
    void titleChanged();
    void themeModeChanged();
    void localeChanged();
    void paletteChanged();
    void scalesChanged();

private:
    void composeScales(double uiScale);

    VpnAppOptions m_options;
    Subscription m_connectionListener;
    std::unique_ptr<ThemeFeed> m_themeFeed;
    std::unique_ptr<ToolkitCatalogues> m_toolkitCatalogues;
    double m_ambientIconSize;
    QString m_title;
    QString m_brandName;
    QString m_themeMode = QStringLiteral("dark");
    QString m_locale = QStringLiteral("en");
    QString m_paletteId;
    double m_textScale = 1.0;
    double m_iconScale = 1.0;
};

} // namespace tarvel
