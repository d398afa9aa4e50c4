#pragma once

#include "state/view_model.h"
#include "ui/launch/root_surface.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tarvel {

class AppMessageHost;

/// The view model of the root view (`_Root`): which first screen shows, whether the tray scope
/// and the custom title bar wrap it, and the actions of the root's placeholders. While it lives it
/// ties the session to the application (the session synchroniser: quit and signal handling).
class RootModel final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The entry makes the root's view model")

    /// "loading", "unreadable", "welcome" or "shell".
    Q_PROPERTY(QString surface READ surfaceName NOTIFY surfaceChanged)
    Q_PROPERTY(bool trayScope READ trayScope CONSTANT)
    /// The window is frameless, so the frame draws its own title bar.
    Q_PROPERTY(bool framed READ framed NOTIFY framedChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString brandName READ brandName NOTIFY titleChanged)
    Q_PROPERTY(tarvel::AppMessageHost* messages READ messages CONSTANT)

public:
    explicit RootModel(state::ProviderContainer& container, QObject* parent = nullptr);
    ~RootModel() override;

    [[nodiscard]] RootSurface surface() const { return m_surface; }
    [[nodiscard]] QString surfaceName() const { return rootSurfaceName(m_surface); }
    [[nodiscard]] bool trayScope() const { return m_trayScope; }
    [[nodiscard]] bool framed() const { return m_framed; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString brandName() const { return m_brandName; }
    [[nodiscard]] AppMessageHost* messages() const;

    /// Retry of the unreadable-subscriptions screen: a new repository reads the file again.
    Q_INVOKABLE void retryProfiles();
    /// The window's close control and the system's close: the application's exit.
    Q_INVOKABLE void requestClose();
    /// Frame state may change once the window has been configured; the entry asks again then.
    void refreshFrame();

signals:
    void surfaceChanged();
    void framedChanged();
    void titleChanged();

private:
    struct Session;

    RootSurface m_surface = RootSurface::loading;
    bool m_trayScope = false;
    bool m_framed = false;
    QString m_title;
    QString m_brandName;
    std::unique_ptr<Session> m_session;
};

} // namespace tarvel
