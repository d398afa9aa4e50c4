/*
 * Looks assets up in the map and never suspends, so the text or the error is ready on return.
 */
#include "app_test_support/map_asset_bundle.h"

namespace tarvel {

QCoro::Task<QString> MapAssetBundle::loadString(const QString& key) {
    auto it = m_assets.find(key);
    if (it == m_assets.end()) {
        throw AssetLoadError(("Unable to load asset: " + key).toStdString());
    }
    QString text = QString::fromUtf8(it->second);
    co_return text;
}

} // namespace tarvel
