#pragma once

#include "base/timestamp.h"
#include "data/logs/log_entry.h"
#include "data/logs/log_level.h"

#include <QString>

#include <vector>

namespace tarvel {

class AppLocalizations;

/// Why the logs page shows no entry.
enum class LogsEmptyReason { nothingRecorded, loggingOff, filteredOut };

/// Whether an entry of `level` shows under the filter `filter` (`off` lets nothing through).
[[nodiscard]] bool logLevelPasses(LogLevel level, LogLevel filter);

/// The entry's time against the local day of `now`: "HH:mm:ss" today, else "dd.MM HH:mm:ss".
[[nodiscard]] QString logStamp(Timestamp time, Timestamp now);

/// The entry's text in the catalogue's language: its event worded again from the code and its
/// parameters, else the stored message.
[[nodiscard]] QString logEntryText(const AppLocalizations& catalogue, const LogEntry& entry);

/// Whether copying can leave something out: at least one core entry passes the filter.
[[nodiscard]] bool logsCopyIsAChoice(const std::vector<LogEntry>& coreEntries, LogLevel filter);

/// The entries of both logs (each oldest first) that pass the filter, newest first; at equal
/// times the application's entry comes first. Linear in the two lengths.
[[nodiscard]] std::vector<const LogEntry*> mergeLogsNewestFirst(const std::vector<LogEntry>& appEntries,
                                                                const std::vector<LogEntry>& coreEntries,
                                                                LogLevel filter);

/// One line per entry, in order: the stamp, two blanks, the category and two blanks when there
/// is one, the text, a line feed.
[[nodiscard]] QString logsToClipboard(const std::vector<const LogEntry*>& entries, const AppLocalizations& catalogue,
                                      Timestamp now);

/// What "Copy" puts on the clipboard: the shown entries, the core's only with `includeCore`.
[[nodiscard]] QString logsClipboardText(const std::vector<LogEntry>& appEntries,
                                        const std::vector<LogEntry>& coreEntries, bool includeCore, LogLevel filter,
                                        const AppLocalizations& catalogue, Timestamp now);

/// Why the merged list is empty: the filter is `off`, else entries are hidden, else there are none.
[[nodiscard]] LogsEmptyReason logsEmptyReason(LogLevel filter, bool bothLogsEmpty);

/// The message of an empty list.
[[nodiscard]] QString logsEmptyText(const AppLocalizations& catalogue, LogsEmptyReason reason);

} // namespace tarvel
