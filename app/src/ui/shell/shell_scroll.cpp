/*
 * Carries a page's scroll offset up the item tree: report walks from the attachee through its
 * parent items and emits scrolled on the attached objects that listen, nearest first.
 */
#include "ui/shell/shell_scroll.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <vector>

namespace tarvel {

ShellScrollAttached::ShellScrollAttached(QObject* attachee) : QObject(attachee), m_attachee(attachee) {}

void ShellScrollAttached::setListening(bool listening) {
    if (listening == m_listening) {
        return;
    }
    m_listening = listening;
    emit listeningChanged();
}

void ShellScrollAttached::report(qreal offset) {
    // Collected first: a listener may change the tree while it hears the report.
    std::vector<QPointer<ShellScrollAttached>> listeners;
    // An attachee that is not a QQuickItem gives null here, and the report then reaches no one.
    auto* item = qobject_cast<QQuickItem*>(m_attachee);
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        // The false keeps the lookup from creating attached objects on ancestors that have none.
        auto* attached = qobject_cast<ShellScrollAttached*>(qmlAttachedPropertiesObject<ShellScroll>(at, false));
        if (attached && attached->listening()) {
            listeners.emplace_back(attached);
        }
    }
    for (const auto& listener : listeners) {
        // Null when an earlier listener's handler destroyed this one.
        if (listener) {
            emit listener->scrolled(offset);
        }
    }
}

ShellScrollAttached* ShellScroll::qmlAttachedProperties(QObject* object) {
    return new ShellScrollAttached(object);
}

} // namespace tarvel
