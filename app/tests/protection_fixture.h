#pragma once

// A screen for the protection flow's tests: an offscreen window with one screen item and the
// window's message area, the flow's context over that screen, and helpers to find and answer the
// dialogs the flow opens.

#include "catalogues.h"
#include "data/log_level.h"
#include "data/log_notifier.h"
#include "i18n/i18n_qml_module.h"
#include "test_support/async.h"
#include "ui/routing/action_context.h"
#include "ui_test_support/qml_scene.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// Written by qt_add_qml_module for the application library.
void qml_register_types_Tarvel_App();

namespace tarvel::test {

class ProtectionScreen {
public:
    ProtectionScreen() {
        static const bool registered = [] {
            registerI18nQmlModule();
            qml_register_types_Tarvel_App();
            return true;
        }();
        (void)registered;
        scene = std::make_unique<QmlScene>(QSize(900, 640));
        QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.Ui\n"
                                          "Item {\n property bool shown: true\n"
                                          " Loader { anchors.fill: parent; active: parent.shown;"
                                          " sourceComponent: Item { objectName: \"screen\" } }\n"
                                          " MessageArea {}\n}\n");
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        settle();
    }

    /// The context of the screen as it is now.
    [[nodiscard]] std::shared_ptr<ActionContext> context() {
        return std::make_shared<ItemActionContext>(scene->item(QStringLiteral("screen")), english());
    }
    /// The screen goes away (the user left it).
    void leave() {
        scene->root()->setProperty("shown", false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    void settle() {
        spinFor(std::chrono::milliseconds(5));
        scene->settle();
    }

    /// The popup with this key, while it is open.
    [[nodiscard]] QObject* openDialog(const QString& key) const {
        QObject* dialog = scene->object(key);
        return dialog && dialog->property("opened").toBool() ? dialog : nullptr;
    }
    /// Waits, bounded, for the dialog with this key to be open.
    [[nodiscard]] bool waitForDialog(const QString& key) {
        return spinUntil([&] {
            scene->settle();
            return openDialog(key) != nullptr;
        });
    }
    /// Clicks the keyed button (of an open dialog), as a user would.
    void click(const QString& key) {
        settle();
        QQuickItem* button = scene->item(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        scene->click(button);
        settle();
    }
    /// A click on the window's corner, beside any centred dialog.
    void clickBeside() {
        QTest::mouseClick(&scene->window(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        settle();
    }
    [[nodiscard]] bool shown(const QString& key) const {
        QQuickItem* item = scene->item(key);
        return item && item->isVisible();
    }
    [[nodiscard]] QString text(const QString& key) const {
        QObject* object = scene->object(key);
        return object ? object->property("text").toString() : QStringLiteral("<missing %1>").arg(key);
    }
    /// The floating message on screen, or empty.
    [[nodiscard]] QString toast() {
        settle();
        return shown(QStringLiteral("app-toast")) ? text(QStringLiteral("app-toast")) : QString();
    }

    std::unique_ptr<QmlScene> scene;
};

/// The log lines of one category, oldest first, as "level: message".
inline QStringList logLines(state::ProviderContainer& container, const QString& category) {
    QStringList out;
    for (const LogEntry& entry : container.read(logStoreProvider)) {
        if (entry.category == category) {
            out << logLevelName(entry.level) + QStringLiteral(": ") + entry.message;
        }
    }
    return out;
}

} // namespace tarvel::test
