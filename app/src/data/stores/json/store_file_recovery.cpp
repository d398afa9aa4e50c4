/*
 * Reads a store's file with failures reported as data and, when it did not read in full, saves the
 * original bytes under another name before putting the readable part in its place. read fills a
 * Contents, which keepAside takes together with the caller's reason; the Kept it returns carries a
 * log line and, in blocked, whether the file must be left alone. The copy has to come before the
 * overwrite, or a failed copy would lose the original.
 */
#include "data/stores/json/store_file_recovery.h"

#include "data/stores/json/json_file_error.h"
#include "data/stores/json/json_files.h"
#include "data/stores/json/write_json_atomic.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringDecoder>

namespace tarvel::store_file_recovery {

// The fields tell the cases apart: no file leaves bytes and problem empty; a failed read sets
// unreadable and problem; bytes that are not UTF-8 or not JSON stay in bytes beside problem, so
// they can still be set aside.
Contents read(const QString& path) {
    Contents out;
    try {
        out.bytes = json_files::readBytes(path);
    } catch (const JsonFileError& e) {
        out.unreadable = true;
        out.problem = QString::fromStdString(e.what());
        return out;
    }
    if (!out.bytes) {
        return out;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(*out.bytes));
    if (utf8.hasError()) {
        out.problem = QStringLiteral("not UTF-8 text");
        return out;
    }
    out.document = json_files::decode(out.bytes->toStdString());
    if (!out.document) {
        out.problem = QStringLiteral("not valid JSON");
    }
    return out;
}

QString asideName(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = path + QStringLiteral(".unreadable-") + stamp;
    // Counting starts at 2, so a second copy within the same second ends in Z-2 and a third in
    // Z-3.
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    return name;
}

Kept keepAside(const QString& path, const Contents& contents, const QString& why, const std::string& readable) {
    const QString file = QFileInfo(path).fileName();
    Kept kept;
    // Without bytes there is nothing to copy, and overwriting would lose the original, so blocked
    // is set instead.
    if (!contents.bytes) {
        kept.logLine = file + QStringLiteral(" could not be read (") + why +
                       QStringLiteral("): it is left as it is, and changes are not saved until it reads");
        kept.blocked = kept.logLine;
        return kept;
    }
    const QString aside = asideName(path);
    try {
        // The copy is written and synced like any store file, so it is whole once it exists.
        writeJsonAtomicBlocking(aside, contents.bytes->toStdString(), std::nullopt, JsonFileAccess::standard);
    } catch (const JsonFileError& e) {
        kept.logLine = file + QStringLiteral(" did not read in full (") + why +
                       QStringLiteral(") and could not be set aside (") + QString::fromStdString(e.what()) +
                       QStringLiteral("): it is left as it is, and changes are not saved");
        kept.blocked = kept.logLine;
        return kept;
    }
    kept.logLine = file + QStringLiteral(" did not read in full (") + why +
                   QStringLiteral("): the original was set aside as ") + QFileInfo(aside).fileName();
    try {
        writeJsonAtomicBlocking(path, readable, std::nullopt, JsonFileAccess::standard);
    } catch (const JsonFileError&) {
        // The original is safe aside; the next load finds it again and keeps another copy.
    }
    return kept;
}

} // namespace tarvel::store_file_recovery
