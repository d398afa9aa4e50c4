/*
 * Turns live connection state into what the connections page shows: a list of traffic rows, or a
 * text with one remedy when there is nothing to list. Provider watches each store one input and
 * call rebuild(), which recomputes the headline, the remedy and the rows from the stored inputs
 * and then emits changed(). The text getters derive their strings from that result when asked, and
 * runAction() starts the action the current remedy names as a detached coroutine.
 */
#include "ui/routes/connections/connections_view_model.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/session/connection_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "texts/subscription_headline.h"
#include "ui/home/subscription_stops_traffic.h"
#include "ui/routing/action_context.h"

#include "ui/traffic/traffic_format.h"

namespace tarvel {

ConnectionsViewModel::ConnectionsViewModel(state::ProviderContainer& container, RoutesActions actions, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_rows(this), m_actions(std::move(actions)),
      m_clock(container.read(wallClockProvider)) {
    // A caller may leave the page opener out, and this default fills it in. The connect flow gets
    // no default, so runAction() tests it first.
    if (!m_actions.openProviderPage) {
        m_actions.openProviderPage = externalProviderPageOpener(container);
    }
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        rebuild();
    });
    watch(isConnectedProvider, [this](const bool& connected) {
        m_connected = connected;
        rebuild();
    });
    watch(activeConnectionsProvider, [this](const QList<DestinationTraffic>& rows) {
        m_traffic = rows;
        rebuild();
    });
    watch(activeProfileProvider, [this](const std::optional<SubscriptionProfile>& profile) {
        m_profile = profile;
        rebuild();
    });
    watch(bypassRulesProvider, [this](const state::AsyncValue<QList<BypassRule>>& rules) {
        m_rules = rules.value();
        rebuild();
    });
    watch(excludedAppsProvider, [this](const state::AsyncValue<QStringList>& apps) {
        m_excludedApps = apps.value();
        rebuild();
    });
    // Callbacks that ran before this point only stored their value, so the page is first built
    // once, from all inputs together.
    m_ready = true;
    rebuild();
}

ConnectionsViewModel::~ConnectionsViewModel() = default;

// Falls back to English until the locale watch has delivered a catalogue, so callers need no null
// check.
const AppLocalizations& ConnectionsViewModel::texts() const {
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

void ConnectionsViewModel::rebuild() {
    if (!m_ready) {
        return;
    }
    const AppLocalizations& catalogue = texts();
    // One reading of the clock serves both the stop check and the headline, so the two cannot
    // disagree about the moment.
    const Timestamp now = m_clock->now();

    m_headline.reset();
    if (m_profile && subscriptionStopsTraffic(*m_profile, now)) {
        if (auto headline = subscriptionHeadline(catalogue, *m_profile, now)) {
            m_headline = headline->text;
        }
    }
    const bool hasPage = m_profile && m_profile->providerPageUrl && !m_profile->providerPageUrl->isEmpty();
    // The headline stands in for the stop check: a subscription that stops traffic but yields no
    // headline text leaves m_headline empty and counts here as not stopping it.
    m_remedy = connectionsEmptyRemedy(m_connected, m_headline.has_value(), hasPage);

    QList<ConnectionListModel::Row> rows;
    // m_traffic may still hold rows after a disconnect, so the connection flag is tested as well.
    if (m_connected && !m_traffic.isEmpty()) {
        // The host's switch is read only once both lists are there to be compiled.
        std::optional<QSet<QString>> userPayloads;
        if (m_rules && m_excludedApps) {
            userPayloads = userPayloadsOf(m_rules, m_excludedApps,
                                          container().read(platformCapabilitiesProvider).perAppExclusion);
        }
        rows.reserve(m_traffic.size());
        for (const DestinationTraffic& row : m_traffic) {
            rows.append({connectionRowKey(row), row.destination,
                         connectionRowSubtitle(catalogue, row, connectionRowAuthor(row, userPayloads)),
                         connectionRouteRole(row), catalogue.connectionsDownload(formatTrafficBytes(catalogue, row.download)),
                         catalogue.connectionsUpload(formatTrafficBytes(catalogue, row.upload))});
        }
    }
    // The rows go in before the signal, because listShown() reads them when changed() makes the
    // view ask again.
    m_rows.setRows(std::move(rows));
    emit changed();
}

// The headline can be set while connected too, so the connection is tested first and the headline
// explains only a disconnected page.
QString ConnectionsViewModel::emptyText() const {
    if (m_connected) {
        return texts().connectionsEmptyConnected();
    }
    return m_headline.value_or(texts().connectionsEmptyDisconnected());
}

QString ConnectionsViewModel::remedy() const {
    switch (m_remedy) {
    case ConnectionsEmptyRemedy::none:
        return QStringLiteral("none");
    case ConnectionsEmptyRemedy::connect:
        return QStringLiteral("connect");
    case ConnectionsEmptyRemedy::explainOnly:
        return QStringLiteral("explainOnly");
    case ConnectionsEmptyRemedy::providerPage:
        break;
    }
    return QStringLiteral("providerPage");
}

// Empty for `none` and `explainOnly`, the two remedies for which runAction() starts nothing
// either.
QString ConnectionsViewModel::actionLabel() const {
    switch (m_remedy) {
    case ConnectionsEmptyRemedy::connect:
        return texts().connectionsConnect();
    case ConnectionsEmptyRemedy::providerPage:
        return texts().connectionsOpenAccount();
    case ConnectionsEmptyRemedy::none:
    case ConnectionsEmptyRemedy::explainOnly:
        break;
    }
    return {};
}

void ConnectionsViewModel::runAction() {
    auto context = std::make_shared<ItemActionContext>(m_view, texts());
    // The callables are copied into the coroutines, so they live as long as the action runs.
    if (m_remedy == ConnectionsEmptyRemedy::connect) {
        if (m_actions.connect) {
            // The lambda captures nothing: captures would die with the temporary closure, while
            // parameters live in the coroutine frame.
            startDetached([](ConnectFlow connect, std::shared_ptr<ActionContext> context) -> QCoro::Task<void> {
                auto connecting = connect(std::move(context));
                co_await connecting;
            }(m_actions.connect, std::move(context)), QStringLiteral("connect from the connections page"));
        }
    } else if (m_remedy == ConnectionsEmptyRemedy::providerPage && m_profile && m_profile->providerPageUrl) {
        // The page address is copied out of the profile, so a profile update during the action
        // leaves it intact.
        startDetached([](ProviderPageOpener open, std::shared_ptr<ActionContext> context,
                         QString page) -> QCoro::Task<void> {
            auto opening = open(std::move(context), std::move(page));
            co_await opening;
        }(m_actions.openProviderPage, std::move(context), *m_profile->providerPageUrl),
                      QStringLiteral("provider page from the connections page"));
    }
}

} // namespace tarvel
