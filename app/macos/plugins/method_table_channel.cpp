/*
 * Looks up a called method by name, runs it and sees that its reply is passed on at most once.
 * Synchronous methods are wrapped into the asynchronous form, so one table and one failure path
 * serve both. Events go the other way, through the single handler App has set. The argument
 * readers at the end are lenient: a wrong type counts as missing.
 */
#include "plugins/method_table_channel.h"

#include <exception>

namespace tarvel::host {

void MethodTableChannel::invoke(const QString& method, const QVariant& argument, ReplyCallback reply) {
    const auto found = m_methods.constFind(method);
    if (found == m_methods.constEnd()) {
        reply(ChannelReply::failure(QString::fromLatin1(kNotImplementedCode),
                                    QStringLiteral("%1 has no method %2").arg(m_name, method)));
        return;
    }
    // The reply must run exactly once, also when the method fails before answering.
    auto answered = std::make_shared<bool>(false);
    // Copies of this callback share one flag, so it also holds for a method that keeps its copy
    // and answers later. If a method replies and then throws, the reply from the catch block is
    // ignored.
    ReplyCallback once = [answered, reply](ChannelReply r) {
        if (!std::exchange(*answered, true)) {
            reply(std::move(r));
        }
    };
    try {
        (*found)(argument, once);
    } catch (const std::exception& e) {
        once(ChannelReply::failure(QStringLiteral("error"), QString::fromUtf8(e.what())));
    } catch (...) {
        once(ChannelReply::failure(QStringLiteral("error"), QStringLiteral("unknown failure")));
    }
}

void MethodTableChannel::setEventHandler(EventHandler handler) {
    m_handler = std::move(handler);
    // An empty handler only switches events off; the hook runs for a real one, after it is stored,
    // so the hook may already emit.
    if (m_handler) {
        eventHandlerSet();
    }
}

void MethodTableChannel::emitEvent(const QString& event, const QVariant& argument) const {
    if (m_handler) {
        // A copy: the handler may replace itself.
        auto handler = m_handler;
        handler(event, argument);
    }
}

void MethodTableChannel::onSync(const QString& method, SyncMethod fn) {
    // If `fn` throws, `reply` has not run yet, and the catch in invoke sends the error.
    on(method, [fn = std::move(fn)](const QVariant& argument, ReplyCallback reply) { reply(fn(argument)); });
}

QString stringArg(const QVariant& argument, const QString& key, const QString& fallback) {
    const QVariant v = argument.toMap().value(key);
    // An argument that is not a map converts to an empty one and so gives the fallback. An empty
    // string that is present is returned as it is.
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

double numberArg(const QVariant& argument, const QString& key, double fallback) {
    const QVariant v = argument.toMap().value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && v.typeId() != QMetaType::QString && v.typeId() != QMetaType::Bool ? d : fallback;
}

bool boolArg(const QVariant& argument, const QString& key, bool fallback) {
    const QVariant v = argument.toMap().value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

} // namespace tarvel::host
