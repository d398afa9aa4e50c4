#pragma once

// A screen for the protection flow's tests: an offscreen window with one screen item and the
// window's message area, the flow's context over that screen, and helpers to find and answer the
// dialogs the flow opens.

#include "catalogues.h"
#include "data/logs/log_level.h"
#include "data/logs/log_notifier.h"
#include "support/scene_page.h"
#include "test_support/async.h"
#include "ui/routing/action_context.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tarvel::test {

class ProtectionScreen : public ScenePage {
public:
    ProtectionScreen() {
        registerAppQmlModules();
        settleGrabs = false;
        scene = std::make_unique<QmlScene>(QSize(900, 640));
        loadSwitched(QStringLiteral("Item { objectName: \"screen\" }"));
    }

    /// The context of the screen as it is now.
    [[nodiscard]] std::shared_ptr<ActionContext> context() {
        return std::make_shared<ItemActionContext>(scene->item(QStringLiteral("screen")), english());
    }
    /// The screen goes away (the user left it).
    void leave() { dropSwitched(); }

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
    /// The floating message on screen, or empty.
    [[nodiscard]] QString toast() {
        settle();
        return shown(QStringLiteral("app-toast")) ? textOf(QStringLiteral("app-toast")) : QString();
    }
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
