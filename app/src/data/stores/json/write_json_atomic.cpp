#include "data/stores/json/write_json_atomic.h"

#include "data/stores/json/data_folder_writes.h"

#include "base/worker.h"
#include "data/stores/json/json_file_error.h"
#include "data/stores/json/json_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvel {

namespace {

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

[[noreturn]] void fail(const char* what, const QString& path, const std::string& reason) {
    throw JsonFileError(std::string(what) + " " + path.toStdString() + ": " + reason);
}

/// Pushes what was written to `fd` onto the disk itself. On macOS `fsync` stops at the drive's
/// cache, which a power loss empties; `F_FULLFSYNC` does not, where the file system takes it.
int syncToDisk(int fd) {
#if defined(__APPLE__) && defined(F_FULLFSYNC)
    if (::fcntl(fd, F_FULLFSYNC) == 0) {
        return 0;
    }
#endif
    return ::fsync(fd);
}

/// Makes a rename inside `folder` durable: until the folder itself is synced, a crash can bring
/// back the old entry even though the new file's data is on disk.
void syncFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot sync", folder, std::strerror(errno));
    }
    const int synced = syncToDisk(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; there is nothing more to do on those.
    if (synced != 0 && error != EINVAL && error != ENOTSUP) {
        fail("cannot sync", folder, std::strerror(error));
    }
}

/// Writes `bytes` to a fresh file at `path` with the access's mode from its creation on, and syncs it.
void writeSynced(const QString& path, const char* data, std::size_t size, JsonFileAccess access) {
    const QByteArray native = QFile::encodeName(path);
    // A leftover from an interrupted write may carry another mode or be a link: start fresh.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        fail("cannot replace", path, std::strerror(errno));
    }
    const mode_t mode = access == JsonFileAccess::ownerOnly ? 0600 : 0666;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        fail("cannot create", path, std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const std::string reason = std::strerror(errno);
            ::close(fd);
            ::unlink(native.constData());
            fail("cannot write", path, reason);
        }
        written += static_cast<std::size_t>(n);
    }
    if (syncToDisk(fd) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        ::unlink(native.constData());
        fail("cannot sync", path, reason);
    }
    if (::close(fd) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(native.constData());
        fail("cannot write", path, reason);
    }
}

/// Renames `temporary` over `target`; when that fails, deletes the target and tries once more.
void renameOver(const QString& temporary, const QString& target) {
    std::error_code error;
    std::filesystem::rename(fsPath(temporary), fsPath(target), error);
    if (!error) {
        return;
    }
    std::error_code ignored;
    // Only a file or an empty folder in the way; never anything below it.
    std::filesystem::remove(fsPath(target), ignored);
    error.clear();
    std::filesystem::rename(fsPath(temporary), fsPath(target), error);
    if (error) {
        std::filesystem::remove(fsPath(temporary), ignored);
        fail("cannot replace", target, error.message());
    }
}

void replaceWith(const QString& target, const char* data, std::size_t size, JsonFileAccess access) {
    const QString temporary = target + QStringLiteral(".tmp");
    writeSynced(temporary, data, size, access);
    renameOver(temporary, target);
    syncFolder(QFileInfo(target).absolutePath());
}

} // namespace

void writeJsonAtomicBlocking(const QString& target, const std::string& text, const std::optional<QString>& backup,
                             JsonFileAccess access) {
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder)) {
        fail("cannot create", folder, "mkdir failed");
    }
    if (backup && QFileInfo(target).isFile()) {
        // The copy goes through its own temporary file too, so a crash never leaves a torn backup,
        // and it gets the store's mode rather than whatever the old file had.
        try {
            if (auto old = json_files::readBytes(target)) {
                replaceWith(*backup, old->constData(), static_cast<std::size_t>(old->size()), access);
            }
        } catch (const JsonFileError&) {
            // A backup is a convenience; the write itself goes on.
        }
    }
    replaceWith(target, text.data(), text.size(), access);
}

QCoro::Task<void> writeJsonAtomic(QString target, std::string text, std::optional<QString> backup,
                                  JsonFileAccess access) {
    // A data folder being deleted, or deleted for good, gets nothing written into it.
    auto admitting = DataFolderWrites::instance().admit(target);
    DataFolderWrites::Admission admission = co_await admitting;
    if (!admission) {
        co_return;
    }
    auto work = [target = std::move(target), text = std::move(text), backup = std::move(backup), access] {
        writeJsonAtomicBlocking(target, text, backup, access);
    };
    auto task = runOnWorker(std::move(work));
    co_await task;
}

} // namespace tarvel
