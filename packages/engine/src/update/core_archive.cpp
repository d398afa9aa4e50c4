#include "update/core_archive.h"

#include "update/core_release_exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#ifdef TARVEL_LIBZIP_SONAME
#include <dlfcn.h>
#endif

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel {

namespace {

const QString kStagePrefix = QStringLiteral("mihomo_stage_");

// The archive reader's functions. Where the build names libzip's file (TARVEL_LIBZIP_SONAME), the
// library is loaded at the first archive read rather than at start-up: a core download is rare,
// and libzip brings its compression and crypto libraries with it.
#define TARVEL_ZIP_FUNCTIONS(X)                                                                                      \
    X(zip_discard) X(zip_fclose) X(zip_error_init) X(zip_source_buffer_create) X(zip_error_fini)                   \
    X(zip_open_from_source) X(zip_source_free) X(zip_error_strerror) X(zip_get_num_entries) X(zip_get_name)        \
    X(zip_stat_init) X(zip_stat_index) X(zip_fopen_index) X(zip_strerror) X(zip_fread) X(zip_file_strerror)

struct ZipLibrary {
#define TARVEL_ZIP_POINTER(name) decltype(&::name) name = nullptr;
    TARVEL_ZIP_FUNCTIONS(TARVEL_ZIP_POINTER)
#undef TARVEL_ZIP_POINTER
    bool loaded = false;
};

const ZipLibrary& zipLibrary() {
    static const ZipLibrary library = [] {
        ZipLibrary functions;
#ifdef TARVEL_LIBZIP_SONAME
        void* handle = dlopen(TARVEL_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return functions;
        }
        bool all = true;
#define TARVEL_ZIP_RESOLVE(name)                                                                                     \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                    \
    all = all && functions.name != nullptr;
        TARVEL_ZIP_FUNCTIONS(TARVEL_ZIP_RESOLVE)
#undef TARVEL_ZIP_RESOLVE
        functions.loaded = all;
#else
#define TARVEL_ZIP_LINKED(name) functions.name = &::name;
        TARVEL_ZIP_FUNCTIONS(TARVEL_ZIP_LINKED)
#undef TARVEL_ZIP_LINKED
        functions.loaded = true;
#endif
        return functions;
    }();
    return library;
}
#undef TARVEL_ZIP_FUNCTIONS

struct ZipArchive {
    zip_t* archive = nullptr;
    ~ZipArchive() {
        if (archive) {
            zipLibrary().zip_discard(archive);
        }
    }
};

struct ZipEntry {
    zip_file_t* file = nullptr;
    ~ZipEntry() {
        if (file) {
            zipLibrary().zip_fclose(file);
        }
    }
};

QString baseNameOf(const QString& entryName) {
    QString base = entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1);
    return base.mid(base.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace

QString stageCoreExecutable(const QByteArray& bytes, const QString& tempBase, std::int64_t maxBytes, const QString& url) {
    const ZipLibrary& lib = zipLibrary();
    if (!lib.loaded) {
        throw std::runtime_error("unreadable archive: the archive reader (libzip) could not be loaded");
    }
    zip_error_t error;
    lib.zip_error_init(&error);
    zip_source_t* source = lib.zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        lib.zip_error_fini(&error);
        throw std::runtime_error("unreadable archive");
    }
    ZipArchive zip;
    zip.archive = lib.zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip.archive) {
        lib.zip_source_free(source);
        const std::string text = std::string("unreadable archive: ") + lib.zip_error_strerror(&error);
        lib.zip_error_fini(&error);
        throw std::runtime_error(text);
    }
    lib.zip_error_fini(&error);

    std::optional<zip_uint64_t> firstFile;
    std::optional<zip_uint64_t> chosen;
    const zip_int64_t count = lib.zip_get_num_entries(zip.archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = lib.zip_get_name(zip.archive, static_cast<zip_uint64_t>(i), 0);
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
    lib.zip_stat_init(&stat);
    if (lib.zip_stat_index(zip.archive, *chosen, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > static_cast<zip_uint64_t>(maxBytes)) {
        throw tooLarge();
    }
    ZipEntry entry;
    entry.file = lib.zip_fopen_index(zip.archive, *chosen, 0);
    if (!entry.file) {
        throw std::runtime_error(std::string("unreadable archive entry: ") + lib.zip_strerror(zip.archive));
    }
    // The stated size is not trusted: reading stops one byte past the cap.
    QByteArray content;
    std::vector<char> buffer(64 * 1024);
    while (true) {
        const zip_int64_t read = lib.zip_fread(entry.file, buffer.data(), buffer.size());
        if (read < 0) {
            throw std::runtime_error(std::string("unreadable archive entry: ") + lib.zip_file_strerror(entry.file));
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
