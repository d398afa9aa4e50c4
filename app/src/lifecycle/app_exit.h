#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QCoreApplication;
class QObject;

namespace tarvel {

/// The application's one way out. Every exit the user asks for (the main window's close, the
/// application's quit request, the tray's Quit) comes here: the registered exit handler (the
/// session synchroniser's quit flow) runs to its end, then the event loop is ended. Qt has no
/// awaitable exit request, so nothing else may end the loop on the user's behalf.

/// Runs the exit handler, then quits. Returns at once; a request while an exit runs is dropped,
/// and without a handler the application quits at once. Runs on the UI thread.
void requestAppExit();

/// Whether an exit has been requested in this process (running or over).
[[nodiscard]] bool appExitRequested();

/// What an exit request awaits before quitting. The handler must never fail towards the exit:
/// a failure is swallowed and the application still quits.
using AppExitHandler = std::function<QCoro::Task<void>()>;

/// Keeps a handler registered while it lives. The newest registration is the one that runs; when
/// it ends, none is left.
class AppExitRegistration {
public:
    ~AppExitRegistration();
    AppExitRegistration(const AppExitRegistration&) = delete;
    AppExitRegistration& operator=(const AppExitRegistration&) = delete;

private:
    friend std::unique_ptr<AppExitRegistration> registerAppExitHandler(AppExitHandler handler);
    explicit AppExitRegistration(std::uint64_t id) : m_id(id) {}
    std::uint64_t m_id;
};

[[nodiscard]] std::unique_ptr<AppExitRegistration> registerAppExitHandler(AppExitHandler handler);

/// Routes the host's requests to quit the application (QEvent::Quit: the application menu's Quit,
/// the Dock, log-out, `Qt.quit()`, the last window closing) to `requestAppExit` instead of ending
/// the loop at once. Gives the filter doing it, owned by `app` (deleting it ends the routing).
QObject* routeAppQuitRequests(QCoreApplication& app);

/// Tests only: what ends the application once the handler is over (by default
/// `QCoreApplication::exit(0)`); an empty function restores that.
void setAppQuitForTests(std::function<void()> quit);
/// Tests only: forgets an exit requested earlier, so the next test can request one.
void resetAppExitForTests();

} // namespace tarvel
