/*
 * Keeps a pill's last content and emits one change signal when newly worked out content differs,
 * while recalculation is held back until the subclass has finished setting up.
 */
#include "ui/home/home_warning_model.h"

#include "data/settings/locale_notifier.h"
#include "data/notify/notification_localizations.h"

namespace tarvel {

HomeWarningModel::HomeWarningModel(state::ProviderContainer& container, QObject* parent)
    : state::ViewModel(container, parent) {}

void HomeWarningModel::runAction() {}

void HomeWarningModel::ready() {
    m_ready = true;
    watch(localeProvider, [this](const auto&) { refresh(); });
}

void HomeWarningModel::refresh() {
    if (m_ready) {
        update();
    }
}

void HomeWarningModel::show(Content content) {
    // Hidden contents are all made equal here, so texts that change while hidden emit nothing.
    if (!content.shown) {
        content = Content{};
    }
    if (content == m_content) {
        return;
    }
    m_content = std::move(content);
    emit changed();
}

const AppLocalizations& HomeWarningModel::texts() const {
    return notificationLocalizations(container());
}

} // namespace tarvel
