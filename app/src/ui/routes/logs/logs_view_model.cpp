/*
 * Keeps the logs page in step with two logs, the filter level, the language and the log sink. Each
 * watcher stores its part of the state and calls rebuild, which merges, words and keys the entries
 * again, hands them to the list model and emits one signal for all properties. The user's choose
 * and clear go to the notifiers behind the watched providers and leave the rows to the watchers,
 * while copy builds its text from the stored logs.
 */
#include "ui/routes/logs/logs_view_model.h"

#include "controls/app_message_area.h"
#include "base/detached.h"
#include "data/notify/app_message_host.h"
#include "data/application/base_providers.h"
#include "data/logs/core_logs_notifier.h"
#include "data/logs/event_log_sink_provider.h"
#include "data/settings/locale_notifier.h"
#include "data/settings/stored_settings.h"
#include "data/logs/log_notifier.h"
#include "i18n/app_localizations.h"
#include "i18n/app_localizations_lookup.h"
#include "ui/routes/logs/log_view_texts.h"
#include "ui/routes/routes_actions.h"

#include <algorithm>
#include <functional>

namespace tarvel {

namespace {

/// The keys of `after`, the new state of a log that was `before` with `keys`. A log grows at its
/// end and drops from its front: the entries `before` still holds keep their keys, the new ones
/// get the next keys. Anything else (a clear, the file's history put in front) numbers the log anew.
std::vector<quint64> carriedKeys(const std::vector<LogEntry>& before, const std::vector<quint64>& keys,
                                 const std::vector<LogEntry>& after, quint64& next) {
    std::vector<quint64> carried;
    carried.reserve(after.size());
    // What remains of `before` must fit into `after`, so longer remainders are skipped; this also
    // keeps std::equal from reading past the end of `after`.
    const std::size_t first = before.size() > after.size() ? before.size() - after.size() : 0;
    for (std::size_t dropped = first; dropped < before.size(); ++dropped) {
        // The longest remainder is tried first. With entries A B C under keys 1 2 3 and a new
        // state B C D, dropping one entry matches B C, which keep 2 and 3, and D takes the next
        // key.
        if (std::equal(before.begin() + std::ptrdiff_t(dropped), before.end(), after.begin())) {
            carried.assign(keys.begin() + std::ptrdiff_t(dropped), keys.end());
            break;
        }
    }
    // Without a match `carried` is still empty here, so every entry gets a new key.
    while (carried.size() < after.size()) {
        carried.push_back(next++);
    }
    return carried;
}

} // namespace

LogsViewModel::LogsViewModel(state::ProviderContainer& container, QQuickItem* view)
    : state::ViewModel(container, view), m_view(view), m_entries(this), m_clock(container.read(wallClockProvider)) {
    watch(localeProvider, [this](const state::AsyncValue<AppLocale>& locale) {
        m_texts = &lookupAppLocalizationsSafe(localeInUse(this->container(), locale));
        rebuild();
    });
    watch(logStoreProvider, [this](const std::vector<LogEntry>& entries) {
        // The keys come first, because carriedKeys compares the old entries with the new ones and
        // the next line overwrites the old.
        m_appKeys = carriedKeys(m_app, m_appKeys, entries, m_nextKey);
        m_app = entries;
        rebuild();
    });
    watch(coreLogsProvider, [this](const std::vector<LogEntry>& entries) {
        m_coreKeys = carriedKeys(m_core, m_coreKeys, entries, m_nextKey);
        m_core = entries;
        rebuild();
    });
    watch(logFilterLevelProvider, [this](const state::AsyncValue<LogLevel>& level) {
        m_filter = level.value().value_or(LogLevel::info);
        rebuild();
    });
    watch(eventLogSinkProvider, [this](const std::shared_ptr<EventLogSink>& sink) {
        m_hasSink = sink != nullptr;
        rebuild();
    });
    // Until this is set, a watcher that fires during construction only stores its value; the
    // single rebuild below then sees all of them.
    m_ready = true;
    rebuild();
}

LogsViewModel::~LogsViewModel() = default;

const AppLocalizations& LogsViewModel::texts() const {
    // English serves until the locale watcher has set a catalogue.
    return m_texts ? *m_texts : lookupAppLocalizationsSafe(AppLocale(QStringLiteral("en")));
}

void LogsViewModel::rebuild() {
    if (!m_ready) {
        return;
    }
    // One reading of the clock for all rows, so they agree on which day is today.
    const Timestamp now = m_clock->now();
    const AppLocalizations& catalogue = texts();
    QList<LogListModel::Row> rows;
    const auto merged = mergeLogsNewestFirst(m_app, m_core, m_filter);
    rows.reserve(qsizetype(merged.size()));
    for (const LogEntry* entry : merged) {
        // The merge points into m_app or m_core, so the address tells which log an entry is from.
        // std::less orders unrelated pointers reliably, which a plain `<` does not promise. The
        // distance from the log's start then picks the key: the third core entry takes
        // m_coreKeys[2].
        const bool core = !std::less<>()(entry, m_core.data()) && std::less<>()(entry, m_core.data() + m_core.size());
        const quint64 key = core ? m_coreKeys[std::size_t(entry - m_core.data())]
                                 : m_appKeys[std::size_t(entry - m_app.data())];
        rows.append({key, logStamp(entry->time, now), entry->category.value_or(QString()), logEntryText(catalogue, *entry),
                     logLevelName(entry->level)});
    }
    // The rows go in before the signal, since listShown and emptyText read them when QML asks
    // again.
    m_entries.setRows(std::move(rows));
    emit changed();
}

QString LogsViewModel::emptyText() const {
    if (listShown()) {
        return {};
    }
    // Emptiness is judged on the unfiltered logs, which separates hidden entries from none
    // recorded.
    return logsEmptyText(texts(), logsEmptyReason(m_filter, m_app.empty() && m_core.empty()));
}

bool LogsViewModel::copyIsAChoice() const {
    return logsCopyIsAChoice(m_core, m_filter);
}

void LogsViewModel::choose(const QString& level) {
    // A name that is no level leaves the filter as it is.
    const auto chosen = parseLogLevel(level);
    if (!chosen) {
        return;
    }
    auto notifier = container().notifier(logFilterLevelProvider);
    // The task may outlast this call, so the notifier and the level are captured by value.
    runDetached([notifier, level = *chosen] { return notifier->set(level); }, QStringLiteral("log filter change"));
}

void LogsViewModel::copy(bool includeCore) {
    if (!listShown()) {
        return;
    }
    const AppLocalizations& catalogue = texts();
    // The text is worded afresh, not taken from the rows, so after midnight a copied stamp can
    // carry a date that the row on screen lacks.
    const QString text = logsClipboardText(m_app, m_core, includeCore, m_filter, catalogue, m_clock->now());
    container().read(clipboardWriterProvider)(text);
    // The one plain floating message: it replaces whatever the window's area shows.
    if (AppMessageArea* area = m_view ? AppMessageArea::of(m_view) : nullptr) {
        area->showMessage(catalogue.logsCopied());
    } else {
        (void)scaffoldMessengerKey().show(catalogue.logsCopied());
    }
}

void LogsViewModel::clear() {
    container().notifier(logStoreProvider)->clear();
    container().notifier(coreLogsProvider)->clear();
}

} // namespace tarvel
