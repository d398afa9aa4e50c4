#include "ui/servers/open_servers_page.h"

#include "controls/still_shown.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

namespace tarvel {

// The servers page opens from QML (`Servers.openServers`); a small caller is made over the view.
void openServersPage(QQuickItem* from, const SubscriptionProfile& profile) {
    if (!isStillShown(from)) {
        return;
    }
    QQmlEngine* engine = qmlEngine(from);
    if (!engine) {
        return;
    }
    QQmlComponent component(engine);
    component.setData(QByteArrayLiteral("import QtQuick\nimport Tarvel.App\n"
                                        "QtObject {\n"
                                        "    function open(from, id, name) { Servers.openServers(from, { id: id, name: name }) }\n"
                                        "}\n"),
                      QUrl(QStringLiteral("qrc:/tarvel_servers_opener.qml")));
    QQmlContext* context = qmlContext(from) ? qmlContext(from) : engine->rootContext();
    std::unique_ptr<QObject> opener(component.create(context));
    if (!opener) {
        qWarning("servers page: %s", qPrintable(component.errorString()));
        return;
    }
    QMetaObject::invokeMethod(opener.get(), "open", Q_ARG(QVariant, QVariant::fromValue<QObject*>(from)),
                              Q_ARG(QVariant, profile.id), Q_ARG(QVariant, profile.name));
}


} // namespace tarvel
