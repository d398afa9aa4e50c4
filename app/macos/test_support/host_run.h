#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tarvel::host::test {

/// How long a child may take to answer (ASan builds on a machine busy with other tests).
inline constexpr int kChildTimeoutMs = 90000;

/// The real `Tarvel` run as a child process, offscreen, in a bundle laid out in a temporary folder:
/// "Tarvel.app/Contents/MacOS/Tarvel" (a copy of the built host) beside a link to the DNS-tunnel
/// client the build placed beside the host ("dnstt-client.exe", when it did) and, unless there is none,
/// "Tarvel.app/Contents/Frameworks/App.framework/App" (a link to the given library). The child's
/// home, data, temporary folder (which holds the deep-link socket) and tray record lie in the
/// temporary folder too.
class HostRun {
public:
    explicit HostRun(const QString& appLibrary);
    ~HostRun();

    /// Starts the host; again after it ended, it is a relaunch on the same folders.
    void start(const QProcessEnvironment& extra = {});

    /// The first output line (a JSON object) not taken yet for which `matches` holds; the others
    /// stay for later questions.
    /// Fails the test and answers an empty object when none comes in time.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& matches, int timeoutMs = kChildTimeoutMs);
    QJsonObject waitForType(const QString& type) {
        return waitFor([&](const QJsonObject& o) { return o.value("type").toString() == type; });
    }
    /// Sends a command to the stub App.
    void send(const QJsonObject& command);
    /// Calls a plug-in method through the stub App and answers its reply.
    QJsonObject invoke(const QString& channel, const QString& method, const QJsonValue& argument = {});
    /// Sends a ping and waits for the answer: the child's loop is still running.
    bool answersPing();

    // Driving the real window (the stub App forwarding to the real App). Items are named by
    // objectName; an action on an item that is missing or hidden answers false.

    /// Sends a driving command with a fresh id and answers the stub's answer to it.
    QJsonObject request(QJsonObject command, int timeoutMs = kChildTimeoutMs);
    /// What a user sees of the item: found, visible, enabled, text, checked, geometry.
    QJsonObject find(const QString& name) { return request({{"cmd", "find"}, {"name", name}}); }
    bool click(const QString& name) { return request({{"cmd", "click"}, {"name", name}}).value("ok").toBool(); }
    bool hover(const QString& name) { return request({{"cmd", "hover"}, {"name", name}}).value("ok").toBool(); }
    bool type(const QString& name, const QString& text) {
        return request({{"cmd", "type"}, {"name", name}, {"text", text}}).value("ok").toBool();
    }
    /// A mouse wheel over the item, `dy` in eighths of a degree (120 a notch; positive scrolls up).
    bool scroll(const QString& name, int dy) {
        return request({{"cmd", "scroll"}, {"name", name}, {"dy", dy}}).value("ok").toBool();
    }
    /// Whether the item lies wholly inside the container, as the window shows them now.
    bool inside(const QString& name, const QString& container);
    /// Turns the wheel over `list`, `notches` at a time (positive towards the top), until the item
    /// lies wholly in its view, as a user scrolls to what they look for.
    bool scrollIntoView(const QString& name, const QString& list, int notches, int timeoutMs = kChildTimeoutMs);
    bool key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return request({{"cmd", "key"}, {"key", static_cast<int>(key)}, {"modifiers", static_cast<int>(modifiers)}})
            .value("ok").toBool();
    }
    QJsonValue property(const QString& name, const QString& property) {
        return request({{"cmd", "property"}, {"name", name}, {"property", property}}).value("value");
    }
    /// Waits until the item is shown (or, with `visible` false, hidden or gone).
    bool waitShown(const QString& name, int timeoutMs = kChildTimeoutMs, bool visible = true);
    /// Waits until the object's property equals `value`; `last` gets the value it had at the end.
    bool waitProperty(const QString& name, const QString& property, const QJsonValue& value,
                      int timeoutMs = kChildTimeoutMs, QJsonValue* last = nullptr);
    /// Grabs the window into a PNG file, scaled to `width` pixels when given.
    bool grab(const QString& path, int width = 0) {
        return request({{"cmd", "grab"}, {"path", path}, {"width", width}}).value("ok").toBool();
    }
    /// The tray menu's actions ({key, text, separator, enabled, checkable, checked, children}),
    /// empty when App made no tray.
    QJsonArray trayMenu() { return request({{"cmd", "trayMenu"}}).value("actions").toArray(); }
    /// Chooses the tray menu's item with this key: the menu popped up and the item clicked (or,
    /// `direct`, the action triggered). Answers before the action runs.
    bool trayTrigger(const QString& key, bool direct = false) {
        return request({{"cmd", "trayTrigger"}, {"key", key}, {"direct", direct}}).value("ok").toBool();
    }
    /// Marks the start and the end of a span; the end answers the event loop's longest stall in it
    /// (in milliseconds, measured with a 2 ms precise timer, so 2 ms at least).
    void stallStart() { request({{"cmd", "stallStart"}}); }
    double stallStopLongestMs() { return request({{"cmd", "stallStop"}}).value("longestMs").toDouble(); }

    [[nodiscard]] qint64 processId() const { return m_process.processId(); }

    bool waitForExit(int timeoutMs = kChildTimeoutMs);
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }
    [[nodiscard]] QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    [[nodiscard]] QString standardError();

    [[nodiscard]] QString path(const QString& relative) const { return m_dir.filePath(relative); }
    [[nodiscard]] QString tempDir() const { return m_dir.filePath("tmp"); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_unread;
    QByteArray m_stderr;
    int m_nextId = 1;
};

} // namespace tarvel::host::test
