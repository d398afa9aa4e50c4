/*
 * Fills the secure storage and QR scanner channels with one class that refuses each method with a
 * fixed reason, so a caller who looks the channel up finds it and gets an error reply.
 */
#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"

namespace tarvel::host {

namespace {

/// A service this host does not have: every call answers "unavailable".
class UnavailableChannel final : public PluginChannel {
public:
    UnavailableChannel(QString name, QString why) : m_name(std::move(name)), m_why(std::move(why)) {}
    [[nodiscard]] QString name() const override { return m_name; }
    // The reply runs before invoke returns, so the caller must be ready for it by then. Method and
    // argument are not looked at.
    void invoke(const QString&, const QVariant&, ReplyCallback reply) override {
        reply(ChannelReply::failure(QString::fromLatin1(kUnavailableCode), m_why));
    }
    // The handler is dropped, since this channel has no events to send.
    void setEventHandler(EventHandler) override {}

private:
    QString m_name;
    QString m_why;
};

} // namespace

void SecureStoragePlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    registrar.addChannel(std::make_shared<UnavailableChannel>(QString::fromLatin1(kSecureStorageChannel),
                                                              QStringLiteral("this host has no secure key storage")));
}

void QrScannerPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    registrar.addChannel(std::make_shared<UnavailableChannel>(QString::fromLatin1(kQrScannerChannel),
                                                              QStringLiteral("this host has no camera scanner")));
}

} // namespace tarvel::host
