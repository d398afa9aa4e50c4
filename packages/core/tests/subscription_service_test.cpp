#include "base/clock.h"
#include "base/detached.h"
#include "base/yaml_json.h"
#include "subscription/qt_subscription_transport.h"
#include "subscription/refresh_subscription.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_service.h"
#include "core_test_support/subscription_http_responder.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <deque>
#include <stdexcept>

using namespace tarvel;
using namespace std::chrono_literals;
using Responder = test::SubscriptionHttpResponder;

namespace {

const QByteArray kConfig = "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1}\nrules:\n  - MATCH,a\n";
const QByteArray kNoProxy = "proxies:\n  - {name: d, type: DIRECT}\n  - {name: r, type: Reject}\n";

/// The failure of a task that was expected to fail with a subscription code.
template <typename T>
SubscriptionException failureOf(QCoro::Task<T> task) {
    try {
        (void)test::await(std::move(task));
    } catch (const SubscriptionException& e) {
        return e;
    }
    throw std::runtime_error("the task did not fail with a SubscriptionException");
}

QString detailText(const SubscriptionException& e) {
    if (!e.detail()) {
        return {};
    }
    return std::holds_alternative<int>(*e.detail()) ? QString::number(std::get<int>(*e.detail()))
                                                   : std::get<QString>(*e.detail());
}

/// A service over the real Qt transport, with the identity of a test device and a log that the
/// tests read back.
struct ServiceRig {
    explicit ServiceRig(Duration stall = 30s, Duration overall = 120s) {
        transport = std::make_shared<QtSubscriptionTransport>(stall, overall);
        SubscriptionServiceOptions options;
        options.clock = clock;
        options.transport = transport;
        options.log = [lines = logLines](const QString& line) { lines->append(line); };
        service = std::make_shared<SubscriptionService>(
            [identity = identity]() -> QCoro::Task<std::optional<SubscriptionService::HeaderList>> {
                return [](std::shared_ptr<std::function<std::optional<SubscriptionService::HeaderList>()>> source)
                           -> QCoro::Task<std::optional<SubscriptionService::HeaderList>> {
                    co_return (*source)();
                }(identity);
            },
            nullptr, [hooked = proxyHeaders](const SubscriptionHeaders& h) { hooked->append(h); },
            [] { return QStringLiteral("Acme/2.0.0 mihomo/1.19.31"); }, options);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(Timestamp::fromMicros(1'700'000'000'123'456));
    std::shared_ptr<std::function<std::optional<SubscriptionService::HeaderList>()>> identity =
        std::make_shared<std::function<std::optional<SubscriptionService::HeaderList>()>>([] {
            return SubscriptionService::HeaderList{{QStringLiteral("X-Hwid"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                                                   {QStringLiteral("X-Device-Os"), QStringLiteral("macOS")},
                                                   {QStringLiteral("X-Device-Model"), QStringLiteral("MacBookPro18,1")}};
        });
    std::shared_ptr<QList<SubscriptionHeaders>> proxyHeaders = std::make_shared<QList<SubscriptionHeaders>>();
    std::shared_ptr<QStringList> logLines = std::make_shared<QStringList>();
    std::shared_ptr<QtSubscriptionTransport> transport;
    std::shared_ptr<SubscriptionService> service;
};

Responder fixed(int status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {}) {
    return Responder([=](const QByteArray&) { return Responder::answer(status, body, headers); });
}

} // namespace

TEST(SubscriptionService, ImportsAConfigurationWithItsHeaders) {
    Responder server = fixed(200, "\xEF\xBB\xBF" + kConfig,
                             {{"Profile-Title", "base64:0JzQvtGPINC/0L7QtNC/0LjRgdC60LA="},
                              {"Subscription-Userinfo", "upload=10; download=20; total=100; expire=1800000000"},
                              {"profile-update-interval", "6"},
                              {"profile-web-page-url", "https://acme.example/account"},
                              {"profile-home-region", "kz"},
                              {"x-devices-used", "2"},
                              {"x-devices-total", "5"},
                              {"x-app-fallback", "e30="}});
    ServiceRig rig;
    const QString address = server.url(QStringLiteral("/sub?token=secret"));
    const auto p = test::await(rig.service->import(address));
    EXPECT_EQ(p.id, QStringLiteral("1700000000123456"));
    EXPECT_EQ(p.name, QStringLiteral("Моя подписка"));
    EXPECT_EQ(p.url, address);
    EXPECT_EQ(p.kind, SubscriptionKind::generic);
    EXPECT_EQ(p.homeRegion, QStringLiteral("KZ"));
    EXPECT_EQ(p.userinfo, (SubscriptionUserinfo{10, 20, 100, Timestamp::fromSeconds(1'800'000'000)}));
    EXPECT_EQ(p.rawYaml, QString::fromUtf8(kConfig));  // byte-order mark dropped
    EXPECT_EQ(p.updatedAt, rig.clock->now());
    EXPECT_EQ(p.updateIntervalHours, 6);
    EXPECT_FALSE(p.updateIntervalManual);
    EXPECT_EQ(p.providerPageUrl, QStringLiteral("https://acme.example/account"));
    EXPECT_EQ(p.devices, (SubscriptionDevices{2, 5}));
    EXPECT_FALSE(p.lastRefreshError);
    EXPECT_FALSE(p.boundDevice);
    EXPECT_FALSE(p.boundDeviceNo);
    ASSERT_EQ(rig.proxyHeaders->size(), 1);
    EXPECT_EQ(rig.proxyHeaders->front().value(QLatin1StringView("X-APP-FALLBACK")), QStringLiteral("e30="));
}

TEST(SubscriptionService, ReadsTheBodyOncePerFetch) {
    // The shape check, the proxy check, the kind and the home region all look at one read.
    for (const QByteArray& body : {kConfig, kNoProxy}) {
        Responder server = fixed(200, body);
        ServiceRig rig;
        const auto before = yamlParseCount();
        try {
            (void)test::await(rig.service->import(server.url()));
        } catch (const SubscriptionException&) {
        }
        EXPECT_EQ(yamlParseCount() - before, 1u) << body.constData();
    }
}

TEST(SubscriptionService, SendsTheIdentityHeadersInOrder) {
    Responder server = fixed(200, kConfig);
    ServiceRig rig;
    (void)test::await(rig.service->import(server.url()));
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray request = server.requests().front();
    EXPECT_TRUE(request.startsWith("GET /sub HTTP/1.1\r\n")) << request.constData();
    const QList<QByteArray> expected = {
        "User-Agent: Acme/2.0.0 mihomo/1.19.31\r\n", "X-Tarvel-Caps: dnstt-fallback\r\n",
        "X-App-Caps: dnstt-fallback\r\n", "X-Hwid: 0123456789abcdef0123456789abcdef\r\n", "X-Device-Os: macOS\r\n",
        "X-Device-Model: MacBookPro18,1\r\n"};
    qsizetype at = 0;
    for (const auto& line : expected) {
        const qsizetype found = request.indexOf(line);
        ASSERT_GE(found, at) << line.constData() << " in\n" << request.constData();
        at = found;
    }
    // A device identity that names a fixed header replaces it in place.
    *rig.identity = [] {
        return SubscriptionService::HeaderList{{QStringLiteral("user-agent"), QStringLiteral("Other/1")}};
    };
    (void)test::await(rig.service->import(server.url()));
    EXPECT_TRUE(server.requests().at(1).contains("\r\nuser-agent: Other/1\r\nX-Tarvel-Caps: dnstt-fallback\r\n"))
        << server.requests().at(1).constData();
}

TEST(SubscriptionService, StatusCodes) {
    struct Case {
        int status;
        const char* code;
    };
    for (const auto& c : {Case{401, "sub_unauthorized"}, Case{403, "sub_unauthorized"}, Case{404, "sub_not_found"},
                          Case{500, "sub_fetch_failed"}, Case{204, "sub_fetch_failed"}}) {
        Responder server = fixed(c.status, kConfig);
        ServiceRig rig;
        const auto e = failureOf(rig.service->import(server.url()));
        EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << c.status;
        EXPECT_EQ(e.httpStatus(), c.status);
        EXPECT_FALSE(e.providerPageUrl());
    }
}

TEST(SubscriptionService, RefusalsCarryTheProviderHints) {
    struct Case {
        QList<QPair<QByteArray, QByteArray>> headers;
        const char* code;
    };
    const std::vector<Case> cases = {
        {{}, "sub_no_proxy"},
        {{{"x-subscription-expired", "true"}}, "sub_expired"},
        {{{"x-subscription-reissued", "True"}}, "sub_reissued"},
        {{{"x-subscription-disabled", "TRUE"}}, "sub_disabled"},
        // (A blank in front of "true" cannot survive HTTP's own trimming: the classifier tests hold that case.)
        {{{"x-subscription-over-quota", "true"}}, "sub_over_quota"},
        {{{"x-hwid-max-devices-reached", "true"}}, "sub_device_limit"},
        {{{"x-hwid-not-supported", "true"}, {"x-subscription-expired", "yes"}}, "sub_device_not_identified"},
    };
    for (const auto& c : cases) {
        auto headers = c.headers;
        headers += {{"profile-web-page-url", "https://acme.example/renew"},
                    {"x-bound-device", "  Old\tiPhone  "},
                    {"x-devices-used", "3"},
                    {"x-devices-total", "3"},
                    {"x-device-no", "2"}};
        Responder server = fixed(200, kNoProxy, headers);
        ServiceRig rig;
        const auto e = failureOf(rig.service->import(server.url()));
        EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
        EXPECT_EQ(e.httpStatus(), 200);
        EXPECT_EQ(e.providerPageUrl(), QStringLiteral("https://acme.example/renew"));
        EXPECT_EQ(e.boundDevice(), QStringLiteral("Old iPhone"));
        EXPECT_EQ(e.devices(), (SubscriptionDevices{3, 3}));
        EXPECT_EQ(e.deviceNo(), 2);
        EXPECT_TRUE(rig.proxyHeaders->isEmpty());
    }
}

TEST(SubscriptionService, BodiesThatAreNoSubscription) {
    struct Case {
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        const char* code;
    };
    const std::vector<Case> cases = {
        {kConfig, {{"Content-Type", "text/html; charset=utf-8"}}, "sub_not_a_subscription"},
        {"   <html><body>proxies:</body></html>", {{"Content-Type", "text/plain"}}, "sub_not_a_subscription"},
        {"\xEF\xBB\xBF\n<!doctype html>", {}, "sub_not_a_subscription"},
        {"", {}, "sub_invalid_config"},
        {"- proxies\n- rules\n", {}, "sub_invalid_config"},
        {"port: 7890\n", {}, "sub_invalid_config"},
        {"proxies: [", {}, "sub_invalid_config"},
        {"proxies:\n" + QByteArray(100000, '[') + QByteArray(100000, ']'), {}, "sub_invalid_config"},
    };
    for (const auto& c : cases) {
        Responder server = fixed(200, c.body, c.headers);
        ServiceRig rig;
        const auto e = failureOf(rig.service->import(server.url()));
        EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << c.body.left(40).constData();
        EXPECT_FALSE(e.detail());
    }
}

TEST(SubscriptionService, AcceptsExactlyFiveMebibytes) {
    QByteArray body = kConfig;
    while (body.size() < SubscriptionService::kBodyLimit) {
        body += "# " + QByteArray(qMin<qsizetype>(1000, SubscriptionService::kBodyLimit - body.size()), 'x') + "\n";
    }
    body.truncate(SubscriptionService::kBodyLimit);
    body.back() = '\n';
    ASSERT_EQ(body.size(), 5'242'880);
    {
        Responder server = fixed(200, body);
        ServiceRig rig;
        EXPECT_EQ(test::await(rig.service->import(server.url())).rawYaml.size(), 5'242'880);
    }
    {
        Responder server = fixed(200, body + "\n");
        ServiceRig rig;
        EXPECT_EQ(failureOf(rig.service->import(server.url())).code(), QStringLiteral("sub_invalid_config"));
    }
}

// The limit holds while the body streams: a body that never ends is cut at the first byte past it.
TEST(SubscriptionService, StopsReadingAtTheFirstByteOverTheLimit) {
    Responder server([](const QByteArray&) {
        Responder::Answer a;
        a.head = "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\nConnection: close\r\n\r\n";
        a.body = kConfig + QByteArray(SubscriptionService::kBodyLimit, '#');
        a.stall = true;  // 100 MiB announced, a little over 5 MiB sent, then nothing
        return a;
    });
    // The stall time-out would end it as "sub_fetch_failed": the limit's own code shows the cut.
    ServiceRig rig(20s, 60s);
    EXPECT_EQ(failureOf(rig.service->import(server.url())).code(), QStringLiteral("sub_invalid_config"));
}

QByteArray gzip(const QByteArray& plain) {
    QByteArray out(qsizetype(compressBound(uLong(plain.size())) + 64), '\0');
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const bool ok = deflate(&zs, Z_FINISH) == Z_STREAM_END;
    out.truncate(ok ? qsizetype(zs.total_out) : 0);
    deflateEnd(&zs);
    return out;
}

TEST(SubscriptionService, ACompressedBodyIsBoundedAfterDecompression) {
    {
        Responder server = fixed(200, gzip(kConfig), {{"Content-Encoding", "gzip"}});
        ServiceRig rig;
        EXPECT_EQ(test::await(rig.service->import(server.url())).rawYaml, QString::fromUtf8(kConfig));
    }
    const QByteArray bomb = gzip(kConfig + QByteArray(6 * 1024 * 1024, '#'));
    ASSERT_GT(bomb.size(), 0);
    ASSERT_LT(bomb.size(), 100'000);
    Responder server = fixed(200, bomb, {{"Content-Encoding", "gzip"}});
    ServiceRig rig;
    EXPECT_EQ(failureOf(rig.service->import(server.url())).code(), QStringLiteral("sub_invalid_config"));
}

// A body of many reads arrives byte for byte, whether its length is announced, absent, or
// smaller than the body (compressed).
TEST(SubscriptionService, ABodyOfManyReadsArrivesWhole) {
    QByteArray body = kConfig;
    for (int i = 0; body.size() < 1'500'000; ++i) {
        body += "# line " + QByteArray::number(i) + "\n";
    }
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray sent;
    };
    const QByteArray compressed = gzip(body);
    const std::vector<Case> cases = {
        {"announced", "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n",
         body},
        {"no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", body},
        {"compressed", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(compressed.size()) +
                           "\r\nConnection: close\r\n\r\n",
         compressed},
    };
    for (const Case& c : cases) {
        Responder server([&c](const QByteArray&) {
            Responder::Answer a;
            a.head = c.head;
            a.body = c.sent;
            return a;
        });
        ServiceRig rig;
        const QString text = test::await(rig.service->import(server.url())).rawYaml;
        EXPECT_EQ(text.size(), body.size()) << c.name;
        EXPECT_TRUE(text == QString::fromUtf8(body)) << c.name;
    }
}

TEST(SubscriptionService, RefusesWhatIsNoSubscriptionAddressBeforeAnyRequest) {
    Responder server = fixed(200, kConfig);
    ServiceRig rig;
    struct Case {
        QString address;
        bool allowInsecure;
        const char* code;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("vmess://eyJhZGQiOiJ4In0="), false, "sub_single_server_link"},
        {QStringLiteral("  vmess://eyJhZGQiOiJ4In0="), true, "sub_single_server_link"},
        {QStringLiteral("TROJAN://pw@host:443"), false, "sub_single_server_link"},
        {QStringLiteral("ftp://sub.example.com/x"), true, "sub_invalid_url"},
        {QStringLiteral("not an address at all"), true, "sub_invalid_url"},
        {QStringLiteral("HTTP://sub.example.com/s"), false, "sub_insecure_url"},
        {QStringLiteral("http://127.000.0.1:%1/sub").arg(server.port()), false, "sub_insecure_url"},
    };
    for (const auto& c : cases) {
        const auto e = failureOf(rig.service->import(c.address, c.allowInsecure));
        EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << c.address.toStdString();
        EXPECT_FALSE(e.detail());
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // Plain http to loopback needs no consent, in either spelling.
    EXPECT_EQ(test::await(rig.service->import(server.url())).name, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(test::await(rig.service->import(QStringLiteral("http://localhost:%1/sub").arg(server.port()))).name,
              QStringLiteral("localhost"));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(SubscriptionService, ConnectionFailuresNameTheirKind) {
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ServiceRig rig;
    const auto e = failureOf(rig.service->import(QStringLiteral("http://127.0.0.1:%1/sub").arg(closedPort)));
    EXPECT_EQ(e.code(), QStringLiteral("sub_fetch_failed"));
    EXPECT_EQ(detailText(e), QStringLiteral("ConnectionRefusedError"));
}

TEST(SubscriptionService, ATruncatedAnswerIsAFetchFailure) {
    Responder server([](const QByteArray&) {
        Responder::Answer a;
        a.head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n";
        a.body = kConfig;  // far less than announced, then the connection closes
        return a;
    });
    ServiceRig rig;
    const auto e = failureOf(rig.service->import(server.url()));
    EXPECT_EQ(e.code(), QStringLiteral("sub_fetch_failed"));
    EXPECT_EQ(detailText(e), QStringLiteral("RemoteHostClosedError"));
}

TEST(SubscriptionService, AFailingIdentitySourceIsAFetchFailure) {
    Responder server = fixed(200, kConfig);
    ServiceRig rig;
    *rig.identity = []() -> std::optional<SubscriptionService::HeaderList> {
        throw std::runtime_error("settings file cannot be written");
    };
    const auto e = failureOf(rig.service->import(server.url()));
    EXPECT_EQ(e.code(), QStringLiteral("sub_fetch_failed"));
    EXPECT_EQ(detailText(e), QStringLiteral("std::runtime_error"));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(rig.service->requestsInFlight(), 0);
}

TEST(SubscriptionService, AFailingProxyHeadersHookDoesNotStopTheImport) {
    Responder server = fixed(200, kConfig);
    SubscriptionServiceOptions options;
    options.transport = std::make_shared<QtSubscriptionTransport>();
    SubscriptionService service(nullptr, nullptr, [](const SubscriptionHeaders&) { throw std::runtime_error("boom"); },
                                [] { return QStringLiteral("ua"); }, options);
    EXPECT_EQ(test::await(service.import(server.url())).rawYaml, QString::fromUtf8(kConfig));
}

TEST(SubscriptionService, RefreshKeepsIdNameAndAHandSetInterval) {
    Responder server = fixed(200, kConfig, {{"profile-title", "Provider name"}, {"profile-update-interval", "3"}});
    ServiceRig rig;
    SubscriptionProfile stored;
    stored.id = QStringLiteral("42");
    stored.name = QStringLiteral("My own name");
    stored.url = QStringLiteral("http://127.0.0.1:%1/sub").arg(server.port());
    stored.rawYaml = QStringLiteral("old");
    stored.updateIntervalHours = 48;
    stored.updateIntervalManual = true;
    stored.lastRefreshError = QStringLiteral("sub_expired");
    stored.boundDevice = QStringLiteral("x");

    auto fresh = test::await(rig.service->refresh(stored));
    EXPECT_EQ(fresh.id, QStringLiteral("42"));
    EXPECT_EQ(fresh.name, QStringLiteral("My own name"));
    EXPECT_EQ(fresh.updateIntervalHours, 48);
    EXPECT_TRUE(fresh.updateIntervalManual);
    EXPECT_EQ(fresh.rawYaml, QString::fromUtf8(kConfig));
    EXPECT_FALSE(fresh.lastRefreshError);
    EXPECT_FALSE(fresh.boundDevice);

    stored.updateIntervalManual = false;
    fresh = test::await(rig.service->refresh(stored));
    EXPECT_EQ(fresh.updateIntervalHours, 3);
    EXPECT_FALSE(fresh.updateIntervalManual);
}

TEST(SubscriptionService, RefreshOfAnUnchangedDocumentSharesTheStoredText) {
    // The running session holds the stored text; an equal copy per refresh would stay beside it.
    Responder server = fixed(200, kConfig);
    ServiceRig rig;
    SubscriptionProfile stored;
    stored.id = QStringLiteral("42");
    stored.url = QStringLiteral("http://127.0.0.1:%1/sub").arg(server.port());
    stored.rawYaml = QString::fromUtf8(kConfig);

    const auto same = test::await(rig.service->refresh(stored));
    EXPECT_EQ(same.rawYaml.constData(), stored.rawYaml.constData());

    stored.rawYaml = QStringLiteral("proxies: []\n");
    const auto changed = test::await(rig.service->refresh(stored));
    EXPECT_EQ(changed.rawYaml, QString::fromUtf8(kConfig));
    EXPECT_NE(changed.rawYaml.constData(), stored.rawYaml.constData());
}

TEST(SubscriptionService, CloseWaitsForRequestsInFlight) {
    Responder server([](const QByteArray&) {
        auto a = Responder::answer(200, kConfig);
        a.delay = 300ms;
        return a;
    });
    ServiceRig rig;
    std::optional<SubscriptionProfile> result;
    startDetached([](std::shared_ptr<SubscriptionService> s, QString url,
                     std::optional<SubscriptionProfile>& out) -> QCoro::Task<void> {
        auto importing = s->import(url);
        out = co_await importing;
    }(rig.service, server.url(), result));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(rig.service->requestsInFlight(), 1);
    rig.service->close();
    EXPECT_TRUE(rig.service->isClosed());
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->rawYaml, QString::fromUtf8(kConfig));
    EXPECT_EQ(rig.service->requestsInFlight(), 0);

    const auto e = failureOf(rig.service->import(server.url()));
    EXPECT_EQ(e.code(), QStringLiteral("sub_fetch_failed"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(SubscriptionService, LogsTheHostNeverTheAddress) {
    Responder server = fixed(404, "");
    ServiceRig rig;
    (void)failureOf(rig.service->import(server.url(QStringLiteral("/s/very-secret-token?key=hunter2"))));
    ASSERT_EQ(rig.logLines->size(), 1);
    const QString line = rig.logLines->front();
    EXPECT_TRUE(line.contains(QStringLiteral("127.0.0.1"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("sub_not_found"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QString::number(server.port()))) << line.toStdString();
}

// Each GET is bounded: no progress for the stall time, or no end within the overall time, fails it.
TEST(SubscriptionService, StalledOrEndlessRequestsFail) {
    struct Case {
        const char* what;
        Responder::Answer answer;
    };
    Responder::Answer silent;
    silent.stall = true;
    Responder::Answer headersOnly;
    headersOnly.head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    headersOnly.body = "proxies:\n";
    headersOnly.stall = true;
    Responder::Answer trickling = Responder::answer(200, QByteArray(100000, '#'));
    trickling.trickleSize = 1;
    trickling.trickleEvery = 50ms;
    for (const auto& c : {Case{"no answer", silent}, Case{"body stalls", headersOnly}, Case{"endless trickle", trickling}}) {
        Responder server([answer = c.answer](const QByteArray&) { return answer; });
        ServiceRig rig(400ms, 1500ms);
        const auto e = failureOf(rig.service->import(server.url()));
        EXPECT_EQ(e.code(), QStringLiteral("sub_fetch_failed")) << c.what;
        EXPECT_EQ(detailText(e), QStringLiteral("TimeoutError")) << c.what;
    }
}

TEST(SubscriptionService, RedirectsToPlainHttpNeedConsent) {
    // Followed on loopback...
    Responder server([](const QByteArray& request) {
        if (request.startsWith("GET /old ")) {
            return Responder::answer(302, "", {{"Location", "/sub"}});
        }
        return Responder::answer(200, kConfig);
    });
    ServiceRig rig;
    EXPECT_EQ(test::await(rig.service->import(server.url(QStringLiteral("/old")))).rawYaml, QString::fromUtf8(kConfig));
    EXPECT_EQ(server.requests().size(), 2);

    // ...but never to plain http elsewhere without consent; the hop is refused before it is made.
    Responder away = fixed(301, "", {{"Location", "http://sub.example.invalid/s"}});
    const auto e = failureOf(rig.service->import(away.url()));
    EXPECT_EQ(e.code(), QStringLiteral("sub_insecure_url"));

    // A hop out of http altogether is a failed fetch: consent to plain http could not make it work.
    for (const char* location : {"ftp://127.0.0.1/s", "file:///etc/passwd", "unix+http://x/s"}) {
        SCOPED_TRACE(location);
        Responder elsewhere = fixed(302, "", {{"Location", location}});
        for (const bool allowInsecure : {false, true}) {
            const auto refused = failureOf(rig.service->import(elsewhere.url(), allowInsecure));
            EXPECT_EQ(refused.code(), QStringLiteral("sub_fetch_failed")) << allowInsecure;
        }
    }

    EXPECT_FALSE(QtSubscriptionTransport::redirectAllowed(QUrl(QStringLiteral("http://sub.example.com/s")), false));
    EXPECT_TRUE(QtSubscriptionTransport::redirectAllowed(QUrl(QStringLiteral("http://sub.example.com/s")), true));
    EXPECT_TRUE(QtSubscriptionTransport::redirectAllowed(QUrl(QStringLiteral("https://other.example.com/s")), false));
    EXPECT_TRUE(QtSubscriptionTransport::redirectAllowed(QUrl(QStringLiteral("http://127.0.0.1:8/s")), false));
    EXPECT_FALSE(QtSubscriptionTransport::redirectAllowed(QUrl(QStringLiteral("ftp://127.0.0.1/s")), true));
}

// ---- the local-network wait, over an injected transport (no traffic at all) ----------------------

namespace {

/// Fails the first `failures` GETs, then answers with a configuration.
class ScriptedTransport final : public SubscriptionTransport {
public:
    QCoro::Task<SubscriptionHttpResponse> get(SubscriptionHttpRequest request) override {
        urls.append(request.url);
        if (failures > 0) {
            --failures;
            throw SubscriptionException(QStringLiteral("sub_fetch_failed"),
                                        QStringLiteral("HostUnreachable%1").arg(urls.size()));
        }
        SubscriptionHttpResponse response;
        response.status = 200;
        response.body = kConfig;
        co_return response;
    }
    void close() override { closed = true; }

    int failures = 0;
    QList<QUrl> urls;
    bool closed = false;
};

/// A permission whose answer the test gives (or that answers at once).
class ScriptedPermission final : public LocalNetworkPermission {
public:
    QCoro::Task<LocalNetworkPermissionDecision> waitForDecision() override {
        ++asked;
        if (immediate) {
            co_return *immediate;
        }
        auto next = answers.stream().next();
        auto answer = co_await next;
        if (!answer) {
            throw std::runtime_error("no answer");
        }
        co_return *answer;
    }

    int asked = 0;
    std::optional<LocalNetworkPermissionDecision> immediate;
    StreamController<LocalNetworkPermissionDecision> answers;
};

struct LanRig {
    LanRig() {
        SubscriptionServiceOptions options;
        options.clock = clock;
        options.transport = transport;
        options.localNetworkAttempts = 5;
        service = std::make_shared<SubscriptionService>(nullptr, permission, nullptr,
                                                        [] { return QStringLiteral("ua"); }, options);
    }
    // The service's wait for the host's answer outlives the import; a host that never answers
    // ends it when it goes.
    ~LanRig() { permission->answers.close(); }

    /// Starts an import; its outcome lands in `profile` or `error`.
    void start(const QString& address) {
        startDetached([](LanRig& rig, QString a) -> QCoro::Task<void> {
            try {
                auto importing = rig.service->import(a, true);
                rig.profile = co_await importing;
            } catch (const SubscriptionException& e) {
                rig.error = e;
            }
            rig.done = true;
        }(*this, address));
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<ScriptedPermission> permission = std::make_shared<ScriptedPermission>();
    std::shared_ptr<SubscriptionService> service;
    std::optional<SubscriptionProfile> profile;
    std::optional<SubscriptionException> error;
    bool done = false;
};

} // namespace

TEST(SubscriptionLocalNetworkWait, RetriesEvery400msWhileThePermissionIsPending) {
    LanRig rig;
    rig.transport->failures = 2;
    rig.start(QStringLiteral("http://192.168.1.10:8080/sub"));
    test::spinFor(5ms);
    EXPECT_EQ(rig.transport->urls.size(), 1);
    rig.clock->advance(399ms);
    test::spinFor(5ms);
    EXPECT_EQ(rig.transport->urls.size(), 1);
    rig.clock->advance(1ms);
    test::spinFor(5ms);
    EXPECT_EQ(rig.transport->urls.size(), 2);
    rig.clock->advance(400ms);
    ASSERT_TRUE(test::spinUntil([&] { return rig.done; }));
    EXPECT_TRUE(rig.profile);
    EXPECT_EQ(rig.transport->urls.size(), 3);
    EXPECT_EQ(rig.permission->asked, 1);
}

TEST(SubscriptionLocalNetworkWait, AnAllowedAnswerEndsThePauses) {
    LanRig rig;
    rig.transport->failures = 3;
    rig.start(QStringLiteral("http://nas.lan./sub"));
    test::spinFor(5ms);
    EXPECT_EQ(rig.transport->urls.size(), 1);
    rig.permission->answers.add(LocalNetworkPermissionDecision::allowed);
    // No clock movement: once the answer is in, the attempts follow at once.
    ASSERT_TRUE(test::spinUntil([&] { return rig.done; }));
    EXPECT_TRUE(rig.profile);
    EXPECT_EQ(rig.transport->urls.size(), 4);
}

TEST(SubscriptionLocalNetworkWait, ARefusalFailsWithTheLastAttemptsFailure) {
    LanRig rig;
    rig.transport->failures = 10;
    rig.start(QStringLiteral("http://[fe80::1%25en0]/sub"));
    rig.clock->advance(400ms);
    test::spinFor(5ms);
    EXPECT_EQ(rig.transport->urls.size(), 2);
    rig.permission->answers.add(LocalNetworkPermissionDecision::refused);
    ASSERT_TRUE(test::spinUntil([&] { return rig.done; }));
    ASSERT_TRUE(rig.error);
    EXPECT_EQ(rig.error->code(), QStringLiteral("sub_fetch_failed"));
    EXPECT_EQ(detailText(*rig.error), QStringLiteral("HostUnreachable2"));
    EXPECT_EQ(rig.transport->urls.size(), 2);
}

TEST(SubscriptionLocalNetworkWait, AnEarlyRefusalOrTheAttemptLimitEndsTheWait) {
    {
        LanRig rig;
        rig.permission->immediate = LocalNetworkPermissionDecision::refused;
        rig.start(QStringLiteral("http://10.0.0.2/sub"));
        ASSERT_TRUE(test::spinUntil([&] { return rig.done; }));
        ASSERT_TRUE(rig.error);
        EXPECT_EQ(rig.error->code(), QStringLiteral("sub_fetch_failed"));
        EXPECT_FALSE(rig.error->detail());
        EXPECT_TRUE(rig.transport->urls.isEmpty());
    }
    {
        LanRig rig;
        rig.transport->failures = 100;
        rig.start(QStringLiteral("http://printer.local/sub"));
        for (int i = 0; i < 10; ++i) {
            rig.clock->advance(400ms);
        }
        ASSERT_TRUE(test::spinUntil([&] { return rig.done; }));
        ASSERT_TRUE(rig.error);
        EXPECT_EQ(detailText(*rig.error), QStringLiteral("HostUnreachable5"));
        EXPECT_EQ(rig.transport->urls.size(), 5);
    }
    {
        // A host off the local network is fetched once, permission or not.
        LanRig rig;
        rig.transport->failures = 1;
        rig.start(QStringLiteral("https://sub.example.com/sub"));
        ASSERT_TRUE(test::spinUntil([&] { return rig.done; }));
        ASSERT_TRUE(rig.error);
        EXPECT_EQ(rig.transport->urls.size(), 1);
        EXPECT_EQ(rig.permission->asked, 0);
    }
}

// ---- refreshSubscription -----------------------------------------------------------------------

namespace {

class MemoryProfiles final : public ProfileStore {
public:
    QCoro::Task<QList<SubscriptionProfile>> load() override {
        QList<SubscriptionProfile> copy = stored;
        co_return copy;
    }
    QCoro::Task<void> save(QList<SubscriptionProfile> profiles) override {
        if (failSaves) {
            throw std::runtime_error("disk full");
        }
        stored = profiles;
        co_return;
    }
    QList<SubscriptionProfile> stored;
    bool failSaves = false;
};

class RecordingObserver final : public SubscriptionRefreshObserver {
public:
    SubscriptionRefreshTicket refreshStarted(const QString& profileId) override {
        events << QStringLiteral("started ") + profileId;
        return {profileId, ++sequence};
    }
    void refreshSucceeded(const SubscriptionRefreshTicket& ticket) override {
        events << QStringLiteral("succeeded %1").arg(ticket.sequence);
    }
    void refreshRefused(const SubscriptionRefreshTicket& ticket, const QString& code) override {
        events << QStringLiteral("refused %1 ").arg(ticket.sequence) + code;
    }
    QStringList events;
    std::int64_t sequence = 0;
};

SubscriptionProfile storedProfile(const QString& url) {
    SubscriptionProfile p;
    p.id = QStringLiteral("7");
    p.name = QStringLiteral("Home");
    p.url = url;
    p.rawYaml = QString::fromUtf8(kConfig);
    p.providerPageUrl = QStringLiteral("https://old.example/page");
    p.devices = SubscriptionDevices{1, 3};
    p.boundDevice = QStringLiteral("Old Mac");
    p.boundDeviceNo = 1;
    return p;
}

} // namespace

TEST(RefreshSubscription, StoresTheFreshProfileOrTheFailure) {
    QByteArray answerBody = kConfig;
    int answerStatus = 200;
    QList<QPair<QByteArray, QByteArray>> answerHeaders;
    Responder server([&](const QByteArray&) { return Responder::answer(answerStatus, answerBody, answerHeaders); });
    ServiceRig rig;
    auto store = std::make_shared<MemoryProfiles>();
    auto other = storedProfile(QStringLiteral("https://other.example"));
    other.id = QStringLiteral("8");
    const auto original = storedProfile(server.url());
    store->stored = {original, other};
    auto repo = std::make_shared<SubscriptionRepository>(store);
    auto observer = std::make_shared<RecordingObserver>();

    // A refusal is written into the stored profile and reported.
    answerBody = kNoProxy;
    answerHeaders = {{"x-subscription-expired", "true"}, {"x-device-no", "3"}};
    auto result = test::await(refreshSubscription(repo, rig.service, original, observer));
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.profile);
    EXPECT_EQ(result.error->code(), QStringLiteral("sub_expired"));
    auto saved = store->stored.back();
    EXPECT_EQ(saved.id, QStringLiteral("7"));
    EXPECT_EQ(saved.lastRefreshError, QStringLiteral("sub_expired"));
    EXPECT_EQ(saved.providerPageUrl, QStringLiteral("https://old.example/page"));  // kept: none in the answer
    EXPECT_EQ(saved.devices, (SubscriptionDevices{1, 3}));
    EXPECT_FALSE(saved.boundDevice);  // cleared: none in the answer
    EXPECT_EQ(saved.boundDeviceNo, 3);
    EXPECT_EQ(saved.rawYaml, original.rawYaml);

    // "sub_not_found" is a session refusal; "sub_fetch_failed" is written but not reported.
    answerStatus = 404;
    result = test::await(refreshSubscription(repo, rig.service, original, observer));
    EXPECT_EQ(result.error->code(), QStringLiteral("sub_not_found"));
    answerStatus = 502;
    result = test::await(refreshSubscription(repo, rig.service, original, observer));
    EXPECT_EQ(result.error->code(), QStringLiteral("sub_fetch_failed"));
    EXPECT_EQ(store->stored.back().lastRefreshError, QStringLiteral("sub_fetch_failed"));
    EXPECT_EQ(observer->events, (QStringList{"started 7", "refused 1 sub_expired", "started 7", "refused 2 sub_not_found",
                                             "started 7"}));

    // Success replaces the profile, clearing the error and bound device.
    answerStatus = 200;
    answerBody = kConfig;
    answerHeaders = {};
    result = test::await(refreshSubscription(repo, rig.service, store->stored.back(), observer));
    ASSERT_TRUE(result.profile);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(observer->events.back(), QStringLiteral("succeeded 4"));
    saved = store->stored.back();
    EXPECT_EQ(saved.id, QStringLiteral("7"));
    EXPECT_EQ(saved.name, QStringLiteral("Home"));
    EXPECT_FALSE(saved.lastRefreshError);
    EXPECT_FALSE(saved.boundDeviceNo);
    EXPECT_EQ(store->stored.size(), 2);

    // A store that cannot save gives an empty result and reports nothing more.
    store->failSaves = true;
    result = test::await(refreshSubscription(repo, rig.service, saved, observer));
    EXPECT_FALSE(result.profile);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(observer->events.back(), QStringLiteral("started 7"));

    // Without an observer nothing is reported, and a refusal is still stored (failure of the store ignored).
    answerStatus = 403;
    result = test::await(refreshSubscription(repo, rig.service, saved));
    EXPECT_EQ(result.error->code(), QStringLiteral("sub_unauthorized"));
}

TEST(RefreshSubscription, WritesOnlyTheFetchedFieldsOverWhatTheUserChangedMeanwhile) {
    // The provider answers slowly, so each change below lands while the fetch is in flight.
    struct Case {
        const char* name;
        bool refused;
        std::function<void(SubscriptionRepository&, const SubscriptionProfile&)> meanwhile;
        std::function<void(const QList<SubscriptionProfile>&, const SubscriptionRefreshResult&)> check;
    };
    const auto findIn = [](const QList<SubscriptionProfile>& list, const char* id) -> std::optional<SubscriptionProfile> {
        for (const auto& p : list) {
            if (p.id == QLatin1String(id)) {
                return p;
            }
        }
        return std::nullopt;
    };
    const auto removed = [](SubscriptionRepository& repo, const SubscriptionProfile& p) {
        test::await(repo.remove(p.id));
    };
    const auto renamedWithAnInterval = [](SubscriptionRepository& repo, const SubscriptionProfile& p) {
        test::await(repo.add(p.edited(QStringLiteral("Work"), 6, true)));
    };
    const auto repointed = [](SubscriptionRepository& repo, const SubscriptionProfile& p) {
        auto moved = p.edited(QStringLiteral("Moved"), p.updateIntervalHours, false);
        moved.url = QStringLiteral("https://new.example/sub");
        test::await(repo.add(moved));
    };
    const Case cases[] = {
        {"removed while fetched", false, removed,
         [&](const QList<SubscriptionProfile>& list, const SubscriptionRefreshResult& r) {
             EXPECT_FALSE(findIn(list, "7"));
             EXPECT_FALSE(r.profile);
             EXPECT_FALSE(r.error);
         }},
        {"removed while refused", true, removed,
         [&](const QList<SubscriptionProfile>& list, const SubscriptionRefreshResult& r) {
             EXPECT_FALSE(findIn(list, "7"));
             EXPECT_FALSE(r.error);
         }},
        {"renamed and given an interval by hand while fetched", false, renamedWithAnInterval,
         [&](const QList<SubscriptionProfile>& list, const SubscriptionRefreshResult& r) {
             const auto p = findIn(list, "7");
             ASSERT_TRUE(p);
             EXPECT_EQ(p->name, QStringLiteral("Work"));
             EXPECT_EQ(p->updateIntervalHours, 6);
             EXPECT_TRUE(p->updateIntervalManual);
             EXPECT_TRUE(p->updatedAt);  // the fetched fields did arrive
             EXPECT_FALSE(p->boundDevice);
             ASSERT_TRUE(r.profile);
             EXPECT_EQ(r.profile->name, QStringLiteral("Work"));
         }},
        {"renamed while refused", true, renamedWithAnInterval,
         [&](const QList<SubscriptionProfile>& list, const SubscriptionRefreshResult& r) {
             const auto p = findIn(list, "7");
             ASSERT_TRUE(p);
             EXPECT_EQ(p->name, QStringLiteral("Work"));
             EXPECT_EQ(p->updateIntervalHours, 6);
             EXPECT_EQ(p->lastRefreshError, QStringLiteral("sub_expired"));
             ASSERT_TRUE(r.error);
         }},
        {"given another address while fetched", false, repointed,
         [&](const QList<SubscriptionProfile>& list, const SubscriptionRefreshResult& r) {
             const auto p = findIn(list, "7");
             ASSERT_TRUE(p);
             EXPECT_EQ(p->url, QStringLiteral("https://new.example/sub"));
             EXPECT_EQ(p->name, QStringLiteral("Moved"));
             EXPECT_FALSE(p->updatedAt);  // the old address's answer is not written in
             EXPECT_FALSE(r.profile);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Responder server([&c](const QByteArray&) {
            auto answer = c.refused ? Responder::answer(200, kNoProxy, {{"x-subscription-expired", "true"}})
                                    : Responder::answer(200, kConfig);
            answer.delay = 300ms;
            return answer;
        });
        ServiceRig rig;
        auto store = std::make_shared<MemoryProfiles>();
        auto other = storedProfile(QStringLiteral("https://other.example"));
        other.id = QStringLiteral("8");
        const auto original = storedProfile(server.url());
        store->stored = {original, other};
        auto repo = std::make_shared<SubscriptionRepository>(store);
        auto observer = std::make_shared<RecordingObserver>();

        auto refreshing = refreshSubscription(repo, rig.service, original, observer);
        ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
        c.meanwhile(*repo, original);
        const auto result = test::await(std::move(refreshing));
        c.check(store->stored, result);
        EXPECT_TRUE(findIn(store->stored, "8"));
    }
}
