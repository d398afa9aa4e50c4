// A provider's whole answer (status, headers, body) through the import that the add dialogs run.
// Input: the status on the first line, then "name: value" header lines, a "---8<---" line, the body.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "subscription/subscription_service.h"
#include "subscription/subscription_transport.h"

namespace {

using namespace tarvel;

class CannedTransport final : public SubscriptionTransport {
public:
    SubscriptionHttpResponse response;
    QCoro::Task<SubscriptionHttpResponse> get(SubscriptionHttpRequest request) override {
        SubscriptionHttpResponse answer = response;
        // What the network client does: it stops reading one byte past the limit.
        if (answer.body.size() > request.bodyLimit) {
            answer.body.truncate(request.bodyLimit + 1);
            answer.bodyOverLimit = true;
        }
        co_return answer;
    }
    void close() override {}
};

SubscriptionHeaders::Pairs headerPairs(const QByteArray& block, int& status) {
    SubscriptionHeaders::Pairs pairs;
    const QList<QByteArray> lines = block.split('\n');
    bool ok = false;
    status = lines.isEmpty() ? 200 : lines.first().trimmed().toInt(&ok);
    if (!ok) {
        status = 200;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            pairs.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
    }
    return pairs;
}

} // namespace

TARVEL_FUZZ_TARGET(subscription_answer) {
    tarvel::fuzz::ensureApplication();
    static auto transport = std::make_shared<CannedTransport>();
    static SubscriptionService* service = [] {
        SubscriptionServiceOptions options;
        options.transport = transport;
        options.log = [](const QString&) {};
        return new SubscriptionService(nullptr, nullptr, [](const SubscriptionHeaders&) {},
                                       [] { return QStringLiteral("Tarvel/0.1.0 mihomo/1.19.31"); }, options);
    }();
    const QList<QByteArray> parts = tarvel::fuzz::sections(input, 2);
    int status = 200;
    transport->response.headers = SubscriptionHeaders(headerPairs(parts[0], status));
    transport->response.status = status;
    transport->response.body = parts[1];
    auto importing = service->import(QStringLiteral("https://provider.example/sub?token=abc"));
    tarvel::fuzz::settle(importing);
}
