/*
 * Turns session, routing, engine and topology state into the rows of the servers page and runs the
 * page's actions. Watchers store their values and ask for a rebuild, which copies the fields into
 * a job; a worker makes the rows from that job alone, and buildList applies them unless a newer
 * rebuild has begun. Actions run as detached coroutines, and those that report back hold a guarded
 * pointer because the page may close while they wait. Selecting, measuring and refreshing
 * invalidate the topology, so their effect comes back through the watchers.
 */
#include "ui/servers/servers_view_model.h"

#include "base/detached.h"
#include "base/worker.h"
#include "connection/connection_controller.h"
#include "connection/exit_members.h"
#include "controls/app_message_area.h"
#include "controls/still_shown.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/session/engine_providers.h"
#include "data/host/host_state_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/session/routing_mode_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/routing/action_context.h"
#include "ui/routing/change_routing_mode.h"
#include "ui/servers/server_arrival.h"

#include <QPointer>

#include <set>

namespace tarvel {

namespace {

// The two flags give four cases: current and idle shows the "active" badge, current during a
// change shows "unconfirmed" and the feedback, not current and idle shows the note, and not
// current during a change shows none of these.
QVariantMap sectionMap(const ServerSection& section) {
    const QString mode = routingModeName(section.mode);
    QString badge;
    if (section.current) {
        badge = section.idle ? QStringLiteral("active") : QStringLiteral("unconfirmed");
    }
    return {
        {QStringLiteral("mode"), mode},
        {QStringLiteral("title"), section.title},
        {QStringLiteral("current"), section.current},
        {QStringLiteral("idle"), section.idle},
        {QStringLiteral("badge"), badge},
        {QStringLiteral("showNote"), section.idle && !section.current},
        {QStringLiteral("showFeedback"), !section.idle && section.current},
        {QStringLiteral("noteKey"), QStringLiteral("servers-section-activate-") + mode},
    };
}

// The open state is passed in because the card itself knows only whether it opens on arrival. The
// members are left out, as they become rows of their own.
QVariantMap cardMap(const ServerCard& card, bool expanded) {
    return {
        {QStringLiteral("key"), card.key},
        {QStringLiteral("name"), card.name},
        {QStringLiteral("selector"), card.selector},
        {QStringLiteral("subtitle"), card.subtitle},
        {QStringLiteral("opensOnArrival"), card.opensOnArrival},
        {QStringLiteral("active"), card.active},
        {QStringLiteral("indented"), card.indented},
        {QStringLiteral("measureShown"), card.measureShown},
        {QStringLiteral("measureKey"), QStringLiteral("servers-measure-") + card.name},
        {QStringLiteral("measuredAgo"), card.measuredAgo},
        {QStringLiteral("kindNote"), card.kindNote},
        {QStringLiteral("selectorHint"), card.selectorHint},
        {QStringLiteral("pinNote"), card.pinNote},
        {QStringLiteral("expanded"), expanded},
    };
}

/// Selects `member` in the core, pins it when it is a server, then reads topology and pin again
/// and restarts the exit probe, whatever the selection did.
QCoro::Task<void> selectMember(state::ProviderContainer& container, QString group, QString member) {
    try {
        auto waitingEngine = container.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waitingEngine;
        auto selecting = engine->selectNode(group, member);
        co_await selecting;
        // Reached only when the selection did not throw, so a failed selection leaves the stored
        // pin as it was. Pseudo-exits are selected but not pinned.
        if (isRememberableExit(member)) {
            auto store = container.read(appSettingsStoreProvider);
            auto saving = store->savePinnedExit(group, member);
            co_await saving;
        }
    } catch (...) {
        // Dropped: the topology read below shows what the core actually uses.
    }
    // The container may have been disposed during the waits above; nothing is read again then.
    if (container.disposed()) {
        co_return;
    }
    container.invalidate(proxyTopologyProvider);
    container.invalidate(pinnedExitProvider(group));
    // A failure here is dropped too: the selection and the two invalidations are already done.
    try {
        auto waitingController = container.future(connectionControllerProvider);
        std::shared_ptr<ConnectionController> controller = co_await waitingController;
        controller->exitSwitched();
    } catch (...) {
    }
}

using SharedTopology = state::AsyncValue<std::shared_ptr<const ProxyTopology>>;

// The topology in a form the list's builds can share, copied only when it changed (a reload
// keeps the last one while it runs).
SharedTopology sharedTopology(const state::AsyncValue<std::optional<ProxyTopology>>& next, const SharedTopology& last) {
    SharedTopology out;
    if (next.hasValue()) {
        std::shared_ptr<const ProxyTopology> value;
        // A read that finished without a topology becomes a null pointer inside a value, which
        // stays distinct from having no value yet.
        if (*next.value()) {
            const auto& kept = last.value();
            // Equal content reuses the earlier object, so a read that changed nothing costs a
            // comparison but no copy.
            value = kept && *kept && **kept == **next.value() ? *kept
                                                               : std::make_shared<const ProxyTopology>(**next.value());
        }
        out = SharedTopology::data(std::move(value));
    }
    // Error and loading are laid over the value in this order. The refreshing and reloading states
    // are kept apart because loading() hides the list for one and not for the other.
    if (next.hasError()) {
        out = out.failed(next.error());
    }
    if (next.isLoading()) {
        out = next.isRefreshing() ? out.refreshing() : out.reloading();
    }
    return out;
}

} // namespace

// The page's coroutines take what they need by value: the view model may go while they wait.

QCoro::Task<void> ServersViewModel::refreshTopology(QPointer<ServersViewModel> self, StillShownGuard guard,
                                                    const AppLocalizations* texts,
                                                    state::ProviderContainer& container) {
    bool ok = false;
    try {
        // Invalidated before the future is asked for, so the wait is for a new read and not for
        // the result already held.
        container.invalidate(proxyTopologyProvider);
        auto reading = container.future(proxyTopologyProvider);
        std::optional<ProxyTopology> topology = co_await reading;
        // A read that succeeds but brings no topology is reported as a failure.
        ok = topology.has_value();
    } catch (...) {
        ok = false;
    }
    if (!self) {
        co_return;
    }
    // Only the toast depends on the page still being shown; the busy flag below is cleared
    // whenever the view model exists, or later refreshes would be turned away.
    if (guard.stillShown()) {
        (void)showAppToast(guard.item(), ok ? texts->serversRefreshed() : texts->serversSomethingWrong(),
                           ok ? AppToastKind::success : AppToastKind::error);
    }
    self->m_refreshBusy = false;
    emit self->changed();
}

QCoro::Task<void> ServersViewModel::measureGroup(QPointer<ServersViewModel> self, QPointer<QQuickItem> control,
                                                 const AppLocalizations* texts, state::ProviderContainer& container,
                                                 QString group, bool silent) {
    // Evaluated afresh at each call, since both the view model and the control may go during any
    // wait.
    const auto shown = [&] { return self && isStillShown(control.data()); };
    std::optional<QString> failure;
    try {
        // Three outcomes: unset means there was no engine to ask, empty means the test ran and no
        // server answered, and filled means success.
        std::optional<DelayMap> result;
        auto waitingEngine = container.future(engineProvider);
        std::shared_ptr<VpnEngine> engine = co_await waitingEngine;
        if (engine) {
            auto testing = engine->testGroupLatency(group);
            result = co_await testing;
        }
        // The rows show the new delays once the core is read again.
        container.invalidate(proxyTopologyProvider);
        // Waiting for this read makes measureFinished come after the new delays have been read. If
        // the read throws, the measurement is reported as failed as well.
        auto reading = container.future(proxyTopologyProvider);
        (void)co_await reading;
        if (!shown()) {
            co_return;
        }
        if (result && result->empty()) {
            failure = texts->serversNoServerAnswered();
        } else if (!result) {
            failure = texts->serversSomethingWrong();
        }
    } catch (...) {
        failure = texts->serversSomethingWrong();
    }
    // Checked again because an exception skips the check inside the try block.
    if (!shown()) {
        co_return;
    }
    if (failure && !silent) {
        (void)showAppToast(control.data(), *failure, AppToastKind::error);
    }
    // Sent after success and failure alike, silent or not, so the control can tell that its
    // measurement has ended.
    emit self->measureFinished(control.data());
}

QCoro::Task<void> ServersViewModel::switchFromNote(QPointer<ServersViewModel> self,
                                                   std::shared_ptr<ActionContext> context,
                                                   state::ProviderContainer& container, RoutingMode mode) {
    // Run on both ways out, because a mode left in m_switchingMode makes switchMode ignore further
    // requests. The guarded pointer is copied in, so a closed page turns this into a no-op.
    auto clear = [self] {
        if (self) {
            self->m_switchingMode.clear();
            emit self->changed();
        }
    };
    try {
        auto changing = changeRoutingMode(context, container, mode);
        co_await changing;
    } catch (...) {
        // Cleared before the exception goes on to the detached task's own handling.
        clear();
        throw;
    }
    clear();
}

ServersViewModel::ServersViewModel(state::ProviderContainer& container, QString profileId, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_profileId(std::move(profileId)),
      m_clock(container.read(wallClockProvider)), m_routing(new RoutingModeViewModel(container, view, this)) {
    // A watcher that fires while the constructor is still running only stores its value: rebuild
    // returns at once until m_ready is set, so the page starts with one build and not one per
    // watcher.
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        rebuild();
    });
    watch(isConnectedProvider, [this](const bool& connected) {
        m_connected = connected;
        rebuild();
    });
    watch(connectedProfileIdProvider, [this](const std::optional<QString>& id) {
        m_connectedProfileId = id;
        rebuild();
    });
    watch(connectionStateProvider, [this](const state::AsyncValue<ConnectionUiState>& state) {
        // Every traffic frame is a new state: only a new exit node changes this page.
        std::optional<QString> exit = state.value() ? state.value()->exitNode : std::nullopt;
        if (exit != m_exitNode) {
            m_exitNode = std::move(exit);
            rebuild();
        }
    });
    // Stays empty until a mode has been read; rebuild then takes rule.
    watch(routingModeProvider, [this](const state::AsyncValue<RoutingMode>& mode) {
        m_mode = mode.value();
        rebuild();
    });
    watch(routingModeApplyStatusProvider, [this](const RoutingModeApplyStatus& status) {
        m_status = status;
        rebuild();
    });
    watch(engineProvider, [this](const state::AsyncValue<std::shared_ptr<VpnEngine>>& engine) {
        // Needs both a finished read and a non-null engine.
        m_engineAvailable = engine.value() && *engine.value();
        rebuild();
    });
    watch(proxyTopologyProvider, [this](const state::AsyncValue<std::optional<ProxyTopology>>& topology) {
        // The order matters: followPins works from the new topology and drops the pins of groups
        // that went, and only then does rebuild copy the pins into its job.
        m_topology = sharedTopology(topology, m_topology);
        followPins();
        rebuild();
    });
    // From here on rebuilds take effect, including those asked for by pins that arrive later.
    m_ready = true;
    // The list is built after the page is made, not while: opening a large subscription's page is
    // then two shorter stretches of the loop instead of one long one.
    scheduleRebuild();
}

ServersViewModel::~ServersViewModel() = default;

const AppLocalizations& ServersViewModel::texts() const {
    // English serves until the locale watcher has set the texts.
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

bool ServersViewModel::live() const {
    // A session of another subscription does not count, and neither does a connection without a
    // profile id, as an empty optional differs from m_profileId.
    return m_connected && m_connectedProfileId == m_profileId;
}

bool ServersViewModel::loading() const {
    // A refresh asked for here (or by a card) keeps the last topology on screen; a reload because
    // the session or the engine changed does not, as that topology belongs to what went away.
    return m_topology.isLoading() && !(m_topology.isRefreshing() && m_topology.hasValue());
}

// Null while loading, after an error, without a value, and for an absent or empty topology. The
// pointer belongs to m_topology, so it must not be kept across a change of that field or a wait.
const ProxyTopology* ServersViewModel::shownTopology() const {
    if (loading() || m_topology.hasError() || !m_topology.value() || !*m_topology.value()) {
        return nullptr;
    }
    const ProxyTopology& topology = **m_topology.value();
    return topology.isEmpty() ? nullptr : &topology;
}

QString ServersViewModel::body() const {
    // Asked first, so a page whose subscription is not connected shows the prompt even while a
    // topology is loading.
    if (!live()) {
        return QStringLiteral("prompt");
    }
    if (loading()) {
        return QStringLiteral("loading");
    }
    return shownTopology() ? QStringLiteral("list") : QStringLiteral("prompt");
}

QString ServersViewModel::promptText() const {
    // From the general to the particular: no session at all, a session of another subscription,
    // then the right session with nothing to list.
    if (!m_connected) {
        return texts().serversPromptNoSession();
    }
    if (!live()) {
        return texts().serversPromptOtherSubscription();
    }
    return texts().serversPromptNothing();
}

int ServersViewModel::promptGlyph() const {
    return live() ? kNothingGlyph : kNotLiveGlyph;
}

void ServersViewModel::followPins() {
    // Each selector group's pin is watched while the group is shown.
    std::set<QString> selectors;
    // Reads the stored topology and not shownTopology(), so a reload that still carries the last
    // value keeps its pins and subscriptions.
    if (m_topology.value() && *m_topology.value()) {
        for (const auto& group : (*m_topology.value())->groups) {
            if (group.kind == ProxyGroupKind::selector) {
                selectors.insert(group.name);
            }
        }
    }
    for (auto it = m_pinSubscriptions.begin(); it != m_pinSubscriptions.end();) {
        if (selectors.contains(it->first)) {
            ++it;
        } else {
            // Erased first because the key is read from the subscription entry, which the next
            // line removes. The erase returns the next iterator, which keeps the loop valid.
            m_pinned.erase(it->first);
            it = m_pinSubscriptions.erase(it);
        }
    }
    for (const auto& name : selectors) {
        // Groups already followed keep their subscription, so a repeated topology does not read
        // their pins again.
        if (m_pinSubscriptions.contains(name)) {
            continue;
        }
        m_pinSubscriptions.emplace(
            name, container().listen(
                      pinnedExitProvider(name),
                      [this, name](const auto&, const state::AsyncValue<std::optional<QString>>& pinned) {
                          if (pinned.hasValue()) {
                              // An empty optional stored here means the pin was read and there is
                              // none; a group missing from the map has not been read yet. A state
                              // without a value leaves the last known pin in place.
                              m_pinned[name] = *pinned.value();
                          }
                          // Every selector group's pin loads on its own, a large subscription's
                          // dozens at once: one rebuild for all that arrive together.
                          if (m_ready) {
                              scheduleRebuild();
                          }
                      },
                      true));
    }
}

void ServersViewModel::scheduleRebuild() {
    // Further requests before the queued call runs are covered by it: thirty pins arriving
    // together cause one rebuild.
    if (m_rebuildQueued) {
        return;
    }
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct rebuild in the meantime clears the flag, and this call then does nothing.
            // Qt drops the queued call if the view model is destroyed first.
            if (m_rebuildQueued) {
                rebuild();
            }
        },
        Qt::QueuedConnection);
}

// A snapshot of the page's fields for one build, so the worker does not read state the page may be
// changing.
struct ServersViewModel::ListJob {
    /// Its topology and open states point into the job once it runs.
    ServerListInput input;
    // Shared, so the topology stays alive for the worker even when the page takes a newer one.
    std::shared_ptr<const ProxyTopology> topology;
    /// The page's open states when the build was asked for; first looks are added to it.
    std::map<QString, bool> expanded;
    const AppLocalizations* texts = nullptr;
    // The time at which the build was asked for.
    Timestamp now;
};

struct ServersViewModel::BuiltList {
    // Starts as an empty list and not as null, so applying a default BuiltList leaves m_list fit
    // for the loop in measuresOnArrival.
    std::shared_ptr<std::vector<ServerListEntry>> list = std::make_shared<std::vector<ServerListEntry>>();
    std::vector<ServerListModel::Row> rows;
    /// The open state each card not known before took at its first look.
    std::vector<std::pair<QString, bool>> firstLooks;
};

// On a worker: touches nothing of the page, only what the job holds.
ServersViewModel::BuiltList ServersViewModel::buildRows(ListJob& job) {
    BuiltList built;
    // Set here because the job has been moved on its way to the worker; a pointer to its
    // `expanded` map taken earlier would refer to the old object.
    job.input.topology = job.topology.get();
    job.input.expanded = &job.expanded;
    // A clock fixed at the job's time, so all cards reckon their "ago" texts from the same moment.
    const FakeClock clock(job.now);
    const AppLocalizations& texts = *job.texts;
    built.list = std::make_shared<std::vector<ServerListEntry>>(serverListEntries(texts, job.input, clock));
    std::size_t count = 0;
    for (const auto& entry : *built.list) {
        // An upper estimate, so the rows are not reallocated while they are added. An open card
        // with 3 members counts 1 + 3 + 1 = 5; a closed one counts 2 but yields a single row.
        count += 1 + (entry.card ? entry.card->members.size() + 1 : 0);
    }
    auto& rows = built.rows;
    rows.reserve(count);
    for (const auto& entry : *built.list) {
        ServerListModel::Row row;
        row.key = entry.key;
        switch (entry.kind) {
        case ServerListEntry::Kind::section:
            row.kind = QStringLiteral("section");
            row.entry = sectionMap(*entry.section);
            break;
        case ServerListEntry::Kind::feedback:
            row.kind = QStringLiteral("feedback");
            break;
        case ServerListEntry::Kind::card: {
            row.kind = QStringLiteral("card");
            // The first look decides a card's state; from then on it is the user's.
            const auto [at, added] = job.expanded.try_emplace(entry.card->key, entry.card->opensOnArrival);
            // serverListEntries applied the same arrival flag to cards missing from the map, so
            // the state recorded here agrees with whether the card got its members.
            if (added) {
                built.firstLooks.emplace_back(at->first, at->second);
            }
            row.entry = cardMap(*entry.card, at->second);
            break;
        }
        }
        // Cards follow each other 12 apart; a second section stands 20 below the first.
        row.entry.insert(QStringLiteral("gapBefore"),
                         rows.empty() ? 0 : entry.kind == ServerListEntry::Kind::section ? 20 : 12);
        // Read before the next line moves the row away.
        const bool open = row.kind == QStringLiteral("card") && row.entry.value(QStringLiteral("expanded")).toBool();
        rows.push_back(std::move(row));
        if (open) {
            // An open card continues in its member rows and ends in its foot. The rows share the
            // list (no copy); each makes its texts and map when the list shows it.
            const std::shared_ptr<const ServerCard> card(built.list, &*entry.card);
            // The pointer made above refers to one card but keeps the whole list alive, so the
            // list must not grow or shrink once these rows exist.
            for (std::size_t i = 0; i < card->members.size(); ++i) {
                rows.push_back(ServerListModel::memberRow(card, static_cast<int>(i), texts));
            }
            // An open card with 2 members thus gives 4 rows: the card, members 0 and 1, and this
            // foot, whose key is the card's key with "-end" added.
            rows.push_back({QStringLiteral("cardEnd"), card->key + QStringLiteral("-end"),
                            {{QStringLiteral("active"), card->active}, {QStringLiteral("indented"), card->indented}}});
        }
    }
    return built;
}

void ServersViewModel::rebuild() {
    if (!m_ready) {
        return;
    }
    // Makes a rebuild that is still queued a no-op, since this one already uses the latest fields.
    m_rebuildQueued = false;
    // Raised even when there is nothing to build, so that a build still running cannot fill the
    // list again after it was emptied.
    const std::uint64_t generation = ++m_listGeneration;
    if (!(live() ? shownTopology() : nullptr)) {
        // Nothing to build: the list empties at once.
        m_listPending = false;
        applyList({});
        emit changed();
        return;
    }
    ListJob job;
    job.input.mode = m_mode.value_or(RoutingMode::rule);
    job.input.routingIdle = m_status == RoutingModeApplyStatus::idle;
    job.input.exitNode = m_exitNode;
    job.input.pinnedExits = m_pinned;
    job.input.engineAvailable = m_engineAvailable;
    job.input.lazyRows = true;
    // Not null: shownTopology() has just checked it.
    job.topology = *m_topology.value();
    // A copy, because the worker adds first looks to it while the page may change its own map.
    job.expanded = m_expanded;
    job.texts = &texts();
    job.now = m_clock->now();
    m_listPending = true;
    startDetached(buildList(QPointer<ServersViewModel>(this), generation, std::move(job)), QStringLiteral("servers list"));
    // The former rows are still in the model at this point; buildList replaces them later.
    emit changed();
}

QCoro::Task<void> ServersViewModel::buildList(QPointer<ServersViewModel> self, std::uint64_t generation, ListJob job) {
    // Mutable because buildRows writes into the job. The job moves into the task, so it lives as
    // long as the work does.
    auto work = [job = std::move(job)]() mutable { return buildRows(job); };
    auto building = runOnWorker(std::move(work));
    std::optional<BuiltList> built;
    try {
        built.emplace(co_await building);
    } catch (...) {
        // Only the newest build may clear the flag; an older one that fails leaves it to the build
        // that replaced it.
        if (self && self->m_listGeneration == generation) {
            self->m_listPending = false;
        }
        throw;
    }
    // If build 4 is running when a card is folded, the rebuild makes the generation 5, and the
    // result of build 4 is dropped here along with its first looks.
    if (!self || self->m_listGeneration != generation) {
        co_return;
    }
    self->m_listPending = false;
    for (const auto& [key, open] : built->firstLooks) {
        // Adds only keys that are still missing, so a state set in the meantime is kept.
        self->m_expanded.try_emplace(key, open);
    }
    self->applyList(std::move(*built));
}

void ServersViewModel::applyList(BuiltList built) {
    // Member rows of the former list keep it alive through their own pointers until setRows
    // replaces them.
    m_list = std::move(built.list);
    m_entries.setRows(std::move(built.rows));
}

void ServersViewModel::refresh() {
    // One refresh at a time: requests during a running one are ignored, and refreshTopology clears
    // the flag when it ends.
    if (m_refreshBusy) {
        return;
    }
    m_refreshBusy = true;
    emit changed();
    QPointer<ServersViewModel> self(this);
    StillShownGuard guard(m_view);
    const AppLocalizations& texts = this->texts();
    auto& container = this->container();
    startDetached(refreshTopology(self, guard, &texts, container), QStringLiteral("servers refresh"));
}

void ServersViewModel::select(const QString& group, const QString& member) {
    // Only a selector takes a choice; the rows of other kinds take no tap.
    const ProxyTopology* topology = shownTopology();
    if (!topology) {
        return;
    }
    const auto found = std::find_if(topology->groups.begin(), topology->groups.end(),
                                    [&](const ProxyGroup& g) { return g.name == group; });
    // Also turns away a tap on a row that is out of date, whose group or member is no longer in
    // the topology.
    if (found == topology->groups.end() || found->kind != ProxyGroupKind::selector || !found->all.contains(member)) {
        return;
    }
    startDetached(selectMember(container(), group, member), QStringLiteral("servers select"));
}

void ServersViewModel::measure(QQuickItem* control, const QString& group, bool silent) {
    QPointer<ServersViewModel> self(this);
    // The control may be destroyed during the measurement, as may the page; measureGroup checks
    // both before it reports.
    QPointer<QQuickItem> guarded(control);
    const AppLocalizations& texts = this->texts();
    auto& container = this->container();
    startDetached(measureGroup(self, guarded, &texts, container, group, silent), QStringLiteral("servers measure"));
}

bool ServersViewModel::measuresOnArrival(const QString& group) const {
    // Goes by the list last applied. A group not in it, or any group while the list is empty, is
    // not measured.
    for (const auto& entry : *m_list) {
        if (entry.card && entry.card->name == group) {
            return shouldMeasureOnArrival(entry.card->lastMeasuredAt, entry.card->opensOnArrival, *m_clock);
        }
    }
    return false;
}

void ServersViewModel::setExpanded(const QString& key, bool expanded) {
    auto& stored = m_expanded[key];
    if (stored == expanded) {
        return;
    }
    stored = expanded;
    // A fold or unfold needs a new list and not just a changed flag, as only open cards are given
    // their members.
    rebuild();
}

bool ServersViewModel::takeReveal(const QString& key) {
    // True for the first call with a key and false afterwards, so a card is revealed once.
    return m_revealed.try_emplace(key, true).second;
}

void ServersViewModel::switchMode(const QString& mode) {
    const auto chosen = routingModeFromName(mode);
    // An unknown mode name is ignored, and so is a request while an earlier switch is running.
    if (!chosen || !m_switchingMode.isEmpty()) {
        return;
    }
    // Names the mode being switched to and also serves as the busy flag; switchFromNote empties
    // it.
    m_switchingMode = mode;
    emit changed();
    QPointer<ServersViewModel> self(this);
    auto context = std::make_shared<ItemActionContext>(m_view, texts());
    auto& container = this->container();
    startDetached(switchFromNote(self, context, container, *chosen), QStringLiteral("servers section switch"));
}

QColor ServersViewModel::activeBadgeInk(const QColor& fill) const {
    return activeBadgeInkIsBlack(fill) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace tarvel
