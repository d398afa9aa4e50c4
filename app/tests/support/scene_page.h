#pragma once

// A page of the application in an offscreen scene: the application's QML modules registered once,
// a page shown inside a switch that can drop it beside the window's message area, and what a user
// sees of an item found by objectName.

#include "i18n/i18n_qml_module.h"
#include "qml/theme.h"
#include "test_support/async.h"
#include "ui_test_support/qml_scene.h"

#include <QCoreApplication>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Written by qt_add_qml_module for the application library.
void qml_register_types_Tarvel_App();

namespace tarvel::test {

/// Registers the catalogue's and the application's QML modules, once in the process.
inline void registerAppQmlModules() {
    static const bool registered = [] {
        registerI18nQmlModule();
        qml_register_types_Tarvel_App();
        return true;
    }();
    (void)registered;
}

/// The scene a fixture makes (`scene`) and what a user sees and does in it.
class ScenePage {
public:
    virtual ~ScenePage() = default;

    /// `component` (one QML object, "ConnectionsScreen {}") in a switch that shows and drops it,
    /// beside the window's dialog host and message area. Gives the root, settled.
    QQuickItem* loadSwitched(const QString& component) {
        QQuickItem* root = scene->loadQml(QStringLiteral("import QtQuick\nimport Tarvel.App\nimport Tarvel.Ui\n"
                                                         "Item {\n property bool shown: true\n"
                                                         " Loader { anchors.fill: parent; active: parent.shown;"
                                                         " sourceComponent: %1 }\n"
                                                         " DialogHost {}\n MessageArea {}\n}\n")
                                              .arg(component)
                                              .toUtf8());
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        settle();
        return root;
    }
    /// The switch drops the page (the user left it).
    void dropSwitched() {
        scene->root()->setProperty("shown", false);
        // The loader lets its page go later, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }

    /// Delivers what is queued (after `settleSpinMs` of the event loop; with `settleDeletes`, the
    /// items a loader let go as well), steps the animations by `settleAnimationMs` when set and,
    /// with `settleGrabs`, lays out a frame. The helpers here settle through it.
    virtual void settle() {
        if (settleSpinMs > 0) {
            spinFor(std::chrono::milliseconds(settleSpinMs));
        }
        scene->settle();
        if (settleDeletes) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            scene->settle();
        }
        settleMade();
        if (settleAnimationMs > 0) {
            scene->stepAnimations(settleAnimationMs);
        }
        if (settleGrabs) {
            (void)scene->grab();
        }
    }

    /// What is made between frames (a page, list rows) is there a moment later: waits for it.
    void settleMade() {
        QQmlIncubationController* making = scene->engine().incubationController();
        if (making && making->incubatingObjectCount() > 0) {
            EXPECT_TRUE(spinUntil([&] {
                scene->settle();
                return making->incubatingObjectCount() == 0;
            }));
        }
    }

    /// The window and the root take this size.
    void resize(double width, double height) {
        scene->window().resize(int(std::ceil(width)), int(height));
        scene->root()->setSize(QSizeF(width, height));
        settle();
    }

    [[nodiscard]] QQuickItem* item(const QString& objectName) const { return scene->item(objectName); }
    [[nodiscard]] QString textOf(const QString& objectName) const {
        QObject* object = scene->object(objectName);
        return object ? object->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
    }
    [[nodiscard]] bool shown(const QString& objectName) const {
        QQuickItem* found = item(objectName);
        return found && found->isVisible();
    }
    [[nodiscard]] bool enabled(const QString& objectName) const {
        QQuickItem* found = item(objectName);
        return found && found->isEnabled();
    }
    /// The item's bounds in the window.
    [[nodiscard]] QRectF rectOf(const QString& objectName) const {
        QQuickItem* found = item(objectName);
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }
    [[nodiscard]] Theme& theme() const { return *Theme::of(scene->engine()); }

    /// A click on the item, as a user would; fails the test when there is none.
    void click(const QString& objectName) {
        QQuickItem* found = item(objectName);
        ASSERT_NE(found, nullptr) << objectName.toStdString();
        scene->click(found);
        settle();
    }

    /// The items that Tab gives the focus to, from `from` on, until the focus comes back to
    /// `from` or stops moving (at most `limit` presses); `from` first.
    [[nodiscard]] QList<QQuickItem*> tabCycle(QQuickItem* from, int limit = 200) {
        QList<QQuickItem*> visited;
        if (!from) {
            return visited;
        }
        from->forceActiveFocus(Qt::TabFocusReason);
        settle();
        visited << scene->window().activeFocusItem();
        for (int i = 0; i < limit; ++i) {
            scene->key(Qt::Key_Tab);
            settle();
            QQuickItem* now = scene->window().activeFocusItem();
            if (!now || now == visited.first() || now == visited.last()) {
                break;
            }
            visited << now;
        }
        return visited;
    }

    /// The list scrolled to the middle of what it holds.
    void scrollHalfway(QQuickItem* list) {
        const double origin = list->property("originY").toDouble();
        const double span = list->property("contentHeight").toDouble() - list->height();
        ASSERT_GT(span, list->height()) << "the list is long enough to scroll";
        list->setProperty("contentY", origin + span / 2);
        settle();
    }
    /// The row `offset` pixels below the top of the list's visible area.
    static QQuickItem* rowAt(QQuickItem* list, double offset) {
        QQuickItem* found = nullptr;
        QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(qreal, 40.0),
                                  Q_ARG(qreal, list->property("contentY").toDouble() + offset));
        return found;
    }

    std::unique_ptr<QmlScene> scene;
    int settleSpinMs = 5;
    bool settleDeletes = false;
    int settleAnimationMs = 0;
    bool settleGrabs = true;
};

} // namespace tarvel::test
