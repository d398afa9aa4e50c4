#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// Keeps a page stack (a Controls StackView) passing presses to its pages while a push or pop
/// moves them. StackView drops every press for the length of its transition, so the back button
/// of a page just opened, or a tap on the page a close uncovers, did nothing. Idempotent.
void keepPageStackTakingInput(QQuickItem* stack);

/// Lives as the stack's child. StackView turns its child-press filter on when it becomes busy,
/// then says so through busyChanged: the keeper, connected directly, turns the filter off again.
class PageStackInputKeeper final : public QObject {
    Q_OBJECT

public:
    explicit PageStackInputKeeper(QQuickItem* stack);

public slots:
    void reopen();

private:
    QQuickItem* m_stack;
};

/// QML's door to it: `PageStackInput.keep(stack)`.
class PageStackInput : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void keep(QQuickItem* stack) const { keepPageStackTakingInput(stack); }
};

} // namespace tarvel
