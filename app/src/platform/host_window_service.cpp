#include "platform/host_window_service.h"

namespace tarvel {

HostWindowService::HostWindowService(std::shared_ptr<HostPluginChannel> channel) : m_channel(std::move(channel)) {
    m_events = m_channel->listen([this](const HostEvent& event) {
        if (event.name == QLatin1String("close")) {
            emitEvent(WindowEvent::close);
        } else if (event.name == QLatin1String("maximize")) {
            emitEvent(WindowEvent::maximize);
        } else if (event.name == QLatin1String("unmaximize")) {
            emitEvent(WindowEvent::unmaximize);
        }
    });
}

QCoro::Task<QVariant> HostWindowService::call(QString method, QVariant argument) {
    auto channel = m_channel;
    auto answer = channel->invokeMethod(std::move(method), std::move(argument));
    co_return co_await answer;
}

QCoro::Task<void> HostWindowService::setPreventClose(bool prevent) {
    auto done = call(QStringLiteral("setPreventClose"), QVariantMap{{QStringLiteral("isPreventClose"), prevent}});
    co_await done;
}

QCoro::Task<bool> HostWindowService::isPreventClose() {
    auto answer = call(QStringLiteral("isPreventClose"));
    co_return (co_await answer).toBool();
}

QCoro::Task<void> HostWindowService::hide() {
    auto done = call(QStringLiteral("hide"));
    co_await done;
}

QCoro::Task<void> HostWindowService::show() {
    auto done = call(QStringLiteral("show"));
    co_await done;
}

QCoro::Task<void> HostWindowService::focus() {
    auto done = call(QStringLiteral("focus"));
    co_await done;
}

QCoro::Task<void> HostWindowService::destroy() {
    auto done = call(QStringLiteral("destroy"));
    co_await done;
}

QCoro::Task<void> HostWindowService::startDragging() {
    auto done = call(QStringLiteral("startDragging"));
    co_await done;
}

QCoro::Task<void> HostWindowService::startResizing(Qt::Edges edges) {
    auto done = call(QStringLiteral("startResizing"), QVariantMap{{QStringLiteral("edges"), static_cast<int>(edges)}});
    co_await done;
}

QCoro::Task<void> HostWindowService::minimize() {
    auto done = call(QStringLiteral("minimize"));
    co_await done;
}

QCoro::Task<void> HostWindowService::maximize() {
    auto done = call(QStringLiteral("maximize"));
    co_await done;
}

QCoro::Task<void> HostWindowService::unmaximize() {
    auto done = call(QStringLiteral("unmaximize"));
    co_await done;
}

QCoro::Task<bool> HostWindowService::isMaximized() {
    auto answer = call(QStringLiteral("isMaximized"));
    co_return (co_await answer).toBool();
}

QCoro::Task<void> HostWindowService::close() {
    auto done = call(QStringLiteral("close"));
    co_await done;
}

std::shared_ptr<WindowService> hostWindowServiceFor(QQuickWindow* window) {
    if (auto channel = hostPluginChannel(QString::fromLatin1(host::kWindowManagerChannel))) {
        return std::make_shared<HostWindowService>(std::move(channel));
    }
    return std::make_shared<QtWindowService>(window);
}

} // namespace tarvel
