#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <map>
#include <stdexcept>

namespace tarvel {

/// An asset that the bundle does not hold.
class AssetNotFound : public std::runtime_error {
public:
    explicit AssetNotFound(const QString& path);
};

/// Where the application's assets ("assets/...") are read: the App library's own resources in
/// the application, a map in tests.
class AssetBundle {
public:
    virtual ~AssetBundle() = default;
    /// The asset's bytes; throws AssetNotFound.
    virtual QCoro::Task<QByteArray> load(QString path) = 0;
};

/// The assets compiled into the App library, each under ":/" + its path.
class ResourceAssetBundle final : public AssetBundle {
public:
    QCoro::Task<QByteArray> load(QString path) override;
};

/// Assets held in memory, by path.
class MapAssetBundle final : public AssetBundle {
public:
    explicit MapAssetBundle(std::map<QString, QByteArray> assets = {}) : m_assets(std::move(assets)) {}
    QCoro::Task<QByteArray> load(QString path) override;

private:
    std::map<QString, QByteArray> m_assets;
};

} // namespace tarvel
