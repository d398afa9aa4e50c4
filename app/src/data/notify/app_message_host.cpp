/*
 * Tracks one message area through a QPointer and passes texts on by signal. Replacing an area
 * first drops its destroyed connection, so its later end announces nothing.
 */
#include "data/notify/app_message_host.h"

namespace tarvel {

void AppMessageHost::bind(QObject* area) {
    if (m_area == area) {
        return;
    }
    if (m_area) {
        disconnect(m_area, &QObject::destroyed, this, nullptr);
    }
    m_area = area;
    if (area) {
        // QPointer is already cleared when destroyed is emitted, so listeners read bound as false.
        connect(area, &QObject::destroyed, this, [this] { emit boundChanged(); });
    }
    emit boundChanged();
}

void AppMessageHost::unbind() {
    bind(nullptr);
}

bool AppMessageHost::show(const QString& text) {
    if (!isBound()) {
        return false;
    }
    emit messageRequested(text);
    return true;
}

AppMessageHost& scaffoldMessengerKey() {
    static AppMessageHost host;
    return host;
}

} // namespace tarvel
