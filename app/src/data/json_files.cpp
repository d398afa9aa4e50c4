/*
 * Reads JSON files in layers: raw bytes, then checked UTF-8 text, then a parsed value. The lower
 * layers tell a missing file (no value) from an unreadable one (JsonFileError), and the lenient
 * reader on top folds both, and malformed JSON, into no value.
 */
#include "data/json_files.h"

#include "data/json_file_error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tarvel::json_files {

std::optional<QByteArray> readBytes(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw JsonFileError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    // readAll cannot report a failure through its result, which may be empty or cut short, so the
    // file's error state is checked before the bytes are used.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw JsonFileError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    return bytes;
}

std::optional<std::string> readUtf8(const QString& path) {
    auto bytes = readBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    // The decoded text is thrown away: the conversion runs only so that hasError can be asked
    // afterwards. Being stateless, the decoder counts a character cut off at the end as an error
    // and does not wait for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(*bytes));
    if (utf8.hasError()) {
        throw JsonFileError("cannot read " + path.toStdString() + ": not UTF-8 text");
    }
    return bytes->toStdString();
}

// Malformed or empty text gives no value, but the valid text "null" gives a JSON null, so callers
// must still check the type.
std::optional<Json> decode(const std::string& text) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Json> readLenient(const QString& path) {
    try {
        auto text = readUtf8(path);
        return text ? decode(*text) : std::nullopt;
    } catch (const JsonFileError&) {
        return std::nullopt;
    }
}

} // namespace tarvel::json_files
