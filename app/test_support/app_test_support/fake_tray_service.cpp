/*
 * Stands in for the tray in tests. Each service call is logged as text and its arguments are kept
 * in the public fields, while the press, release and click helpers raise events towards whoever
 * listens to the service. The coroutines never suspend, so the log and the fields are up to date
 * when a call returns, even before its task is awaited.
 */
#include "app_test_support/fake_tray_service.h"

#include <stdexcept>

namespace tarvel {

FakeTrayService::FakeTrayService() = default;
FakeTrayService::~FakeTrayService() = default;

QCoro::Task<void> FakeTrayService::setIcon(const QString& asset, bool isTemplate) {
    m_calls << QStringLiteral("setIcon(%1,%2)").arg(asset, isTemplate ? u"true" : u"false");
    // The call is already logged here, but the icon fields still hold the previous icon. The
    // exception reaches the caller when it awaits the task.
    if (!failSetIcon.isEmpty()) {
        throw std::runtime_error(failSetIcon.toStdString());
    }
    iconAsset = asset;
    iconTemplate = isTemplate;
    co_return;
}

QCoro::Task<void> FakeTrayService::setToolTip(const QString& text) {
    m_calls << QStringLiteral("setToolTip(%1)").arg(text);
    toolTip = text;
    co_return;
}

QCoro::Task<void> FakeTrayService::setContextMenu(std::vector<TrayMenuItem> items) {
    m_calls << QStringLiteral("setContextMenu");
    menu = std::move(items);
    co_return;
}

QCoro::Task<void> FakeTrayService::popUpContextMenu() {
    m_calls << QStringLiteral("popUpContextMenu");
    co_return;
}

void FakeTrayService::pressLeft() {
    emitEvent({TrayEvent::Kind::leftPress, {}});
}

void FakeTrayService::pressRight() {
    emitEvent({TrayEvent::Kind::rightPress, {}});
}

void FakeTrayService::releaseLeft() {
    emitEvent({TrayEvent::Kind::leftRelease, {}});
}

void FakeTrayService::releaseRight() {
    emitEvent({TrayEvent::Kind::rightRelease, {}});
}

void FakeTrayService::click(const QString& key) {
    emitEvent({TrayEvent::Kind::menuItemClick, key});
}

} // namespace tarvel
