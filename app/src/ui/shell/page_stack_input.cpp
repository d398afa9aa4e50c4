/*
 * Attaches one keeper object to a page stack, which switches the stack's child mouse filter off
 * whenever its busy state changes.
 */
#include "ui/shell/page_stack_input.h"

#include <QMetaMethod>

namespace tarvel {

namespace {
constexpr const char* kKeeperName = "page-stack-input";
} // namespace

PageStackInputKeeper::PageStackInputKeeper(QQuickItem* stack) : QObject(stack), m_stack(stack) {
    setObjectName(QString::fromLatin1(kKeeperName));
}

void PageStackInputKeeper::reopen() { m_stack->setFiltersChildMouseEvents(false); }

void keepPageStackTakingInput(QQuickItem* stack) {
    // The named child marks a stack already handled, preventing a second connection.
    if (!stack || stack->findChild<PageStackInputKeeper*>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly)) {
        return;
    }
    const QMetaObject* meta = stack->metaObject();
    const int busyChanged = meta->indexOfSignal("busyChanged()");
    if (busyChanged < 0) {
        return;
    }
    auto* keeper = new PageStackInputKeeper(stack);
    const QMetaObject* own = keeper->metaObject();
    // Direct, so the filter is off before the signal's emission returns.
    QObject::connect(stack, meta->method(busyChanged), keeper, own->method(own->indexOfSlot("reopen()")),
                     Qt::DirectConnection);
    // Covers a stack that is already busy now.
    keeper->reopen();
}

} // namespace tarvel
