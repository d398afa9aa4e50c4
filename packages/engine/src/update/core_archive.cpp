#include "update/core_archive.h"

#include "update/core_release_exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel {

namespace {

const QString kStagePrefix = QStringLiteral("mihomo_stage_");

struct ZipArchive {
    zip_t* archive = nullptr;
    ~ZipArchive() {
        if (archive) {
            zip_discard(archive);
        }
    }
};

struct ZipEntry {
    zip_file_t* file = nullptr;
    ~ZipEntry() {
        if (file) {
            zip_fclose(file);
        }
    }
};

QString baseNameOf(const QString& entryName) {
    QString base = entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1);
    return base.mid(base.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

QString stageCoreExecutable(const QByteArray& bytes, const QString& tempBase, std::int64_t maxBytes, const QString& url) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw std::runtime_error("unreadable archive");
    }
    ZipArchive zip;
    zip.archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip.archive) {
        zip_source_free(source);
        const std::string text = std::string("unreadable archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error(text);
    }
    zip_error_fini(&error);

    std::optional<zip_uint64_t> firstFile;
    std::optional<zip_uint64_t> chosen;
    const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip_get_name(zip.archive, static_cast<zip_uint64_t>(i), 0);
        if (!rawName) {
            continue;
        }
        const QString name = QString::fromUtf8(rawName);
        if (name.endsWith(QLatin1Char('/'))) {
            continue;
        }
        if (!firstFile) {
            firstFile = static_cast<zip_uint64_t>(i);
        }
        const QString base = baseNameOf(name);
        if (base.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) || base == kCoreExecutableName) {
            chosen = static_cast<zip_uint64_t>(i);
            break;
        }
    }
    if (!chosen) {
        chosen = firstFile;
    }
    if (!chosen) {
        throw CoreReleaseException(CoreReleaseError::parse, QStringLiteral("no files in archive"));
    }

    const auto tooLarge = [&] {
        return CoreReleaseException(CoreReleaseError::network,
                                    QStringLiteral("download ") + url + QStringLiteral(": the executable passes ") +
                                        QString::number(maxBytes) + QStringLiteral(" bytes"));
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.archive, *chosen, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > static_cast<zip_uint64_t>(maxBytes)) {
        throw tooLarge();
    }
    ZipEntry entry;
    entry.file = zip_fopen_index(zip.archive, *chosen, 0);
    if (!entry.file) {
        throw std::runtime_error(std::string("unreadable archive entry: ") + zip_strerror(zip.archive));
    }
    // The stated size is not trusted: reading stops one byte past the cap.
    QByteArray content;
    std::vector<char> buffer(64 * 1024);
    while (true) {
        const zip_int64_t read = zip_fread(entry.file, buffer.data(), buffer.size());
        if (read < 0) {
            throw std::runtime_error(std::string("unreadable archive entry: ") + zip_file_strerror(entry.file));
        }
        if (read == 0) {
            break;
        }
        if (content.size() + read > maxBytes) {
            throw tooLarge();
        }
        content.append(buffer.data(), static_cast<qsizetype>(read));
    }

    QTemporaryDir dir(QDir(tempBase).filePath(kStagePrefix + QStringLiteral("XXXXXX")));
    if (!dir.isValid()) {
        throw std::runtime_error("cannot create a staging folder: " + dir.errorString().toStdString());
    }
    dir.setAutoRemove(false);
    QFile out(dir.filePath(kCoreExecutableName));
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.flush()) {
        const std::string text = "cannot write the staged core: " + out.errorString().toStdString();
        out.close();
        dir.remove();
        throw std::runtime_error(text);
    }
    out.close();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                       QFileDevice::ExeOther);
    return dir.path();
}

} // namespace tarvel
