/*
 * Backs the excluded-apps page: it gathers the installed applications, the live excluded list, the
 * search text and the system switch, and rebuilds the list entries when one of them changes. The
 * installed applications come from a coroutine started in the constructor, the rest from provider
 * watches and setters. Edits go the other way, as detached coroutines on the provider's notifier,
 * and leave m_excluded alone; the check marks follow what the watch delivers.
 */
#include "ui/routes/excluded_apps/excluded_apps_view_model.h"

#include "base/detached.h"
#include "data/application/base_providers.h"
#include "data/exclusions/exclusion_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/routing/action_context.h"
#include "ui/routing/edit_exclusions.h"
#include "ui/routing/routing_mode_view_model.h"

#include <algorithm>

namespace tarvel {

namespace {

// Wraps an edit for startDetached(). The coroutine owns the context and the action, but the
// container is a plain pointer and has to outlive the edit.
QCoro::Task<void> editQuietly(std::shared_ptr<ActionContext> context, state::ProviderContainer* container,
                              std::function<QCoro::Task<void>()> action) {
    auto editing = editExclusions<void>(std::move(context), *container, std::move(action));
    co_await editing;
}

} // namespace

ExcludedAppsViewModel::ExcludedAppsViewModel(state::ProviderContainer& container, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_routing(new RoutingModeViewModel(container, view, this)),
      m_entries(this) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        rebuild();
    });
    watch(excludedAppsProvider, [this](const state::AsyncValue<QStringList>& apps) {
        const std::optional<QStringList>& value = apps.value();
        // A failed load shows as nothing excluded, and the error test below keeps it from fixing
        // the sections.
        m_excluded = apps.hasError() ? QStringList() : value.value_or(QStringList());
        // The sections are fixed by what was excluded when the list first came in.
        if (!m_picked && value && !apps.hasError()) {
            // Set once, and an empty first list counts too: with nothing excluded at first,
            // applications checked later stay in the one list without headings.
            m_picked = QSet<QString>(value->begin(), value->end());
        }
        rebuild();
    });
    watch(platformCapabilitiesProvider, [this](const PlatformCapabilities& capabilities) {
        m_noticeShown = capabilities.perAppExclusion == PerAppExclusion::rules;
        rebuild();
    });
    watch(appIconReaderProvider, [this](const std::shared_ptr<AppIconReader>& reader) {
        // The same reader delivered again must not make the icon items ask anew.
        if (reader != m_iconReader) {
            m_iconReader = reader;
            ++m_iconGeneration;
            emit iconReaderChanged();
        }
    });
    // Read once per visit: applications installed meanwhile show on the next one.
    std::shared_ptr<InstalledAppsReader> reader = container.read(installedAppsReaderProvider);
    if (reader) {
        startDetached(readApps(QPointer<ExcludedAppsViewModel>(this), std::move(reader)),
                      QStringLiteral("installed applications"));
    } else {
        // Without a reader the answer is known at once: an empty list, not the unset value that
        // means still loading.
        m_apps = QList<InstalledApp>();
    }
    m_ready = true;
    rebuild();
}

ExcludedAppsViewModel::~ExcludedAppsViewModel() = default;

QCoro::Task<void> ExcludedAppsViewModel::readApps(QPointer<ExcludedAppsViewModel> self,
                                                  std::shared_ptr<InstalledAppsReader> reader) {
    QList<InstalledApp> apps;
    try {
        auto listing = reader->list();
        apps = co_await listing;
    } catch (...) {
        // A reader that fails gives nothing to choose from, like one that lists nothing.
        apps.clear();
    }
    // The model may have been destroyed during the wait, which clears the pointer.
    if (!self) {
        co_return;
    }
    self->m_apps = std::move(apps);
    self->rebuild();
}

const AppLocalizations& ExcludedAppsViewModel::texts() const {
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

void ExcludedAppsViewModel::rebuild() {
    if (!m_ready) {
        return;
    }
    ExcludedAppsInputs inputs;
    // Null means the applications are still being read and gives no entries.
    inputs.apps = m_apps ? &*m_apps : nullptr;
    inputs.excluded = m_excluded;
    inputs.picked = m_picked.value_or(QSet<QString>());
    inputs.search = m_searchText;
    inputs.showSystem = m_showSystem;
    m_entries.setEntries(excludedAppsEntries(inputs, texts()));
    emit changed();
}

// Looks at the whole installed list, not the filtered entries, so neither the search nor the
// switch changes the answer.
bool ExcludedAppsViewModel::systemRowShown() const {
    return m_apps && std::any_of(m_apps->begin(), m_apps->end(), [](const InstalledApp& app) { return app.system; });
}

void ExcludedAppsViewModel::setShowSystem(bool on) {
    if (on == m_showSystem) {
        return;
    }
    m_showSystem = on;
    rebuild();
}

void ExcludedAppsViewModel::setSearchText(const QString& text) {
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit searchTextChanged();
    rebuild();
}

void ExcludedAppsViewModel::setExcluded(const QString& identifier, bool excluded) {
    // The action captures the notifier and the identifier by value, because the edit can go on
    // after this call has returned and the caller's string may be gone.
    auto notifier = container().notifier(excludedAppsProvider);
    startDetached(editQuietly(std::make_shared<ItemActionContext>(m_view, texts()), &container(),
                              [notifier, identifier, excluded] { return notifier->setExcluded(identifier, excluded); }),
                  QStringLiteral("excluded application change"));
}

void ExcludedAppsViewModel::clear() {
    auto notifier = container().notifier(excludedAppsProvider);
    startDetached(editQuietly(std::make_shared<ItemActionContext>(m_view, texts()), &container(),
                              [notifier] { return notifier->clear(); }),
                  QStringLiteral("excluded applications clear"));
}

} // namespace tarvel
