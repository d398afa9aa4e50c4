#include "controls/app_message_area.h"

#include <QHash>
#include <algorithm>
#include <QQuickWindow>

namespace tarvel {

namespace {

// The area of each window; the latest attached wins.
QHash<const QQuickWindow*, QPointer<AppMessageArea>>& areas() {
    static QHash<const QQuickWindow*, QPointer<AppMessageArea>> map;
    return map;
}

} // namespace

AppMessageArea::AppMessageArea(QQuickItem* parent) : QQuickItem(parent) {}

AppMessageArea::~AppMessageArea() {
    attach(nullptr);
}

AppMessageArea* AppMessageArea::of(const QQuickItem* item) {
    if (!item || !item->window()) {
        return nullptr;
    }
    return areas().value(item->window()).data();
}

void AppMessageArea::setClock(std::shared_ptr<Clock> clock) {
    m_clock = clock ? std::move(clock) : Clock::system();
}

void AppMessageArea::setDuration(int milliseconds) {
    if (duration() != milliseconds) {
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
        m_expiry.reset();
        emit messageExpired();
    });
    emit messageRequested(text, kind, plain);
}

void AppMessageArea::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        attach(value.window);
    }
}

void AppMessageArea::attach(QQuickWindow* window) {
    if (m_window == window) {
        return;
    }
    auto& map = areas();
    if (m_window) {
        auto it = map.find(m_window.data());
        if (it != map.end() && it.value() == this) {
            map.erase(it);
        }
    }
    // Entries of windows that went away without telling us.
    map.removeIf([](const auto& entry) { return entry.value().isNull(); });
    m_window = window;
    if (window) {
        map.insert(window, this);
    }
}

bool AppToast::show(QQuickItem* screen, const QString& text, Kind kind) const {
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
