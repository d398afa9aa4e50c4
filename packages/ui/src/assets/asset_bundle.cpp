#include "assets/asset_bundle.h"

#include <QDir>
#include <QFile>

namespace tarvel {

DirectoryAssetBundle::DirectoryAssetBundle(QString root) : m_root(std::move(root)) {}

QCoro::Task<QString> DirectoryAssetBundle::loadString(const QString& key) {
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd()) {
        co_return *it;
    }
    // Assets are small and local (mostly compiled-in): reading them here does not stall the loop.
    QFile file(QDir(m_root).filePath(key));
    if (!file.open(QIODevice::ReadOnly)) {
        throw AssetLoadError(("Unable to load asset: " + key).toStdString());
    }
    QString text = QString::fromUtf8(file.readAll());
    m_cache.insert(key, text);
    co_return text;
}

} // namespace tarvel
