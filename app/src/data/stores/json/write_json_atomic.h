#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tarvel {

/// Who may read a store's files. `ownerOnly` (mode 600) is for files holding secrets or the user's
/// access; the file, its temporary sibling and its backup are created with it, never widened and
/// narrowed later.
enum class JsonFileAccess { standard, ownerOnly };

/// Replaces `target` with `text` (UTF-8) so that a crash at any moment leaves either the old or the
/// new content: when `backup` is given and the target exists, the target is first copied over the
/// backup (a failed copy is ignored); the text goes to `target` + ".tmp", is synced to disk and
/// renamed over the target. A rename that fails is retried once after deleting the target. Creates
/// the target's folder when missing. Runs on a worker; throws JsonFileError.
QCoro::Task<void> writeJsonAtomic(QString target, std::string text, std::optional<QString> backup = std::nullopt,
                                  JsonFileAccess access = JsonFileAccess::standard);

/// The same, blocking; for code that already runs on a worker.
void writeJsonAtomicBlocking(const QString& target, const std::string& text, const std::optional<QString>& backup,
                             JsonFileAccess access);

} // namespace tarvel
