#pragma once

#include "subscription/subscription_headers.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// One GET of a subscription address.
struct SubscriptionHttpRequest {
    QUrl url;
    /// Request headers in the order they are sent.
    QList<QPair<QString, QString>> headers;
    /// The user agreed to plain http, so redirects to it are followed too.
    bool allowInsecure = false;
    /// Reading stops at the first byte past this many.
    qint64 bodyLimit = 5 * 1024 * 1024;
};

/// The answer of one GET. The body holds at most `bodyLimit` + 1 bytes.
struct SubscriptionHttpResponse {
    int status = 0;
    SubscriptionHeaders headers;
    QByteArray body;
    /// More than `bodyLimit` bytes came; reading stopped there.
    bool bodyOverLimit = false;
};

/// The HTTP client of the subscription fetcher. A GET that gets no answer throws a
/// `SubscriptionException` ("sub_fetch_failed" with the kind of failure, or "sub_insecure_url"
/// for a redirect to plain http that was not agreed to).
class SubscriptionTransport {
public:
    virtual ~SubscriptionTransport() = default;
    virtual QCoro::Task<SubscriptionHttpResponse> get(SubscriptionHttpRequest request) = 0;
    /// Releases the client; later GETs fail.
    virtual void close() = 0;
};

} // namespace tarvel
