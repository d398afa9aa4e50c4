#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

/// The attached object of `ShellScroll`: a page reports its scroll offset with
/// `ShellScroll.report(contentY)`; the report rises through the page's ancestors and every one
/// that listens (`ShellScroll.listening: true`) hears `scrolled`, the outer ones too.
class ShellScrollAttached final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool listening READ listening WRITE setListening NOTIFY listeningChanged)

public:
    explicit ShellScrollAttached(QObject* attachee);

    [[nodiscard]] bool listening() const { return m_listening; }
    void setListening(bool listening);

    /// The page's scroll offset in logical pixels (NaN when unknown).
    Q_INVOKABLE void report(qreal offset);

signals:
    void listeningChanged();
    void scrolled(qreal offset);

private:
    QObject* m_attachee;
    bool m_listening = false;
};

/// Scroll notifications from the shell's destination pages to the shell.
class ShellScroll : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Only attached: ShellScroll.report(offset)")
    QML_ATTACHED(ShellScrollAttached)

public:
    static ShellScrollAttached* qmlAttachedProperties(QObject* object);
};

} // namespace tarvel
