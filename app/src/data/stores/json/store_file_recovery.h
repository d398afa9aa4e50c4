#pragma once

#include "base/yaml_json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

// Blocking helpers of the stores that read leniently (bypass rules, excluded applications): what
// does not read is skipped, but never written over before a copy of it is kept.
namespace tarvel::store_file_recovery {

/// What a lenient store found at its path.
struct Contents {
    /// None when nothing is stored there.
    std::optional<QByteArray> bytes;
    /// The JSON document, none when the bytes are not UTF-8 JSON.
    std::optional<Json> document;
    /// Why the file cannot be used at all (cannot be read, not UTF-8, not JSON); empty otherwise.
    QString problem;
    /// Whether the file exists but its bytes could not be read.
    bool unreadable = false;
};

[[nodiscard]] Contents read(const QString& path);

/// The name beside `path` that a file which did not read is kept under:
/// `path` + ".unreadable-" + the UTC time as yyyyMMddTHHmmssZ (a counter added when taken).
[[nodiscard]] QString asideName(const QString& path);

/// What became of a file that did not read in full.
struct Kept {
    /// The event-log line that tells the user where the original went.
    QString logLine;
    /// Set when the original could not be kept aside: the file must not be written over.
    std::optional<QString> blocked;
};

/// Keeps `contents` of `path` (which did not read in full because of `why`) under `asideName`,
/// then writes `readable` (the document of what did read) over `path`, so the copy is taken once
/// and the user's next change starts from the readable part. Never throws.
[[nodiscard]] Kept keepAside(const QString& path, const Contents& contents, const QString& why,
                             const std::string& readable);

} // namespace tarvel::store_file_recovery
