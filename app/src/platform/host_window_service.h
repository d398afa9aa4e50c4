#pragma once

#include "platform/host_plugins.h"
#include "platform/window_service.h"

namespace tarvel {

/// The window service over the host's window-management plug-in: every operation is one call on
/// its channel, and the channel's close, maximise and un-maximise events become the service's.
class HostWindowService final : public WindowService {
public:
    explicit HostWindowService(std::shared_ptr<HostPluginChannel> channel);

    QCoro::Task<void> setPreventClose(bool prevent) override;
    QCoro::Task<bool> isPreventClose() override;
    QCoro::Task<void> hide() override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> focus() override;
    QCoro::Task<void> destroy() override;
    QCoro::Task<void> startDragging() override;
    QCoro::Task<void> startResizing(Qt::Edges edges) override;
    QCoro::Task<void> minimize() override;
    QCoro::Task<void> maximize() override;
    QCoro::Task<void> unmaximize() override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<void> close() override;

private:
    QCoro::Task<QVariant> call(QString method, QVariant argument = {});

    std::shared_ptr<HostPluginChannel> m_channel;
    Subscription m_events;
};

/// The main window's service for this process: the host's plug-in when the host has one, else
/// the service over the window itself.
[[nodiscard]] std::shared_ptr<WindowService> hostWindowServiceFor(QQuickWindow* window);

} // namespace tarvel
