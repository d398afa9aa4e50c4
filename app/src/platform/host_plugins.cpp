#include "platform/host_plugins.h"

#include <coroutine>
#include <map>
#include <optional>
#include <vector>

namespace tarvel {

namespace {

struct HostState {
    host::HostRegistry* registry = nullptr;
    std::map<QString, std::shared_ptr<HostPluginChannel>> channels;
    std::unique_ptr<StreamController<QUrl>> deepLinks;
    Subscription deepLinkFeed;
};

HostState& hostState() {
    static HostState state;
    return state;
}

} // namespace

struct HostPluginChannel::Listeners {
    struct Entry {
        std::function<void(const HostEvent&)> onEvent;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Entry>> entries;
};

void installHostRegistry(host::HostRegistry* registry) {
    auto& state = hostState();
    state.deepLinkFeed.cancel();
    state.deepLinks.reset();
    state.channels.clear();
    state.registry = registry;
}

host::HostRegistry* hostRegistry() {
    return hostState().registry;
}

HostPluginChannel::HostPluginChannel(std::shared_ptr<host::PluginChannel> channel)
    : m_channel(std::move(channel)), m_listeners(std::make_shared<Listeners>()) {}

HostPluginChannel::~HostPluginChannel() {
    if (m_channel && !m_listeners->entries.empty()) {
        m_channel->setEventHandler({});
    }
}

QString HostPluginChannel::name() const {
    return m_channel->name();
}

QCoro::Task<QVariant> HostPluginChannel::invokeMethod(QString method, QVariant argument) {
    struct Shared {
        std::optional<host::ChannelReply> reply;
        std::coroutine_handle<> waiter;
    };
    auto shared = std::make_shared<Shared>();
    auto channel = m_channel; // the host's side stays alive until it answered
    channel->invoke(method, argument, [shared](host::ChannelReply reply) {
        shared->reply = std::move(reply);
        // Resumed from the loop, never from inside the host's own call.
        detail::postToEventLoop([shared] {
            if (auto h = std::exchange(shared->waiter, {})) {
                h.resume();
            }
        });
    });
    struct Awaiter {
        Shared* shared;
        bool await_ready() const noexcept { return shared->reply.has_value() && !shared->waiter; }
        void await_suspend(std::coroutine_handle<> h) { shared->waiter = h; }
        void await_resume() const noexcept {}
    };
    if (!shared->reply) {
        Awaiter awaiter{shared.get()}; // named: GCC 12 and temporaries in co_await
        co_await awaiter;
    }
    host::ChannelReply reply = std::move(*shared->reply);
    if (!reply.ok()) {
        throw PlatformChannelException(reply.errorCode, reply.errorMessage);
    }
    co_return reply.value;
}

Subscription HostPluginChannel::listen(std::function<void(const HostEvent&)> onEvent) {
    auto entry = std::make_shared<Listeners::Entry>(Listeners::Entry{std::move(onEvent), false});
    const bool first = m_listeners->entries.empty();
    m_listeners->entries.push_back(entry);
    if (first) {
        std::weak_ptr<Listeners> weak = m_listeners;
        m_channel->setEventHandler([weak](const QString& event, const QVariant& argument) {
            auto listeners = weak.lock();
            if (!listeners) {
                return;
            }
            const HostEvent hostEvent{event, argument};
            // A copy: a listener may subscribe or cancel while it hears the event.
            const auto targets = listeners->entries;
            for (const auto& target : targets) {
                if (!target->cancelled && target->onEvent) {
                    target->onEvent(hostEvent);
                }
            }
        });
    }
    std::weak_ptr<Listeners> weak = m_listeners;
    return Subscription([weak, entry] {
        entry->cancelled = true;
        if (auto listeners = weak.lock()) {
            std::erase(listeners->entries, entry);
        }
    });
}

std::shared_ptr<HostPluginChannel> hostPluginChannel(const QString& name) {
    auto& state = hostState();
    if (!state.registry) {
        return nullptr;
    }
    if (const auto found = state.channels.find(name); found != state.channels.end()) {
        return found->second;
    }
    auto channel = state.registry->channel(name);
    if (!channel) {
        return nullptr;
    }
    auto wrapped = std::make_shared<HostPluginChannel>(std::move(channel));
    state.channels.emplace(name, wrapped);
    return wrapped;
}

QCoro::Task<QVariant> invokeHostMethod(QString channel, QString method, QVariant argument) {
    auto target = hostPluginChannel(channel);
    if (!target) {
        throw MissingPluginException(channel, method);
    }
    auto call = target->invokeMethod(std::move(method), std::move(argument));
    co_return co_await call;
}

Stream<QUrl> incomingDeepLinks() {
    auto& state = hostState();
    if (!state.deepLinks) {
        state.deepLinks = std::make_unique<StreamController<QUrl>>();
        if (auto channel = hostPluginChannel(QString::fromLatin1(host::kDeepLinksChannel))) {
            StreamController<QUrl>* links = state.deepLinks.get();
            state.deepLinkFeed = channel->listen([links](const HostEvent& event) {
                if (event.name == QLatin1String("link")) {
                    const QUrl url(event.argument.toMap().value(QStringLiteral("url")).toString());
                    if (url.isValid()) {
                        links->add(url);
                    }
                }
            });
        }
    }
    return state.deepLinks->stream();
}

} // namespace tarvel
