/*
 * Turns requests for a floating message into signals for the view and runs the timer that ends the
 * newest one. Screens reach the area through a per-window lookup, which itemChange keeps current
 * as the item moves between windows.
 */
#include "controls/app_message_area.h"

#include "controls/one_per_window.h"

#include <algorithm>
#include <QQuickWindow>

namespace tarvel {

AppMessageArea::AppMessageArea(QQuickItem* parent) : QQuickItem(parent) {}

AppMessageArea::~AppMessageArea() {
    attach(nullptr);
}

AppMessageArea* AppMessageArea::of(const QQuickItem* item) {
    return OnePerWindow<AppMessageArea>::of(item);
}

void AppMessageArea::setClock(std::shared_ptr<Clock> clock) {
    // A null clock falls back to the system one, because request() dereferences m_clock unchecked.
    m_clock = clock ? std::move(clock) : Clock::system();
}

void AppMessageArea::setDuration(int milliseconds) {
    if (duration() != milliseconds) {
        // Read only when a message is requested, so one already showing keeps its old time.
        m_duration = std::chrono::milliseconds(std::max(0, milliseconds));
        emit durationChanged();
    }
}

void AppMessageArea::showToast(const QString& text, AppToastKind kind) {
    request(text, static_cast<int>(kind), false);
}

void AppMessageArea::showMessage(const QString& text) {
    request(text, static_cast<int>(AppToastKind::info), true);
}

void AppMessageArea::dismiss() {
    m_expiry.reset();
    emit dismissRequested();
}

void AppMessageArea::request(const QString& text, int kind, bool plain) {
    // The replaced message's time goes with it.
    m_expiry = m_clock->singleShot(m_duration, [this] {
        // Cleared before the signal: a slot may request another message, and clearing afterwards
        // would cancel that message's timer.
        m_expiry.reset();
        emit messageExpired();
    });
    emit messageRequested(text, kind, plain);
}

void AppMessageArea::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // The window is null when the item leaves its scene, which detaches it.
        attach(value.window);
    }
}

void AppMessageArea::attach(QQuickWindow* window) {
    OnePerWindow<AppMessageArea>::attach(this, m_window, window);
}

bool AppToast::show(QQuickItem* screen, const QString& text, Kind kind) const {
    // The cast relies on Kind and AppToastKind listing their values in the same order.
    return showAppToast(screen, text, static_cast<AppToastKind>(kind));
}

bool showAppToast(const QQuickItem* screen, const QString& text, AppToastKind kind) {
    AppMessageArea* area = AppMessageArea::of(screen);
    if (!area) {
        return false;
    }
    area->showToast(text, kind);
    return true;
}

} // namespace tarvel
