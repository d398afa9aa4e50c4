// The core controller's replies, read by the same client calls the session makes. Input: the
// body of every reply, then after "---8<---" lines the body of "/providers/proxies", of "/rules"
// and of "/connections" (the first body when empty).

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "mihomo/mihomo_rest_client.h"

#include <QUrl>

using namespace tarvel;

TARVEL_FUZZ_TARGET(rest_replies) {
    tarvel::fuzz::ensureApplication();
    const QList<QByteArray> parts = tarvel::fuzz::sections(input, 4);
    auto manager = std::make_unique<tarvel::fuzz::CannedNetworkAccessManager>([&parts](const QUrl& url) {
        const QString path = url.path();
        QByteArray body = parts[0];
        if (path == QStringLiteral("/providers/proxies") && !parts[1].isEmpty()) {
            body = parts[1];
        } else if (path == QStringLiteral("/rules") && !parts[2].isEmpty()) {
            body = parts[2];
        } else if (path == QStringLiteral("/connections") && !parts[3].isEmpty()) {
            body = parts[3];
        }
        return tarvel::fuzz::CannedNetworkAccessManager::Answer{200, {}, body};
    });
    MihomoRestClient client(QStringLiteral("127.0.0.1"), 9188, QStringLiteral("secret"), std::move(manager),
                            std::chrono::milliseconds(10));
    auto version = client.version();
    tarvel::fuzz::settle(version);
    auto mode = client.routingMode();
    tarvel::fuzz::settle(mode);
    auto tun = client.tunEnabled();
    tarvel::fuzz::settle(tun);
    auto proxies = client.proxies();
    tarvel::fuzz::settle(proxies);
    auto connections = client.connectionsSnapshot();
    tarvel::fuzz::settle(connections);
    auto delay = client.delay(QStringLiteral("node"));
    tarvel::fuzz::settle(delay);
    auto groupDelay = client.groupDelay(QStringLiteral("GLOBAL"));
    tarvel::fuzz::settle(groupDelay);
    auto topology = client.topology();
    tarvel::fuzz::settle(topology);
    auto placeholder = client.isFailClosedPlaceholder();
    tarvel::fuzz::settle(placeholder);
    auto closing = client.close();
    tarvel::fuzz::settle(closing);
}
