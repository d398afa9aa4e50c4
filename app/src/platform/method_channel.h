#pragma once

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace tarvel {

/// No native side answers the channel (every desktop host).
class MissingPluginException : public std::runtime_error {
public:
    explicit MissingPluginException(const QString& channel, const QString& method);
};

/// The native side answered with an error.
class PlatformChannelException : public std::runtime_error {
public:
    PlatformChannelException(QString code, const QString& message);
    [[nodiscard]] const QString& code() const { return m_code; }

private:
    QString m_code;
};

/// A named channel to native host code: one asynchronous method call with an argument and an
/// answer (maps, lists, texts, numbers and booleans as QVariant).
class MethodChannel {
public:
    virtual ~MethodChannel() = default;
    [[nodiscard]] virtual QString name() const = 0;
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument = {}) = 0;
};

/// The desktop form: there is no native side, so every call fails with MissingPluginException.
class DesktopMethodChannel final : public MethodChannel {
public:
    explicit DesktopMethodChannel(QString name) : m_name(std::move(name)) {}
    [[nodiscard]] QString name() const override { return m_name; }
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument) override;

private:
    QString m_name;
};

inline constexpr const char* kVpnChannelName = "vpnapp/vpn";
inline constexpr const char* kLocalNetworkChannelName = "vpnapp/local_network";

/// The channel of that name for this host: the host's plug-in channel when it has one, else the
/// desktop form.
std::shared_ptr<MethodChannel> methodChannelFor(const QString& name);

} // namespace tarvel
