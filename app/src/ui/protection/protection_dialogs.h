#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// Where a dialog opens: over `host`, made by `engine` (the engine of the screen that asked, which
/// may be gone by the time a later dialog opens over the window's root).
struct DialogHost {
    QPointer<QQuickItem> host;
    QPointer<QQmlEngine> engine;

    /// Over the screen `view`, with the engine that made it.
    [[nodiscard]] static DialogHost over(QQuickItem* view);
    [[nodiscard]] bool usable() const { return host && engine; }
};

/// Creates the dialog type `type` of this application's QML module over `where`, opens it, waits
/// for it to close and answers its `outcome` (none when it could not be made or went away). The
/// dialog is deleted once it has closed.
QCoro::Task<QVariant> runAppDialog(DialogHost where, QString type, QVariantMap properties = {});

} // namespace tarvel
