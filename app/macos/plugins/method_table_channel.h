#pragma once

#include "platform/host_registry.h"

#include <QHash>

namespace tarvel::host {

/// A plug-in channel as a table of methods; a method not in the table answers "notImplemented",
/// and a method that throws answers "error" with the failure's text.
class MethodTableChannel : public PluginChannel {
public:
    using Method = std::function<void(const QVariant& argument, ReplyCallback reply)>;
    using SyncMethod = std::function<ChannelReply(const QVariant& argument)>;

    explicit MethodTableChannel(QString name) : m_name(std::move(name)) {}

    [[nodiscard]] QString name() const override { return m_name; }
    void invoke(const QString& method, const QVariant& argument, ReplyCallback reply) override;
    void setEventHandler(EventHandler handler) override;

    /// Delivers an event to App; dropped while App has no handler.
    void emitEvent(const QString& event, const QVariant& argument = {}) const;
    [[nodiscard]] bool hasEventHandler() const { return static_cast<bool>(m_handler); }

    /// The host is ending: release what needs the application object; App may hold the channel
    /// longer, but it delivers nothing more.
    virtual void shutdown() { m_handler = {}; }

protected:
    void on(const QString& method, Method fn) { m_methods.insert(method, std::move(fn)); }
    void onSync(const QString& method, SyncMethod fn);
    /// Called after App set a handler (for events held until App listens).
    virtual void eventHandlerSet() {}

private:
    QString m_name;
    QHash<QString, Method> m_methods;
    EventHandler m_handler;
};

/// Reads a map argument's entry, with a default when it is missing or of another type.
[[nodiscard]] QString stringArg(const QVariant& argument, const QString& key, const QString& fallback = {});
[[nodiscard]] double numberArg(const QVariant& argument, const QString& key, double fallback = 0);
[[nodiscard]] bool boolArg(const QVariant& argument, const QString& key, bool fallback = false);

} // namespace tarvel::host
