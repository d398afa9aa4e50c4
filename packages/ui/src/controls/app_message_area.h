#pragma once

#include "base/clock.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace tarvel {

/// What a floating message reports: a hint or a change with nothing to do, a completed change, a failure.
enum class AppToastKind { info, success, error };

/// The window's area for floating messages (the view is MessageArea in QML). One area per window;
/// a screen finds it through any of its items. A new message replaces the one on screen.
class AppMessageArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// How long a message stays when its close button is not used, in milliseconds.
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)

public:
    explicit AppMessageArea(QQuickItem* parent = nullptr);
    ~AppMessageArea() override;

    /// The clock the messages' time runs on (the system clock unless a test hands its own).
    void setClock(std::shared_ptr<Clock> clock);
    [[nodiscard]] int duration() const { return static_cast<int>(m_duration.count()); }
    void setDuration(int milliseconds);

    /// The area of the window `item` is shown in, or null (not in a window, or none there).
    [[nodiscard]] static AppMessageArea* of(const QQuickItem* item);

    /// A floating message with a close button and a bar in the kind's accent.
    void showToast(const QString& text, AppToastKind kind);

public slots:
    /// A plain floating message (the in-app messages of notifications, a copy confirmation).
    void showMessage(const QString& text);
    /// Takes the message on screen down now (an action that starts a change clears the old news).
    void dismiss();

signals:
    /// The view replaces what it shows by `text`; `kind` is AppToast.Kind, `plain` for a plain message.
    void messageRequested(const QString& text, int kind, bool plain);
    /// The newest message's time is up.
    void messageExpired();
    /// The message on screen is to leave now.
    void dismissRequested();
    void durationChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void attach(QQuickWindow* window);
    void request(const QString& text, int kind, bool plain);

    QPointer<QQuickWindow> m_window;
    std::shared_ptr<Clock> m_clock = Clock::system();
    std::chrono::milliseconds m_duration{3000};
    std::unique_ptr<TimerHandle> m_expiry;
};

/// QML's door to the floating messages: `AppToast.show(view, qsTr(...), AppToast.Success)`.
class AppToast : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Kind { Info, Success, Error };
    Q_ENUM(Kind)

    using QObject::QObject;

    /// Shows `text` in the message area of `screen`'s window; false when there is none.
    Q_INVOKABLE bool show(QQuickItem* screen, const QString& text, Kind kind = Info) const;
};

/// Reports the outcome of a user action on `screen` as a floating message: replaces the one on
/// screen, closes itself after its time. False (nothing shown) when the screen is not in a window
/// with a message area.
bool showAppToast(const QQuickItem* screen, const QString& text, AppToastKind kind = AppToastKind::info);

} // namespace tarvel
