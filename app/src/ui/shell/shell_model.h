#pragma once

#include "base/clock.h"
#include "connection/connection_ui_state.h"
#include "connection/session_failure.h"
#include "controls/tone.h"
#include "data/navigation/nav_id.h"
#include "i18n/app_localizations.h"
#include "platform/hero_paw_cursors.h"
#include "state/view_model.h"
#include "ui/home/session_uptime_badge.h"
#include "ui/shell/nav_layout.h"
#include "ui/traffic/session_stats_model.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQuickItem;

namespace tarvel {

/// One of the shell's destinations, in the shell's fixed order.
struct ShellDestination {
    NavId id;
    /// The icon glyph of the icon font.
    QString icon;
    /// The label in the current language.
    QString label;
};

/// The three destinations (home, subscriptions, settings) with the labels of `catalogue`.
[[nodiscard]] std::vector<ShellDestination> shellDestinations(const AppLocalizations& catalogue);

/// The view model of `AppShell`: the destinations and the selected one, the session's status word
/// and tone beside the navigation, the rail's measures, the session corner's content, the home
/// taps of the easter egg and the paw cursors of the home item.
class ShellModel final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell's context")
    Q_MOC_INCLUDE("ui/home/session_uptime_badge.h")

    /// Each destination as {id, icon, label}, in list order.
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY textsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY statusChanged)
    /// The status's tone (`Theme.tones` gives its colours).
    Q_PROPERTY(tarvel::Tone::Value statusTone READ statusTone NOTIFY statusChanged)
    /// The UI scale the rail is measured at (the view binds the theme's).
    Q_PROPERTY(qreal uiScale READ uiScale WRITE setUiScale NOTIFY measuresChanged)
    Q_PROPERTY(qreal railWidth READ railWidth NOTIFY measuresChanged)
    /// The factor on the rail status word's font size.
    Q_PROPERTY(qreal statusFontScale READ statusFontScale NOTIFY measuresChanged)
    /// The session corner has content: home selected, connected, with a session start.
    Q_PROPERTY(bool cornerShown READ cornerShown NOTIFY cornerChanged)
    /// The running session's clock while the corner is shown, else null.
    Q_PROPERTY(tarvel::SessionUptime* uptime READ uptime NOTIFY cornerChanged)
    /// Whether the brand raises the mascot on home taps.
    Q_PROPERTY(bool mascotEasterEgg READ mascotEasterEgg NOTIFY brandChanged)
    Q_PROPERTY(bool hasPawCursors READ hasPawCursors NOTIFY cursorsChanged)
    /// The session statistics the corner shows where they fit.
    Q_PROPERTY(tarvel::SessionStatsModel* stats READ stats CONSTANT)

public:
    explicit ShellModel(state::ProviderContainer& container, QObject* parent = nullptr,
                        TextMeasurer measure = sharedTextMeasurer());
    ~ShellModel() override;

    [[nodiscard]] QVariantList destinations() const;
    [[nodiscard]] int selectedIndex() const;
    [[nodiscard]] QString selectedId() const { return navIdName(m_selected); }
    [[nodiscard]] QString statusWord() const { return m_statusWord; }
    [[nodiscard]] Tone::Value statusTone() const { return m_statusTone; }
    [[nodiscard]] qreal uiScale() const { return m_uiScale; }
    void setUiScale(qreal scale);
    [[nodiscard]] qreal railWidth() const { return m_railWidth; }
    [[nodiscard]] qreal statusFontScale() const { return m_statusFontScale; }
    [[nodiscard]] bool cornerShown() const { return m_uptime != nullptr; }
    [[nodiscard]] SessionUptime* uptime() const { return m_uptime; }
    [[nodiscard]] bool mascotEasterEgg() const { return m_mascotEasterEgg; }
    [[nodiscard]] bool hasPawCursors() const { return m_cursors != nullptr; }
    [[nodiscard]] SessionStatsModel* stats() const { return m_stats; }

    /// Makes the destination at `index` the selected one; nothing else.
    Q_INVOKABLE void select(int index);
    /// A press (rail) or tap (bar) on the home item: one hero tap when the brand has the easter egg.
    Q_INVOKABLE void registerHomeTap();
    /// Sets the home item's mouse cursor: the closed paw while pressed, else the open paw, with the
    /// brand's paw cursors; the pointing hand without them.
    Q_INVOKABLE void applyHomeCursor(QQuickItem* item, bool pressed) const;
    /// The rail (with its divider) for a width of 600 or more or not a number, else the bars.
    Q_INVOKABLE bool railFor(qreal width) const;
    /// Whether the session statistics fit beside the power button in a body of that size.
    Q_INVOKABLE bool statsFitOverlay(qreal width, qreal height, qreal textScale, qreal statsWidth) const;

signals:
    void textsChanged();
    void selectionChanged();
    void statusChanged();
    void measuresChanged();
    void cornerChanged();
    void brandChanged();
    void cursorsChanged();

private:
    void updateStatus();
    void updateMeasures();
    void updateCorner();

    TextMeasurer m_measure;
    NavId m_selected = NavId::home;
    std::optional<ConnectionUiState> m_state;
    std::optional<SessionFailure> m_failure;
    std::shared_ptr<HeroPawCursors> m_cursors;
    std::shared_ptr<Clock> m_clock;
    bool m_mascotEasterEgg = false;
    QString m_statusWord;
    Tone::Value m_statusTone = Tone::Idle;
    qreal m_uiScale = 1;
    qreal m_railWidth = 98;
    qreal m_statusFontScale = 1;
    QPointer<SessionUptime> m_uptime;
    SessionStatsModel* m_stats;
};

} // namespace tarvel
