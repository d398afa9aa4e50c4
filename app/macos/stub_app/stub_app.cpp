// A stand-in App for the host's tests. Its entry reports what it sees (the registered plug-ins,
// the window's frame) as JSON lines on standard output, then follows commands read as JSON lines
// from standard input: plug-in calls and events, window operations, and a recording URL handler.
// With TARVEL_STUB_FORWARD naming the real App, it hands the registry to the real App's entry
// and stays to drive the real window for the test: items found by objectName, clicked and typed
// into, properties read and waited for, the window grabbed into a PNG file, the tray's menu listed
// and its actions triggered, and the event loop's longest stall measured between two marks.
// Driving commands carry an "id" that their answer repeats.

#include "platform/host_registry.h"
#include "stall_monitor.h"
#include "ui_test_support/window_input.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QElapsedTimer>
#include <QDesktopServices>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QMenu>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using tarvel::host::ChannelReply;
using tarvel::host::HostRegistry;

void send(const QJsonObject& message) {
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QJsonArray rectArray(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

QJsonArray rectArray(const QRectF& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// What a test asks of a found item: what a user sees of it.
QJsonObject describe(QObject* object) {
    QJsonObject answer{{"found", object != nullptr}};
    if (!object) {
        return answer;
    }
    auto* item = qobject_cast<QQuickItem*>(object);
    // Items answer their effective visibility; popups and dialogs whether they are open.
    answer["visible"] = item ? item->isVisible() : object->property("visible").toBool();
    answer["enabled"] = object->property("enabled").isValid() ? object->property("enabled").toBool() : true;
    answer["text"] = object->property("text").toString();
    answer["checked"] = object->property("checked").toBool();
    if (item) {
        answer["geometry"] = rectArray(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    }
    return answer;
}

// The tray's menu: the one menu without a parent (the tray builds a new one on every change and
// deletes the old one later).
QMenu* trayMenu() {
    // A menu the tray has replaced waits for its deferred delete, its actions cut off: it must not
    // be taken for the tray's own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && !candidate->parentWidget()) {
            menu = candidate;
        }
    }
    return menu;
}

QJsonArray menuActions(const QMenu* menu) {
    QJsonArray actions;
    for (QAction* action : menu->actions()) {
        QJsonObject entry{{"key", action->objectName()},
                          {"text", action->text()},
                          {"separator", action->isSeparator()},
                          {"enabled", action->isEnabled()},
                          {"checkable", action->isCheckable()},
                          {"checked", action->isChecked()}};
        if (action->menu()) {
            entry["children"] = menuActions(action->menu());
        }
        actions.append(entry);
    }
    return actions;
}

QAction* findAction(QMenu* menu, const QString& key, QMenu** owner) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == key && !action->menu()) {
            *owner = menu;
            return action;
        }
        if (action->menu()) {
            if (QAction* found = findAction(action->menu(), key, owner)) {
                return found;
            }
        }
    }
    return nullptr;
}

class UrlRecorder final : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void open(const QUrl& url) { send({{"type", "opened"}, {"url", url.toString()}}); }
};

class StubApp final : public QObject {
public:
    StubApp(HostRegistry* registry, QObject* parent)
        : QObject(parent), m_registry(registry), m_stall(std::make_unique<tarvel::bench::StallMonitor>()) {
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput() {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_stdin->setEnabled(false);
            return;
        }
        m_input.append(chunk, static_cast<qsizetype>(n));
        qsizetype end = 0;
        while ((end = m_input.indexOf('\n')) >= 0) {
            const QJsonObject command = QJsonDocument::fromJson(m_input.left(end)).object();
            m_input.remove(0, end + 1);
            handle(command);
        }
    }

    void invoke(int id, const QString& channelName, const QString& method, const QVariant& argument) {
        auto channel = m_registry->channel(channelName);
        if (!channel) {
            send({{"type", "reply"}, {"id", id}, {"ok", false}, {"error", "missingPlugin"}});
            return;
        }
        channel->invoke(method, argument, [id](ChannelReply reply) {
            send({{"type", "reply"},
                  {"id", id},
                  {"ok", reply.ok()},
                  {"value", QJsonValue::fromVariant(reply.value)},
                  {"error", reply.errorCode}});
        });
    }

    void handle(const QJsonObject& command) {
        const QString cmd = command.value("cmd").toString();
        QQuickWindow* window = m_registry->window();
        if (cmd == "ping") {
            send({{"type", "pong"}});
        } else if (cmd == "invoke") {
            invoke(command.value("id").toInt(), command.value("channel").toString(), command.value("method").toString(),
                   command.value("arg").toVariant());
        } else if (cmd == "listen") {
            const QString name = command.value("channel").toString();
            if (auto channel = m_registry->channel(name)) {
                channel->setEventHandler([name](const QString& event, const QVariant& argument) {
                    send({{"type", "event"}, {"channel", name}, {"event", event}, {"arg", QJsonValue::fromVariant(argument)}});
                });
            }
            send({{"type", "listening"}, {"channel", name}});
        } else if (cmd == "window") {
            const QString op = command.value("op").toString();
            if (op == "close") {
                window->close();
            } else if (op == "hide") {
                window->hide();
            } else if (op == "show") {
                window->show();
            } else if (op == "showMaximized") {
                window->showMaximized();
            }
            send({{"type", "done"}, {"op", op}});
        } else if (cmd == "geometry") {
            send({{"type", "geometry"},
                  {"frame", rectArray(window->geometry())},
                  {"minimum", QJsonArray{window->minimumWidth(), window->minimumHeight()}},
                  {"visible", window->isVisible()},
                  {"title", window->title()}});
        } else if (cmd == "cursor") {
            const QCursor cursor = window->cursor();
            send({{"type", "cursor"},
                  {"shape", static_cast<int>(cursor.shape())},
                  {"hotX", cursor.hotSpot().x()},
                  {"hotY", cursor.hotSpot().y()},
                  {"width", cursor.pixmap().width()}});
        } else if (cmd == "createCursor") {
            QImage image(command.value("width").toInt(), command.value("height").toInt(), QImage::Format_ARGB32);
            image.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            invoke(command.value("id").toInt(), QString::fromLatin1(tarvel::host::kMouseCursorChannel),
                   QStringLiteral("createImageCursor"),
                   QVariantMap{{"image", png},
                               {"hotX", command.value("hotX").toInt()},
                               {"hotY", command.value("hotY").toInt()},
                               {"devicePixelRatio", command.value("devicePixelRatio").toDouble(1.0)}});
        } else if (handleDriving(cmd, command)) {
        } else if (cmd == "recordUrls") {
            QDesktopServices::setUrlHandler(command.value("scheme").toString(), &m_recorder, "open");
            send({{"type", "recording"}});
        }
    }

    static void answer(const QJsonObject& command, const QString& type, QJsonObject fields) {
        fields["type"] = type;
        fields["id"] = command.value("id");
        send(fields);
    }

    // Input is delivered as a user's is: what it queues runs in the loop's own turns, not folded
    // into the input's turn (the stall benchmarks measure this process's loop). The answer is
    // queued behind that work, so the driver's next command sees its effects.
    static constexpr auto kByTheLoop = tarvel::test::Settle::byTheLoop;

    void answerAfterQueued(const QJsonObject& command, bool ok) {
        QMetaObject::invokeMethod(
            this, [command, ok] { answer(command, "acted", {{"ok", ok}}); }, Qt::QueuedConnection);
    }

    // The named object a user would mean: the first shown one of that name, else the first.
    QObject* named(const QJsonObject& command) const {
        const QList<QObject*> all = tarvel::test::findAllInWindow(*m_registry->window(), command.value("name").toString());
        for (QObject* object : all) {
            auto* item = qobject_cast<QQuickItem*>(object);
            if (item ? item->isVisible() : object->property("visible").toBool()) {
                return object;
            }
        }
        return all.isEmpty() ? nullptr : all.front();
    }

    // The commands that drive the real window and the tray; false for a command of another kind.
    bool handleDriving(const QString& cmd, const QJsonObject& command) {
        QQuickWindow& window = *m_registry->window();
        if (cmd == "find") {
            answer(command, "item", describe(named(command)));
        } else if (cmd == "click" || cmd == "type" || cmd == "hover") {
            auto* item = qobject_cast<QQuickItem*>(named(command));
            const bool ok = item && item->isVisible();
            if (ok && cmd == "click") {
                tarvel::test::clickItem(window, *item, std::nullopt, kByTheLoop);
            } else if (ok && cmd == "type") {
                tarvel::test::typeIntoItem(window, *item, command.value("text").toString(), kByTheLoop);
            } else if (ok) {
                tarvel::test::hoverItem(window, *item, kByTheLoop);
            }
            answerAfterQueued(command, ok);
        } else if (cmd == "scroll") {
            // A mouse wheel over the item: "dy" in eighths of a degree, positive towards the top.
            auto* item = qobject_cast<QQuickItem*>(named(command));
            const bool ok = item && item->isVisible();
            if (ok) {
                tarvel::test::wheelOverItem(window, *item, QPoint(0, command.value("dy").toInt()), kByTheLoop);
            }
            answerAfterQueued(command, ok);
        } else if (cmd == "key") {
            tarvel::test::pressKey(window, static_cast<Qt::Key>(command.value("key").toInt()),
                                   Qt::KeyboardModifiers(command.value("modifiers").toInt()), kByTheLoop);
            answerAfterQueued(command, true);
        } else if (cmd == "property") {
            QObject* object = named(command);
            const QVariant value = object ? object->property(command.value("property").toString().toUtf8()) : QVariant();
            answer(command, "property", {{"found", object != nullptr}, {"value", QJsonValue::fromVariant(value)}});
        } else if (cmd == "wait") {
            waitFor(command);
        } else if (cmd == "grab") {
            QImage image = window.grabWindow();
            const int width = command.value("width").toInt();
            if (width > 0 && !image.isNull()) {
                image = image.scaledToWidth(width, Qt::SmoothTransformation);
            }
            const bool ok = !image.isNull() && image.save(command.value("path").toString(), "PNG", 9);
            answer(command, "grabbed", {{"ok", ok}, {"width", image.width()}, {"height", image.height()}});
        } else if (cmd == "trayMenu") {
            QMenu* menu = trayMenu();
            answer(command, "trayMenu",
                   {{"found", menu != nullptr}, {"actions", menu ? menuActions(menu) : QJsonArray()},
                    {"visible", menu && menu->isVisible()}});
        } else if (cmd == "trayPopup") {
            QMenu* menu = trayMenu();
            if (menu) {
                menu->popup(QPoint(command.value("x").toInt(), command.value("y").toInt()));
            }
            answer(command, "acted", {{"ok", menu != nullptr}});
        } else if (cmd == "trayGrab") {
            // The menu as shown (pop it up first), scaled like a window grab.
            QMenu* menu = trayMenu();
            QImage image = menu ? menu->grab().toImage() : QImage();
            const int width = command.value("width").toInt();
            if (width > 0 && !image.isNull() && image.width() > width) {
                image = image.scaledToWidth(width, Qt::SmoothTransformation);
            }
            const bool ok = !image.isNull() && image.save(command.value("path").toString(), "PNG", 9);
            answer(command, "grabbed", {{"ok", ok}, {"width", image.width()}, {"height", image.height()}});
        } else if (cmd == "trayHide") {
            if (QMenu* menu = trayMenu()) {
                menu->hide();
            }
            answer(command, "acted", {{"ok", true}});
        } else if (cmd == "trayTrigger") {
            triggerTrayAction(command);
        } else if (cmd == "stallStart") {
            m_stall->start();
            answer(command, "stallStarted", {});
        } else if (cmd == "stallStop") {
            const auto worst = m_stall->stop();
            answer(command, "stall", {{"longestMs", worst.lateMs}, {"busyMs", worst.busyMs}});
        } else {
            return false;
        }
        return true;
    }

    // Answers once the named object's property equals "value" (or, without a property, once the
    // object's visibility is "visible", shown by default), or with ok false when "timeoutMs" runs out.
    void waitFor(const QJsonObject& command) {
        auto* timer = new QTimer(this);
        auto* clock = new QElapsedTimer();
        clock->start();
        const int timeoutMs = command.value("timeoutMs").toInt(30000);
        // A walk of a large window (the servers page) takes milliseconds of this loop, which the
        // stall benchmarks measure: the object found is looked at again, and the window is walked
        // afresh only when it has gone or at every tenth look (another of that name may be shown).
        auto found = std::make_shared<QPointer<QObject>>();
        auto looks = std::make_shared<int>(0);
        auto check = [this, command, timer, clock, timeoutMs, found, looks] {
            if (!*found || ++*looks % 10 == 0) {
                *found = named(command);
            }
            QObject* object = *found;
            const QString property = command.value("property").toString();
            QJsonValue current;
            bool met = false;
            if (property.isEmpty()) {
                current = describe(object).value("visible").toBool();
                met = current == command.value("visible").toBool(true);
            } else if (object) {
                current = QJsonValue::fromVariant(object->property(property.toUtf8()));
                met = current == command.value("value");
            }
            if (met || clock->elapsed() >= timeoutMs) {
                timer->stop();
                timer->deleteLater();
                delete clock;
                answer(command, "waited", {{"ok", met}, {"found", object != nullptr}, {"value", current}});
            }
        };
        connect(timer, &QTimer::timeout, this, check);
        timer->start(50);
    }

    // A menu item chosen as a user does: the menu popped up, then a click on the item; with
    // "direct" the action is triggered without the menu.
    void triggerTrayAction(const QJsonObject& command) {
        QMenu* menu = trayMenu();
        QMenu* owner = nullptr;
        QAction* action = menu ? findAction(menu, command.value("key").toString(), &owner) : nullptr;
        if (!action || !action->isEnabled()) {
            answer(command, "acted", {{"ok", false}});
            return;
        }
        // Answered first: the action may end the process.
        answer(command, "acted", {{"ok", true}});
        if (command.value("direct").toBool() || owner != menu) {
            action->trigger();
            return;
        }
        menu->popup(QPoint(40, 40));
        QPointer<QMenu> shown(menu);
        QPointer<QAction> chosen(action);
        QTimer::singleShot(0, this, [shown, chosen] {
            if (shown && chosen) {
                QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, shown->actionGeometry(chosen).center());
            }
        });
    }

    HostRegistry* m_registry;
    std::unique_ptr<tarvel::bench::StallMonitor> m_stall;
    QSocketNotifier* m_stdin = nullptr;
    QByteArray m_input;
    UrlRecorder m_recorder;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int tarvel_app_main(HostRegistry* registry) {
    QQuickWindow* window = registry->window();
    QJsonArray plugins;
    for (const QString& key : registry->pluginKeys()) {
        plugins.append(key);
    }
    send({{"type", "entry"},
          {"plugins", plugins},
          {"frame", rectArray(window->geometry())},
          {"visible", window->isVisible()},
          {"engine", registry->engine() != nullptr}});
    new StubApp(registry, window); // goes with the window
    const QString forward = qEnvironmentVariable("TARVEL_STUB_FORWARD");
    if (!forward.isEmpty()) {
        static QLibrary real(forward);
        auto entry = reinterpret_cast<tarvel::host::AppEntry>(real.resolve(tarvel::host::kAppEntrySymbol));
        const int status = entry ? entry(registry) : -1;
        send({{"type", "forwarded"}, {"status", status}});
        return status;
    }
    return 0;
}

#include "stub_app.moc"
