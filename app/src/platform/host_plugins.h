#pragma once

#include "base/stream.h"
#include "platform/host_registry.h"
#include "platform/method_channel.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace tarvel {

/// The host's registry, installed by App's entry for the life of the process; none where App's
/// code runs without the host (tests, tools). Installing another (or none) forgets the channels
/// taken from the previous one.
void installHostRegistry(host::HostRegistry* registry);
[[nodiscard]] host::HostRegistry* hostRegistry();

/// One event of a plug-in channel.
struct HostEvent {
    QString name;
    QVariant argument;
};

/// App's side of one of the host's plug-in channels: calls answer on the event loop, an error
/// reply throws PlatformChannelException; events reach every listener in order.
class HostPluginChannel final : public MethodChannel {
public:
    explicit HostPluginChannel(std::shared_ptr<host::PluginChannel> channel);
    ~HostPluginChannel() override;

    [[nodiscard]] QString name() const override;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument = {}) override;

    /// Listens to the channel's events until the subscription ends. The host starts delivering
    /// once the first listener is there (so events it held for App are not lost).
    [[nodiscard]] Subscription listen(std::function<void(const HostEvent&)> onEvent);

private:
    struct Listeners;
    std::shared_ptr<host::PluginChannel> m_channel;
    std::shared_ptr<Listeners> m_listeners;
};

/// The host's channel of that name (the same object on every call), or none without the host or
/// without that plug-in.
[[nodiscard]] std::shared_ptr<HostPluginChannel> hostPluginChannel(const QString& name);

/// Calls a host channel's method; MissingPluginException when the host has no such plug-in.
QCoro::Task<QVariant> invokeHostMethod(QString channel, QString method, QVariant argument = {});

/// The links the host delivers (the brand's URL scheme): an empty stream without the host's
/// deep-link service.
[[nodiscard]] Stream<QUrl> incomingDeepLinks();

} // namespace tarvel
