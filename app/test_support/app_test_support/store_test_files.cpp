/*
 * Plants and inspects real files in a temporary folder, and builds a provider graph that uses this
 * folder as its application support folder. Planting throws when it fails, so a test stops there
 * and not at a later assertion. The folder is deleted with the StoreFolder, which must therefore
 * outlive a container made on it.
 */
#include "app_test_support/store_test_files.h"

#include "data/application/directory_providers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <sys/stat.h>

namespace tarvel::test {

StoreFolder::StoreFolder() {
    // QTemporaryDir reports a failed creation only through isValid.
    if (!m_dir.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
}

void StoreFolder::write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot plant " + name.toStdString());
    }
}

bool StoreFolder::exists(const QString& name) const { return QFileInfo::exists(file(name)); }

QByteArray StoreFolder::read(const QString& name) const {
    QFile f(file(name));
    // A file that cannot be opened reads as empty, the same as an empty one; use exists to tell
    // them apart.
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

std::optional<Json> StoreFolder::readJson(const QString& name) const {
    if (!exists(name)) {
        return std::nullopt;
    }
    Json value = Json::parse(read(name).toStdString(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

unsigned StoreFolder::mode(const QString& name) const {
    struct stat st {};
    if (::stat(QFile::encodeName(file(name)).constData(), &st) != 0) {
        throw std::runtime_error("no file " + name.toStdString());
    }
    // Drops the file type bits: a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

void StoreFolder::setMode(const QString& name, unsigned mode) const {
    ::chmod(QFile::encodeName(file(name)).constData(), mode);
}

state::ProviderContainer containerOn(const StoreFolder& dir, std::vector<state::Override> overrides) {
    // The folder's override goes in front of the caller's own.
    overrides.insert(overrides.begin(), appSupportDirProvider.overrideWithValue(dir.path()));
    return state::ProviderContainer(std::move(overrides));
}

} // namespace tarvel::test
