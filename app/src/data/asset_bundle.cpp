/*
 * Reads assets either from the compiled-in resources or from a map. In both, a path that cannot be
 * served ends in `AssetNotFound`.
 */
#include "data/asset_bundle.h"

#include <QFile>

namespace tarvel {

AssetNotFound::AssetNotFound(const QString& path) : std::runtime_error("Unable to load asset: " + path.toStdString()) {}

QCoro::Task<QByteArray> ResourceAssetBundle::load(QString path) {
    // Resources live in memory: reading them does not block.
    QFile file(QStringLiteral(":/") + path);
    // A path with ".." anywhere is refused before opening, even "a..b".
    if (path.contains(QStringLiteral("..")) || !file.open(QIODevice::ReadOnly)) {
        throw AssetNotFound(path);
    }
    QByteArray bytes = file.readAll();
    co_return bytes;
}

QCoro::Task<QByteArray> MapAssetBundle::load(QString path) {
    auto it = m_assets.find(path);
    if (it == m_assets.end()) {
        throw AssetNotFound(path);
    }
    // Copied, so the map can serve the path again.
    QByteArray bytes = it->second;
    co_return bytes;
}

} // namespace tarvel
