/*
 * Turns each brand config the watch delivers into a loadable address, a kind word and a name, then
 * announces all three with one signal.
 */
#include "ui/brand/brand_model.h"

#include "data/application/base_providers.h"

#include <QDir>
#include <QFontDatabase>

namespace tarvel {

QUrl brandAssetUrl(const QString& path) {
    if (QDir::isAbsolutePath(path)) {
        return QUrl::fromLocalFile(path);
    }
    // "assets/brand/wordmark.svg" becomes "qrc:/assets/brand/wordmark.svg".
    return QUrl(QStringLiteral("qrc:/") + path);
}

bool registerMorseFont() {
    // The static runs the registration on the first call only, so a failure is remembered too.
    static const bool loaded =
        QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MorseCodePro.ttf")) >= 0;
    return loaded;
}

BrandModel::BrandModel(state::ProviderContainer& container, QObject* parent) : ViewModel(container, parent) {
    watch(brandConfigProvider, [this](const BrandConfig& brand) {
        m_source = brandAssetUrl(brand.wordmarkAsset);
        m_kind = brand.wordmarkKind == BrandWordmarkKind::png ? QStringLiteral("png") : QStringLiteral("svg");
        m_name = brand.name;
        emit brandChanged();
    });
}

} // namespace tarvel
