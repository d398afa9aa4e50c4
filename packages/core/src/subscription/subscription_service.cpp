#include "subscription/subscription_service.h"

#include "base/detached.h"
#include "base/stream.h"
#include "base/worker.h"
#include "subscription/qt_subscription_transport.h"
#include "subscription/subscription_classifier.h"
#include "subscription/subscription_error_codes.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_host_checks.h"
#include "subscription/subscription_links.h"

#include <QStringDecoder>

#include <coroutine>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace tarvel {

struct SubscriptionService::State {
    IdentityHeaders identityHeaders;
    std::shared_ptr<LocalNetworkPermission> permission;
    ProxyHeadersHook onProxyHeaders;
    UserAgent userAgent;
    SubscriptionServiceOptions options;
    int inFlight = 0;
    bool closed = false;
    bool clientClosed = false;

    void closeClientWhenIdle() {
        if (closed && inFlight == 0 && !clientClosed) {
            clientClosed = true;
            options.transport->close();
        }
    }

    void log(const QString& line) const {
        if (options.log) {
            options.log(line);
        }
    }
};

namespace {

using ServiceState = SubscriptionService::State;
namespace codes = subscription_codes;

SubscriptionException failure(QLatin1StringView code, std::optional<SubscriptionException::Detail> detail = {}) {
    return SubscriptionException(QString(code), std::move(detail));
}

QString typeName(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
}

/// The host's local-network answer, filled in by a task nobody waits for.
struct PermissionWait {
    bool answered = false;
    bool refused = false;
    std::function<void()> wake;
};

QCoro::Task<void> awaitPermission(std::shared_ptr<LocalNetworkPermission> permission,
                                  std::shared_ptr<PermissionWait> wait) {
    try {
        auto decision = permission->waitForDecision();
        const auto answer = co_await decision;
        wait->refused = answer == LocalNetworkPermissionDecision::refused;
    } catch (...) {
        wait->refused = true;
    }
    wait->answered = true;
    if (auto wake = std::exchange(wait->wake, {})) {
        wake();
    }
}

/// Waits for the pause or for the permission answer, whichever comes first.
struct PauseAwaiter {
    PermissionWait* wait;
    Clock* clock;
    Duration pause;
    std::unique_ptr<TimerHandle>* timer;

    bool await_ready() const noexcept { return wait->answered; }
    void await_suspend(std::coroutine_handle<> h) {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [h, resumed] {
            if (!*resumed) {
                *resumed = true;
                detail::postToEventLoop([h] { h.resume(); });
            }
        };
        wait->wake = resume;
        *timer = clock->singleShot(pause, resume);
    }
    void await_resume() const noexcept {}
};

// Repeats the GET while the host may still be blocking local-network traffic for its prompt.
QCoro::Task<SubscriptionHttpResponse> fetchThroughLocalNetworkWait(std::shared_ptr<ServiceState> state,
                                                                   SubscriptionHttpRequest request) {
    auto wait = std::make_shared<PermissionWait>();
    startDetached(awaitPermission(state->permission, wait), QStringLiteral("local-network permission"));
    std::exception_ptr last;
    const int attempts = state->options.localNetworkAttempts;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (wait->refused) {
            if (last) {
                std::rethrow_exception(last);
            }
            throw failure(codes::fetchFailed);
        }
        try {
            auto get = state->options.transport->get(request);
            auto response = co_await get;
            co_return response;
        } catch (...) {
            last = std::current_exception();
        }
        if (wait->refused || attempt == attempts) {
            std::rethrow_exception(last);
        }
        std::unique_ptr<TimerHandle> timer;
        PauseAwaiter pause{wait.get(), state->options.clock.get(), state->options.localNetworkPause, &timer};
        co_await pause;
        wait->wake = {};
    }
    throw failure(codes::fetchFailed);
}

QCoro::Task<SubscriptionHttpResponse> fetch(std::shared_ptr<ServiceState> state, QUrl url, bool allowInsecure) {
    if (state->closed) {
        throw failure(codes::fetchFailed, QStringLiteral("ClientClosed"));
    }
    SubscriptionHttpRequest request;
    request.url = url;
    request.allowInsecure = allowInsecure;
    request.bodyLimit = SubscriptionService::kBodyLimit;
    auto setHeader = [&request](const QString& name, const QString& value) {
        for (auto& entry : request.headers) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                entry = {name, value};
                return;
            }
        }
        request.headers.append({name, value});
    };
    setHeader(QStringLiteral("User-Agent"), state->userAgent ? state->userAgent() : QString());
    setHeader(QStringLiteral("X-Tarvel-Caps"), QStringLiteral("dnstt-fallback"));
    setHeader(QStringLiteral("X-App-Caps"), QStringLiteral("dnstt-fallback"));
    if (state->identityHeaders) {
        auto identity = state->identityHeaders();
        const auto extra = co_await identity;
        if (extra) {
            for (const auto& [name, value] : *extra) {
                setHeader(name, value);
            }
        }
    }
    if (state->permission && isLanHost(url.host())) {
        auto waited = fetchThroughLocalNetworkWait(state, std::move(request));
        auto response = co_await waited;
        co_return response;
    }
    auto get = state->options.transport->get(std::move(request));
    auto response = co_await get;
    co_return response;
}

QString decodeBody(const QByteArray& body) {
    // Malformed sequences become U+FFFD; a leading byte-order mark is kept here and dropped below.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    if (!text.isEmpty() && text.front() == QChar(0xFEFF)) {
        text.remove(0, 1);
    }
    return text;
}

bool startsWithTag(const QString& text) {
    for (QChar c : text) {
        if (!c.isSpace()) {
            return c == QLatin1Char('<');
        }
    }
    return false;
}

/// What the body of a 200 answer says, read on a worker: decoding, parsing and the rules that
/// look into the document take tens of milliseconds on a large subscription.
struct BodyReading {
    QString text;
    bool html = false;
    bool clashConfig = false;
    bool offersProxy = false;
    SubscriptionKind kind = SubscriptionKind::generic;
    std::optional<QString> homeRegion;
};

BodyReading readBody(const QByteArray& body, const SubscriptionHeaders& headers) {
    BodyReading reading;
    reading.text = decodeBody(body);
    const auto contentType = headers.value(QLatin1StringView("content-type"));
    if ((contentType && contentType->contains(QLatin1StringView("text/html"))) || startsWithTag(reading.text)) {
        reading.html = true;
        return reading;
    }
    const auto config = SubscriptionClassifier::readConfig(reading.text);
    reading.clashConfig = SubscriptionClassifier::looksLikeClashConfig(config);
    if (!reading.clashConfig) {
        return reading;
    }
    reading.offersProxy = SubscriptionClassifier::offersProxy(config);
    reading.kind = SubscriptionClassifier::classifyKind(headers, config);
    reading.homeRegion = SubscriptionClassifier::homeRegion(headers, config);
    return reading;
}

/// Drops a refused body of up to megabytes on the document thread, where the read ones are freed.
void releaseOnDocumentWorker(QByteArray body) {
    QThreadPool* pool = documentWorkerPool();
    if (pool && body.size() > 64 * 1024) {
        pool->start([body = std::move(body)]() mutable {
            const DocumentJob job;
            body = QByteArray();
        });
    }
}

/// The status and size checks, which come before the body is examined.
void checkAnswer(const SubscriptionHttpResponse& response) {
    const int status = response.status;
    if (status == 401 || status == 403) {
        throw failure(codes::unauthorized, status);
    }
    if (status == 404) {
        throw failure(codes::notFound, status);
    }
    if (status != 200) {
        throw failure(codes::fetchFailed, status);
    }
    if (response.bodyOverLimit || response.body.size() > SubscriptionService::kBodyLimit) {
        throw failure(codes::invalidConfig);
    }
}

SubscriptionProfile classify(const ServiceState& state, const QString& address, const SubscriptionHttpResponse& response,
                             BodyReading reading) {
    const QString& text = reading.text;
    const auto& headers = response.headers;
    if (reading.html) {
        throw failure(codes::notASubscription);
    }
    if (!reading.clashConfig) {
        throw failure(codes::invalidConfig);
    }
    const auto pageUrl = SubscriptionClassifier::providerPageUrl(headers.value(QLatin1StringView("profile-web-page-url")));
    const auto devices = SubscriptionClassifier::deviceSlots(headers);
    if (!reading.offersProxy) {
        throw SubscriptionException(SubscriptionClassifier::refusalCode(headers), 200, pageUrl,
                                    SubscriptionClassifier::boundDeviceHint(headers.value(QLatin1StringView("x-bound-device"))),
                                    devices, SubscriptionClassifier::deviceNumber(headers));
    }
    if (state.onProxyHeaders) {
        try {
            state.onProxyHeaders(headers);
        } catch (...) {
            // The hook's trouble is its own; the import goes on.
        }
    }
    const Timestamp now = state.options.clock->now();
    SubscriptionProfile profile;
    profile.id = QString::number(now.micros());
    profile.name = SubscriptionClassifier::profileName(headers, address);
    profile.url = address;
    profile.kind = reading.kind;
    profile.homeRegion = std::move(reading.homeRegion);
    profile.userinfo = SubscriptionClassifier::parseUserinfo(headers.value(QLatin1StringView("subscription-userinfo")));
    profile.rawYaml = text;
    profile.updatedAt = now;
    profile.updateIntervalHours =
        SubscriptionClassifier::updateInterval(headers.value(QLatin1StringView("profile-update-interval"))).value_or(24);
    profile.updateIntervalManual = false;
    profile.providerPageUrl = pageUrl;
    profile.devices = devices;
    return profile;
}

QCoro::Task<SubscriptionProfile> runImport(std::shared_ptr<ServiceState> state, QString address, bool allowInsecure) {
    const auto parsed = parseAddress(address);
    const QString scheme = parsed ? parsed->scheme().toLower() : QString();
    if (!parsed || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw failure(isSingleServerLink(address) ? codes::singleServerLink : codes::invalidUrl);
    }
    if (!allowInsecure && isUnprotectedSubscriptionUrl(address)) {
        throw failure(codes::insecureUrl);
    }
    const QString host = parsed->host();

    ++state->inFlight;
    std::optional<SubscriptionHttpResponse> response;
    std::optional<SubscriptionException> error;
    try {
        auto fetching = fetch(state, *parsed, allowInsecure);
        response = co_await fetching;
    } catch (const SubscriptionException& e) {
        error = e;
    } catch (const std::exception& e) {
        error = failure(codes::fetchFailed, typeName(e));
    } catch (...) {
        error = failure(codes::fetchFailed, QStringLiteral("unknown"));
    }
    --state->inFlight;
    state->closeClientWhenIdle();

    try {
        if (error) {
            throw *error;
        }
        SubscriptionHttpResponse answer = std::move(*response);
        response.reset();
        try {
            checkAnswer(answer);
        } catch (...) {
            releaseOnDocumentWorker(std::move(answer.body));
            throw;
        }
        // The body goes with the job, so it is freed on the document thread once read.
        auto read = [body = std::move(answer.body), headers = answer.headers] { return readBody(body, headers); };
        auto reading = runOnDocumentWorker(std::move(read));
        BodyReading body = co_await reading;
        auto profile = classify(*state, address, answer, std::move(body));
        co_return profile;
    } catch (const SubscriptionException& e) {
        state->log(QStringLiteral("subscription fetch from %1 failed: %2").arg(host, e.toString()));
        throw;
    }
}

} // namespace

SubscriptionService::SubscriptionService(IdentityHeaders identityHeaders,
                                         std::shared_ptr<LocalNetworkPermission> localNetworkPermission,
                                         ProxyHeadersHook onProxyHeaders, UserAgent userAgent,
                                         SubscriptionServiceOptions options)
    : m_state(std::make_shared<ServiceState>()) {
    m_state->identityHeaders = std::move(identityHeaders);
    m_state->permission = std::move(localNetworkPermission);
    m_state->onProxyHeaders = std::move(onProxyHeaders);
    m_state->userAgent = std::move(userAgent);
    if (!options.clock) {
        options.clock = Clock::system();
    }
    if (!options.transport) {
        options.transport = std::make_shared<QtSubscriptionTransport>();
    }
    m_state->options = std::move(options);
}

SubscriptionService::~SubscriptionService() = default;

QCoro::Task<SubscriptionProfile> SubscriptionService::import(QString address, bool allowInsecure) {
    return runImport(m_state, std::move(address), allowInsecure);
}

namespace {
QCoro::Task<SubscriptionProfile> runRefresh(std::shared_ptr<ServiceState> state, SubscriptionProfile stored) {
    auto importing = runImport(state, stored.url, true);
    auto fresh = co_await importing;
    fresh.id = stored.id;
    fresh.name = stored.name;
    // An unchanged document keeps the stored text, which the running session may share: a copy of
    // megabytes per refresh would otherwise stay for as long as that session runs.
    if (fresh.rawYaml == stored.rawYaml) {
        fresh.rawYaml = stored.rawYaml;
    }
    fresh.updateIntervalManual = stored.updateIntervalManual;
    if (stored.updateIntervalManual) {
        fresh.updateIntervalHours = stored.updateIntervalHours;
    }
    co_return fresh;
}
} // namespace

QCoro::Task<SubscriptionProfile> SubscriptionService::refresh(SubscriptionProfile profile) {
    return runRefresh(m_state, std::move(profile));
}

void SubscriptionService::close() {
    m_state->closed = true;
    m_state->closeClientWhenIdle();
}

bool SubscriptionService::isClosed() const {
    return m_state->closed;
}

int SubscriptionService::requestsInFlight() const {
    return m_state->inFlight;
}

} // namespace tarvel
