#pragma once

#include "assets/asset_bundle.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <map>

namespace tarvel {

/// Assets held in memory, by key; tests give one instead of the compiled-in resources.
class MapAssetBundle final : public AssetBundle {
public:
    explicit MapAssetBundle(std::map<QString, QByteArray> assets = {}) : m_assets(std::move(assets)) {}
    /// The asset's UTF-8 text; throws AssetLoadError for a key it does not hold.
    [[nodiscard]] QCoro::Task<QString> loadString(const QString& key) override;

private:
    std::map<QString, QByteArray> m_assets;
};

} // namespace tarvel
