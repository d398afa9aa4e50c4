#pragma once

#include "base/clock.h"
#include "base/stream.h"
#include "connection/routing_mode_apply_status.h"
#include "controls/still_shown.h"
#include "state/async_value.h"
#include "state/view_model.h"
#include "ui/routing/routing_mode_view_model.h"
#include "ui/servers/server_list.h"
#include "ui/servers/server_list_model.h"
#include "vpn_engine/proxy_topology.h"
#include "vpn_engine/routing_mode.h"

#include <QColor>
#include <QPointer>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;
class ActionContext;

/// The servers page of one subscription: whether it can show anything (a prompt, the spinner)
/// and, while that subscription's session runs, its groups as sections and cards with their
/// rows. It also runs the page's actions (refresh, select, measure, the section note's switch)
/// and remembers each card's expanded state under its key for as long as the page lives, since
/// list delegates come and go while scrolling.
class ServersViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ServersContext")
    Q_MOC_INCLUDE("ui/servers/server_list_model.h")

    /// "prompt", "loading" or "list".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString promptText READ promptText NOTIFY changed)
    /// A code point of the icon font.
    Q_PROPERTY(int promptGlyph READ promptGlyph NOTIFY changed)
    /// The shown subscription's session is connected (the refresh button shows only then).
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool refreshBusy READ refreshBusy NOTIFY changed)
    /// The mode a section note is switching to, or empty.
    Q_PROPERTY(QString switchingMode READ switchingMode NOTIFY changed)
    Q_PROPERTY(tarvel::ServerListModel* entries READ entries CONSTANT)
    Q_PROPERTY(tarvel::RoutingModeViewModel* routing READ routing CONSTANT)

public:
    static constexpr int kNotLiveGlyph = 61453;
    static constexpr int kNothingGlyph = 61151;

    /// A model for `view`, which owns it; its actions report to that view.
    ServersViewModel(state::ProviderContainer& container, QString profileId, QQuickItem* view = nullptr);
    ~ServersViewModel() override;

    [[nodiscard]] QString body() const;
    [[nodiscard]] QString promptText() const;
    [[nodiscard]] int promptGlyph() const;
    [[nodiscard]] bool live() const;
    [[nodiscard]] bool refreshBusy() const { return m_refreshBusy; }
    [[nodiscard]] QString switchingMode() const { return m_switchingMode; }
    [[nodiscard]] ServerListModel* entries() { return &m_entries; }
    [[nodiscard]] RoutingModeViewModel* routing() { return m_routing; }
    [[nodiscard]] const std::vector<ServerListEntry>& listEntries() const { return *m_list; }
    /// The list is built on a worker (a large subscription's groups hold thousands of members):
    /// true from a change until its rows are in `entries`.
    [[nodiscard]] bool listPending() const { return m_listPending; }

    /// The refresh button: reads the topology again, keeping the old one shown.
    Q_INVOKABLE void refresh();
    /// A tap on `member` of the selector `group`.
    Q_INVOKABLE void select(const QString& group, const QString& member);
    /// Measures `group` for the measure control `control`; `measureFinished(control)` follows
    /// while the control is still shown. A silent run shows no toast.
    Q_INVOKABLE void measure(QQuickItem* control, const QString& group, bool silent);
    /// Whether a measure control made now for `group` measures on arrival.
    Q_INVOKABLE bool measuresOnArrival(const QString& group) const;
    /// The card's expanded state, remembered under its key.
    Q_INVOKABLE void setExpanded(const QString& key, bool expanded);
    /// True once per page for an arrival card: the first caller runs its reveal.
    Q_INVOKABLE bool takeReveal(const QString& key);
    /// The section note's "Switch to it".
    Q_INVOKABLE void switchMode(const QString& mode);
    /// Black or white: the ink of the "active" badge on `fill`.
    Q_INVOKABLE QColor activeBadgeInk(const QColor& fill) const;

signals:
    void changed();
    void measureFinished(QQuickItem* control);

private:
    struct ListJob;
    struct BuiltList;

    static BuiltList buildRows(ListJob& job);
    static QCoro::Task<void> buildList(QPointer<ServersViewModel> self, std::uint64_t generation, ListJob job);
    static QCoro::Task<void> refreshTopology(QPointer<ServersViewModel> self, StillShownGuard guard,
                                             const AppLocalizations* texts, state::ProviderContainer& container);
    static QCoro::Task<void> measureGroup(QPointer<ServersViewModel> self, QPointer<QQuickItem> control,
                                          const AppLocalizations* texts, state::ProviderContainer& container,
                                          QString group, bool silent);
    static QCoro::Task<void> switchFromNote(QPointer<ServersViewModel> self, std::shared_ptr<ActionContext> context,
                                            state::ProviderContainer& container, RoutingMode mode);

    /// Builds the list again from what the page knows now; its rows follow from a worker.
    void rebuild();
    void applyList(BuiltList built);
    /// One rebuild after what is queued now (a rebuild before it makes it unneeded).
    void scheduleRebuild();
    void followPins();
    [[nodiscard]] const AppLocalizations& texts() const;
    [[nodiscard]] const ProxyTopology* shownTopology() const;
    [[nodiscard]] bool loading() const;

    QPointer<QQuickItem> m_view;
    QString m_profileId;
    std::shared_ptr<Clock> m_clock;
    const AppLocalizations* m_texts = nullptr;
    bool m_connected = false;
    std::optional<QString> m_connectedProfileId;
    std::optional<QString> m_exitNode;
    /// The topology as the list's builds share it (null: the session has none).
    state::AsyncValue<std::shared_ptr<const ProxyTopology>> m_topology;
    std::optional<RoutingMode> m_mode;
    RoutingModeApplyStatus m_status = RoutingModeApplyStatus::idle;
    bool m_engineAvailable = false;
    std::map<QString, std::optional<QString>> m_pinned;
    std::map<QString, Subscription> m_pinSubscriptions;
    std::map<QString, bool> m_expanded;
    std::map<QString, bool> m_revealed;
    bool m_refreshBusy = false;
    QString m_switchingMode;
    /// Shared with the member rows of the list model, which read their cards from it.
    std::shared_ptr<std::vector<ServerListEntry>> m_list = std::make_shared<std::vector<ServerListEntry>>();
    ServerListModel m_entries;
    RoutingModeViewModel* m_routing = nullptr;
    bool m_ready = false;
    bool m_rebuildQueued = false;
    /// The latest build asked for: an older one that finishes later is dropped.
    std::uint64_t m_listGeneration = 0;
    bool m_listPending = false;
};

} // namespace tarvel
