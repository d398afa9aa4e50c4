#pragma once

#include "base/yaml_json.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Blocking helpers of the JSON stores; they run on a worker, never on the event loop.
namespace tarvel::json_files {

/// The file's bytes, or none when nothing exists at `path`. Throws JsonFileError when it exists
/// but cannot be read.
[[nodiscard]] std::optional<QByteArray> readBytes(const QString& path);

/// Whether `bytes` are valid UTF-8.
[[nodiscard]] bool isUtf8(const QByteArray& bytes);

/// The file's bytes as UTF-8 text, or none when nothing exists at `path`. Throws JsonFileError
/// when it exists but cannot be read or is not UTF-8.
[[nodiscard]] std::optional<std::string> readUtf8(const QString& path);

/// The JSON document of `text`, or none when it is not valid JSON.
[[nodiscard]] std::optional<Json> decode(const std::string& text);

} // namespace tarvel::json_files
