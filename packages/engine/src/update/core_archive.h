#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tarvel {

/// The core executable's file name in an archive, a staging folder and the store.
inline const QString kCoreExecutableName = QStringLiteral("mihomo");

/// Reads the core executable out of a ZIP archive held in memory (the entry named like the core or
/// ending in ".exe", else the first file) into a new staging folder below `tempBase`, and answers
/// that folder. The entry's own name only chooses the entry; it never becomes a path. An
/// executable over `maxBytes` fails as a network failure naming `url`; an unreadable archive throws.
[[nodiscard]] QString stageCoreExecutable(const QByteArray& bytes, const QString& tempBase, std::int64_t maxBytes,
                                          const QString& url);

} // namespace tarvel
