/*
 * Drives one showing of the protection choice and reports the outcome, "full" or "proxy", through
 * the finished signal. The install runs as a detached coroutine; while the busy flag is set,
 * neither choice starts anything, and the result counts only if the model still exists and its
 * view is still on screen. An install that throws or ends unhealthy leaves the sheet open as
 * failed, and enableFull can then be called again.
 */
#include "ui/protection/protection_sheet_model.h"

#include "base/detached.h"
#include "controls/still_shown.h"
#include "data/application/base_providers.h"
#include "ui/protection/protection_flow.h"

namespace tarvel {

ProtectionSheetModel::ProtectionSheetModel(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), m_container(container) {}

void ProtectionSheetModel::setView(QQuickItem* view) {
    if (m_view == view) {
        return;
    }
    m_view = view;
    emit viewChanged();
}

void ProtectionSheetModel::enableFull() {
    if (m_busy) {
        return;
    }
    startDetached(_enableFull(), QStringLiteral("protection sheet: enable full protection"));
}

void ProtectionSheetModel::justBrowser() {
    if (!m_busy) {
        emit finished(QStringLiteral("proxy"));
    }
}

void ProtectionSheetModel::toggleHelp() {
    m_helpOpen = !m_helpOpen;
    emit stateChanged();
}

bool ProtectionSheetModel::shown() const {
    // A closed popup keeps its item alive but hidden.
    return isStillShown(m_view.data()) && m_view->isVisible();
}

void ProtectionSheetModel::setBusy(bool busy, bool failed) {
    m_busy = busy;
    m_failed = failed;
    emit stateChanged();
}

QCoro::Task<void> ProtectionSheetModel::_enableFull() {
    QPointer<ProtectionSheetModel> self(this);
    // Taken before the await: afterwards the model may be gone, and m_container could not be
    // reached through it.
    state::ProviderContainer& container = m_container;
    if (m_container.disposed() || !m_container.read(helperServiceProvider)) {
        emit finished(QStringLiteral("proxy"));
        co_return;
    }
    setBusy(true, false);
    bool healthy = false;
    try {
        auto installing = tryInstallFullProtection(container);
        healthy = co_await installing;
        // The null check must come first, since shown() reads members of a model that may have
        // been destroyed meanwhile.
        if (!self || !self->shown()) {
            co_return;
        }
        if (healthy) {
            applyFullProtectionInstalled(container);
            self->setBusy(false, false);
            emit self->finished(QStringLiteral("full"));
            co_return;
        }
    } catch (...) {
    }
    if (self && self->shown()) {
        self->setBusy(false, true);
    }
}

} // namespace tarvel
