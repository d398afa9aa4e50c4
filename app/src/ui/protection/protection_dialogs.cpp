/*
 * Builds a QML dialog from a short source text made at run time, opens it over a host item and
 * answers what it closed with. Host and engine are weak pointers that are checked together before
 * anything is built. A dialog that cannot be made answers an invalid QVariant, so the caller tells
 * failure from a real outcome by the variant alone.
 */
#include "ui/protection/protection_dialogs.h"

#include "controls/dialog_wait.h"

#include <QQmlComponent>
#include <QQmlContext>

namespace tarvel {

DialogHost DialogHost::over(QQuickItem* view) {
    return DialogHost{QPointer<QQuickItem>(view), QPointer<QQmlEngine>(view ? qmlEngine(view) : nullptr)};
}

QCoro::Task<QVariant> runAppDialog(DialogHost where, QString type, QVariantMap properties) {
    if (!where.usable()) {
        co_return QVariant();
    }
    QQmlComponent component(where.engine.data());
    // For the type `Foo` the source is the import line followed by `Foo {}`, under the URL
    // `qrc:/tarvel_app_dialog_foo.qml`.
    component.setData(QStringLiteral("import Tarvel.App\n%1 {}\n").arg(type).toUtf8(),
                      QUrl(QStringLiteral("qrc:/tarvel_app_dialog_%1.qml").arg(type.toLower())));
    if (!component.isReady()) {
        qWarning("dialog %s: %s", qPrintable(type), qPrintable(component.errorString()));
        co_return QVariant();
    }
    // Creation is split so that the parent and the initial properties are set before
    // completeCreate runs the dialog's Component.onCompleted handlers.
    QObject* made = component.beginCreate(where.engine->rootContext());
    if (!made) {
        qWarning("dialog %s: %s", qPrintable(type), qPrintable(component.errorString()));
        co_return QVariant();
    }
    // The host item owns the dialog, so it goes with the host; the popup takes it as its parent.
    made->setParent(where.host.data());
    component.setInitialProperties(made, properties);
    component.completeCreate();
    // The host may go during the wait and take the dialog with it; the guarded pointer is then
    // null and nothing is deleted twice.
    QPointer<QObject> dialog(made);
    auto waiting = showDialogAndWait(made);
    QVariant outcome = co_await waiting;
    if (dialog) {
        dialog->deleteLater();
    }
    co_return outcome;
}

} // namespace tarvel
