/*
 * Turns log entries into what the logs page shows and copies: level filtering, the merge of two
 * logs, stamps, entry texts and the reason for an empty list. The functions keep no state between
 * calls. logsClipboardText chains the merge with the line formatting. The merge returns pointers
 * into the caller's vectors, so those must stay alive and unchanged while the result is in use.
 */
#include "ui/routes/logs/log_view_texts.h"

#include "data/log_event_text.h"
#include "i18n/app_localizations.h"

#include <QDateTime>

namespace tarvel {

namespace {

// 7 becomes "07"; a value with two digits stays as it is.
QString pad2(int value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Levels compare by their enumerator's number, so the order in which LogLevel declares them
// decides what passes.
bool logLevelPasses(LogLevel level, LogLevel filter) {
    return filter != LogLevel::off && static_cast<int>(level) >= static_cast<int>(filter);
}

QString logStamp(Timestamp time, Timestamp now) {
    // Both times become local before their dates are compared, so the day turns at local midnight:
    // at 00:10 on 5 March, an entry from 23:58 the evening before reads "04.03 23:58:00".
    const QDateTime at = time.toDateTime().toLocalTime();
    const QDate today = now.toDateTime().toLocalTime().date();
    const QTime clock = at.time();
    const QString hms = pad2(clock.hour()) + QLatin1Char(':') + pad2(clock.minute()) + QLatin1Char(':') +
                        pad2(clock.second());
    if (at.date() == today) {
        return hms;
    }
    return pad2(at.date().day()) + QLatin1Char('.') + pad2(at.date().month()) + QLatin1Char(' ') + hms;
}

QString logEntryText(const AppLocalizations& catalogue, const LogEntry& entry) {
    if (entry.eventCode) {
        if (auto text = logEventTextOrNull(catalogue, *entry.eventCode, entry.eventParams)) {
            return *text;
        }
    }
    // Reached without an event code, and also when the catalogue yields no text for the code.
    return entry.message;
}

bool logsCopyIsAChoice(const std::vector<LogEntry>& coreEntries, LogLevel filter) {
    for (const LogEntry& entry : coreEntries) {
        if (logLevelPasses(entry.level, filter)) {
            return true;
        }
    }
    return false;
}

std::vector<const LogEntry*> mergeLogsNewestFirst(const std::vector<LogEntry>& appEntries,
                                                  const std::vector<LogEntry>& coreEntries, LogLevel filter) {
    std::vector<const LogEntry*> merged;
    if (filter == LogLevel::off) {
        return merged;
    }
    merged.reserve(appEntries.size() + coreEntries.size());
    // Each log is oldest first, so reading both from the back gives newest first without a sort.
    auto a = appEntries.rbegin();
    auto c = coreEntries.rbegin();
    while (a != appEntries.rend() || c != coreEntries.rend()) {
        const LogEntry* taken = nullptr;
        // With application times 1, 5 and core times 3, 5 the order is application 5, core 5, core
        // 3, application 1.
        if (c == coreEntries.rend() || (a != appEntries.rend() && a->time >= c->time)) {
            taken = &*a++;
        } else {
            taken = &*c++;
        }
        // The entry was already stepped over, so one that fails the filter is dropped without
        // stalling the loop.
        if (logLevelPasses(taken->level, filter)) {
            merged.push_back(taken);
        }
    }
    return merged;
}

QString logsToClipboard(const std::vector<const LogEntry*>& entries, const AppLocalizations& catalogue,
                        Timestamp now) {
    static const QString twoBlanks = QStringLiteral("  ");
    QString text;
    for (const LogEntry* entry : entries) {
        text += logStamp(entry->time, now) + twoBlanks;
        if (entry->category) {
            text += *entry->category + twoBlanks;
        }
        text += logEntryText(catalogue, *entry) + QLatin1Char('\n');
    }
    return text;
}

QString logsClipboardText(const std::vector<LogEntry>& appEntries, const std::vector<LogEntry>& coreEntries,
                          bool includeCore, LogLevel filter, const AppLocalizations& catalogue, Timestamp now) {
    // A named empty log lets the choice below bind by reference, so the core log is not copied.
    static const std::vector<LogEntry> none;
    return logsToClipboard(mergeLogsNewestFirst(appEntries, includeCore ? coreEntries : none, filter), catalogue, now);
}

LogsEmptyReason logsEmptyReason(LogLevel filter, bool bothLogsEmpty) {
    if (filter == LogLevel::off) {
        return LogsEmptyReason::loggingOff;
    }
    return bothLogsEmpty ? LogsEmptyReason::nothingRecorded : LogsEmptyReason::filteredOut;
}

QString logsEmptyText(const AppLocalizations& catalogue, LogsEmptyReason reason) {
    switch (reason) {
    case LogsEmptyReason::nothingRecorded:
        return catalogue.logsEmptyNothingRecorded();
    case LogsEmptyReason::loggingOff:
        return catalogue.logsEmptyLoggingOff();
    case LogsEmptyReason::filteredOut:
        break;
    }
    return catalogue.logsEmptyFilteredOut();
}

} // namespace tarvel
