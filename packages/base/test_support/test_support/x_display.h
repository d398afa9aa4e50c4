#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>

namespace tarvel::test {

/// An X display of a test's own: an Xvfb server on a free display number and, when asked, the
/// stand-in system tray (tools/bin/tray_host) on it. Both end with the object.
class XDisplay {
public:
    struct Options {
        QString screen = QStringLiteral("1440x900x24");
        bool tray = false;
    };

    XDisplay();
    explicit XDisplay(Options options);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    /// Whether the server (and the tray, when asked) came up; else `error()` says why.
    [[nodiscard]] bool ok() const { return m_error.isEmpty(); }
    [[nodiscard]] const QString& error() const { return m_error; }
    /// ":N"
    [[nodiscard]] const QString& name() const { return m_name; }
    /// DISPLAY set to this display and QT_QPA_PLATFORM to xcb, over `base`.
    [[nodiscard]] QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    /// The icons docked in the tray as it last reported them, once a report read during this
    /// wait says `count` (or after `timeout`); -1 without a tray.
    int waitForTrayIcons(int count, std::chrono::milliseconds timeout);
    /// The most icons the tray held at once, of what it has reported so far.
    [[nodiscard]] int trayIconsSeen() const { return m_trayIconsMost; }
    /// Ends the tray (SIGTERM) and answers its exit status, or -1 when it did not end in time.
    int stopTray();

private:
    QString m_error;
    QString m_name;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_tray;
    int m_trayIcons = 0;
    int m_trayIconsMost = 0;
};

} // namespace tarvel::test
