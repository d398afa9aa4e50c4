#include "ui/root/app_version_model.h"

#include "data/application/base_providers.h"

namespace tarvel {

AppVersionModel::AppVersionModel(state::ProviderContainer& c, QObject* parent) : ViewModel(c, parent) {
    watch(appVersionProvider, [this](const state::AsyncValue<AppVersionInfo>& version) {
        // A failed read shows nothing, also when an older version was read before.
        const QString display = version.value() && !version.hasError() ? version.value()->display() : QString();
        if (display != m_display) {
            m_display = display;
            emit displayChanged();
        }
    });
}

} // namespace tarvel
