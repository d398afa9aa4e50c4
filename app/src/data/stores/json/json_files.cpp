/*
 * Reads a store's file in stages, from bytes to UTF-8 text to JSON, and keeps absence apart from
 * failure: no file gives an empty optional, while one that cannot be read or is not UTF-8 throws
 * JsonFileError. decode reports bad JSON as none instead of throwing.
 */
#include "data/stores/json/json_files.h"

#include "data/stores/json/json_file_error.h"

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
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw JsonFileError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    return bytes;
}

// The decoded string is thrown away; decoding runs only to set the decoder's error flag. Stateless
// makes a sequence cut off at the end count as an error instead of being kept for a next chunk.
bool isUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(bytes));
    return !utf8.hasError();
}

std::optional<std::string> readUtf8(const QString& path) {
    auto bytes = readBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    if (!isUtf8(*bytes)) {
        throw JsonFileError("cannot read " + path.toStdString() + ": not UTF-8 text");
    }
    return bytes->toStdString();
}

std::optional<Json> decode(const std::string& text) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace tarvel::json_files
