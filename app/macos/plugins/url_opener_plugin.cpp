/*
 * Checks a URL given by the caller and hands it to the system's opener.
 */
#include "plugins/method_table_channel.h"
#include "plugins/plugins.h"

#include <QDesktopServices>
#include <QUrl>

namespace tarvel::host {

namespace {

class UrlOpenerChannel final : public MethodTableChannel {
public:
    UrlOpenerChannel() : MethodTableChannel(QString::fromLatin1(kUrlOpenerChannel)) {
        // {url} -> whether the system opened it.
        onSync(QStringLiteral("launch"), [](const QVariant& a) {
            const QUrl url(stringArg(a, QStringLiteral("url")), QUrl::StrictMode);
            // A string without a scheme, such as "example.org/a", still parses as a valid relative
            // URL, hence the second test.
            if (!url.isValid() || url.scheme().isEmpty()) {
                return ChannelReply::failure(QString::fromLatin1(kBadArgumentCode), QStringLiteral("not a URL"));
            }
            // A refusal by the system is a successful reply holding false; only malformed input is
            // a failure.
            return ChannelReply::success(QDesktopServices::openUrl(url));
        });
    }
};

} // namespace

void UrlOpenerPlugin::registerWithRegistrar(PluginRegistrar& registrar) {
    registrar.addChannel(std::make_shared<UrlOpenerChannel>());
}

} // namespace tarvel::host
