#include "subscription/qt_subscription_transport.h"

#include "base/reply_pieces.h"
#include "base/stream.h"
#include "subscription/subscription_error_codes.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_host_checks.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <coroutine>
#include <qcoro/qcoronetworkreply.h>

namespace tarvel {

struct QtSubscriptionTransport::State {
    Duration stallTimeout;
    Duration overallTimeout;
    std::shared_ptr<Clock> clock;
    std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();
    bool closed = false;
};

namespace {

/// What one reply delivered while it ran.
struct Collected {
    // Read straight into one array, sized from the announced length where there is one: a body
    // kept in pieces and joined at the end was copied whole in one turn of the loop (7 ms for
    // 1.6 MB on a slow machine), and an array grown as it goes copies itself on each growth.
    QByteArray body;
    qint64 limit = 0;
    bool overLimit = false;
    bool timedOut = false;
    bool redirectRefused = false;
    /// The refused hop led to a scheme other than http(s): no consent can make it fetchable.
    bool redirectUnsupported = false;
    bool abortedByUs = false;
    bool moreQueued = false;
    std::unique_ptr<TimerHandle> stallTimer;
    std::unique_ptr<TimerHandle> overallTimer;
};

// Aborts from the event loop, never from inside a timer's or the reply's own signal.
void abortLater(QPointer<QNetworkReply> reply, std::shared_ptr<Collected> collected) {
    collected->abortedByUs = true;
    detail::postToEventLoop([reply] {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    });
}

/// Restarts the no-progress timer. Holds only the clock, never the transport's state: the reply's
/// connections must not keep alive the manager that owns the reply.
struct StallWatch {
    std::shared_ptr<Clock> clock;
    Duration timeout;
};

void armStallTimer(const StallWatch& watch, QPointer<QNetworkReply> reply, const std::shared_ptr<Collected>& collected) {
    std::weak_ptr<Collected> weak = collected;
    collected->stallTimer = watch.clock->singleShot(watch.timeout, [reply, weak] {
        if (auto c = weak.lock(); c && !c->abortedByUs) {
            c->timedOut = true;
            abortLater(reply, c);
        }
    });
}

// Reads one piece of what the reply holds, up to the first byte over the limit; true when more is
// there to read.
bool readPiece(QNetworkReply& reply, Collected& collected) {
    const bool more = readReplyPiece(reply, collected.body, collected.limit);
    QByteArray& body = collected.body;
    if (body.size() > collected.limit) {
        collected.overLimit = true;
        return false;
    }
    return more;
}

// Reads what has arrived, a piece per turn of the loop.
void readArrived(QPointer<QNetworkReply> reply, std::shared_ptr<Collected> collected) {
    if (!reply || collected->overLimit || collected->moreQueued) {
        return;
    }
    const bool more = readPiece(*reply, *collected);
    if (collected->overLimit) {
        // Stop here: nothing past the first byte over the limit is read.
        abortLater(reply, collected);
    } else if (more) {
        collected->moreQueued = true;
        detail::postToEventLoop([reply, collected] {
            collected->moreQueued = false;
            readArrived(reply, collected);
        });
    }
}


QString failureName(QNetworkReply::NetworkError error) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QStringLiteral("NetworkError");
}

// Failures below the HTTP layer (connection, proxy, transfer): the answer, if any, is incomplete.
bool isTransferFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QCoro::Task<SubscriptionHttpResponse> runGet(std::shared_ptr<QtSubscriptionTransport::State> state,
                                             SubscriptionHttpRequest request) {
    if (state->closed) {
        throw SubscriptionException(QString(subscription_codes::fetchFailed), QStringLiteral("ClientClosed"));
    }
    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers) {
        req.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    // Every redirect is checked here, so a hop to plain http needs the same consent as the address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    QPointer<QNetworkReply> reply = state->manager->get(req);
    auto collected = std::make_shared<Collected>();
    collected->limit = request.bodyLimit;

    const StallWatch watch{state->clock, state->stallTimeout};
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [watch, reply, collected] {
        if (!reply || collected->overLimit) {
            return;
        }
        armStallTimer(watch, reply, collected);
        readArrived(reply, collected);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [watch, reply, collected] { armStallTimer(watch, reply, collected); });
    const bool allowInsecure = request.allowInsecure;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [watch, reply, collected, allowInsecure](const QUrl& to) {
        if (!reply) {
            return;
        }
        const QUrl target = reply->url().resolved(to);
        if (!QtSubscriptionTransport::redirectAllowed(target, allowInsecure)) {
            collected->redirectRefused = true;
            collected->redirectUnsupported = !QtSubscriptionTransport::isHttpScheme(target);
            abortLater(reply, collected);
            return;
        }
        armStallTimer(watch, reply, collected);
        emit reply->redirectAllowed();
    });
    armStallTimer(watch, reply, collected);
    {
        std::weak_ptr<Collected> weak = collected;
        collected->overallTimer = state->clock->singleShot(state->overallTimeout, [reply, weak] {
            if (auto c = weak.lock(); c && !c->abortedByUs) {
                c->timedOut = true;
                abortLater(reply, c);
            }
        });
    }

    auto awaitable = qCoro(reply.data());
    auto finished = awaitable.waitForFinished();
    co_await finished;
    // Leave the reply's own finished signal before anything that owns the reply may be released.
    NextLoopTurn nextTurn;
    co_await nextTurn;
    collected->stallTimer.reset();
    collected->overallTimer.reset();
    if (!reply) {
        throw SubscriptionException(QString(subscription_codes::fetchFailed), QStringLiteral("OperationCanceledError"));
    }
    // The rest, a piece per turn; the reply stays until it is read.
    while (reply && !collected->overLimit && reply->bytesAvailable() > 0) {
        if (readPiece(*reply, *collected)) {
            NextLoopTurn piece;
            co_await piece;
        }
    }
    if (!reply) {
        throw SubscriptionException(QString(subscription_codes::fetchFailed), QStringLiteral("OperationCanceledError"));
    }
    reply->deleteLater();

    if (collected->redirectUnsupported) {
        // Allowing plain http would not help: the hop leads out of http altogether.
        throw SubscriptionException(QString(subscription_codes::fetchFailed),
                                    failureName(QNetworkReply::ProtocolUnknownError));
    }
    if (collected->redirectRefused || reply->error() == QNetworkReply::InsecureRedirectError) {
        throw SubscriptionException(QString(subscription_codes::insecureUrl));
    }
    if (collected->timedOut) {
        throw SubscriptionException(QString(subscription_codes::fetchFailed), QStringLiteral("TimeoutError"));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only an accepted answer's body matters: a 200 whose transfer broke off (before the limit was
    // passed) is incomplete, while other statuses are classified by the status alone.
    if (!status.isValid() ||
        (status.toInt() == 200 && isTransferFailure(reply->error()) && !collected->overLimit)) {
        throw SubscriptionException(QString(subscription_codes::fetchFailed), failureName(reply->error()));
    }
    SubscriptionHttpResponse response;
    response.status = status.toInt();
    response.headers = SubscriptionHeaders(reply->rawHeaderPairs());
    if (collected->body.capacity() > 2 * collected->body.size() + 4096) {
        collected->body.squeeze();
    }
    response.body = std::move(collected->body);
    response.bodyOverLimit = collected->overLimit;
    co_return response;
}

} // namespace

QtSubscriptionTransport::QtSubscriptionTransport(Duration stallTimeout, Duration overallTimeout,
                                                 std::shared_ptr<Clock> clock)
    : m_state(std::make_shared<State>()) {
    m_state->stallTimeout = stallTimeout;
    m_state->overallTimeout = overallTimeout;
    m_state->clock = std::move(clock);
}

QtSubscriptionTransport::~QtSubscriptionTransport() = default;

QCoro::Task<SubscriptionHttpResponse> QtSubscriptionTransport::get(SubscriptionHttpRequest request) {
    return runGet(m_state, std::move(request));
}

void QtSubscriptionTransport::close() {
    m_state->closed = true;
    m_state->manager->clearConnectionCache();
}

bool QtSubscriptionTransport::isHttpScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

bool QtSubscriptionTransport::redirectAllowed(const QUrl& to, bool allowInsecure) {
    if (!isHttpScheme(to)) {
        return false;
    }
    return allowInsecure || !isUnprotectedSubscriptionUrl(to);
}

} // namespace tarvel
