/*
 * Decides whether a window frame shows its title bar, and ties that bar to the window service.
 * WindowFrameGate combines a host capability with the frame ready flag, both read through
 * functions that can be replaced for the whole process. TitleBarModel takes the service in
 * componentComplete, follows its maximise events and starts each window operation as a detached
 * task. Before componentComplete has run the service is null and the operations do nothing.
 */
#include "ui/shell/title_bar_model.h"

#include "base/detached.h"
#include "platform/desktop_window.h"

#include <QPointer>

namespace tarvel {

namespace {

struct Readers {
    FrameReadyReader frameReady;
    CapabilitiesReader capabilities;
};

// One set of readers shared by the gates. Replacing it does not notify a gate that already exists;
// the gate sees the change at its next recheck.
Readers& readers() {
    static Readers current;
    return current;
}

} // namespace

void setWindowFrameReaders(FrameReadyReader frameReady, CapabilitiesReader capabilities) {
    readers() = {std::move(frameReady), std::move(capabilities)};
}

void resetWindowFrameReaders() {
    readers() = {};
}

WindowFrameGate::WindowFrameGate(QObject* parent) : QObject(parent) {
    recheck();
}

void WindowFrameGate::recheck() {
    const Readers& current = readers();
    // An empty reader falls back to the host's own function, so either of the two can be replaced
    // alone.
    const PlatformCapabilities capabilities =
        current.capabilities ? current.capabilities() : hostPlatformCapabilities();
    const bool ready = current.frameReady ? current.frameReady() : desktopWindowConfigured();
    const bool shown = capabilities.desktopWindow && ready;
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    emit titleBarShownChanged();
}

TitleBarModel::TitleBarModel(QObject* parent) : QObject(parent) {}

TitleBarModel::~TitleBarModel() = default;

void TitleBarModel::componentComplete() {
    m_service = appWindowService();
    if (!m_service) {
        return;
    }
    // Listening starts before the question below is asked, so a change between the two is not
    // missed.
    m_events = m_service->listen([this](WindowEvent event) {
        if (event == WindowEvent::maximize) {
            setMaximized(true);
        } else if (event == WindowEvent::unmaximize) {
            setMaximized(false);
        }
    });
    QPointer<TitleBarModel> self(this);
    // The lambda captures nothing and takes its state as parameters: these are copied into the
    // coroutine's frame, while captures would be gone with the lambda object when this function
    // returns.
    auto ask = [](QPointer<TitleBarModel> bar, std::shared_ptr<WindowService> service) -> QCoro::Task<void> {
        auto question = service->isMaximized();
        const bool maximized = co_await question;
        if (bar) {
            bar->setMaximized(maximized);
        }
    };
    startDetached(ask(self, m_service), QStringLiteral("title bar: maximised state"));
}

void TitleBarModel::startDrag() {
    if (m_service) {
        startDetached(m_service->startDragging(), QStringLiteral("title bar: drag"));
    }
}

void TitleBarModel::startResize(int edges) {
    if (m_service && edges != 0) {
        startDetached(m_service->startResizing(Qt::Edges::fromInt(edges)), QStringLiteral("window edge: resize"));
    }
}

void TitleBarModel::toggleMaximized() {
    if (!m_service) {
        return;
    }
    auto toggle = [](std::shared_ptr<WindowService> service) -> QCoro::Task<void> {
        // Asks the window instead of reading m_maximized, and leaves the flag alone; the window's
        // events update it.
        auto question = service->isMaximized();
        const bool maximized = co_await question;
        if (maximized) {
            auto restore = service->unmaximize();
            co_await restore;
        } else {
            auto maximize = service->maximize();
            co_await maximize;
        }
    };
    startDetached(toggle(m_service), QStringLiteral("title bar: toggle maximised"));
}

void TitleBarModel::maximizeOrRestore() {
    if (!m_service) {
        return;
    }
    // Goes by the held flag without asking, so there is no wait before the operation starts.
    if (m_maximized) {
        startDetached(m_service->unmaximize(), QStringLiteral("title bar: restore"));
    } else {
        startDetached(m_service->maximize(), QStringLiteral("title bar: maximise"));
    }
}

void TitleBarModel::minimize() {
    if (m_service) {
        startDetached(m_service->minimize(), QStringLiteral("title bar: minimise"));
    }
}

void TitleBarModel::close() {
    if (m_service) {
        startDetached(m_service->close(), QStringLiteral("title bar: close"));
    }
}

void TitleBarModel::setMaximized(bool maximized) {
    // An event and the answer to the first question can bring the same value; only a real change
    // emits.
    if (maximized == m_maximized) {
        return;
    }
    m_maximized = maximized;
    emit maximizedChanged();
}

} // namespace tarvel
