#include "mihomo/mihomo_rest_client.h"

#include "base/reply_pieces.h"
#include "base/worker.h"
#include "base/yaml_json.h"
#include "mihomo/controller_connection_error.h"
#include "mihomo/fail_closed_detection.h"
#include "vpn_engine/engine_error_code.h"
#include "vpn_engine/engine_rest_exception.h"

#include <QHash>
#include <QMetaEnum>
#include <QSet>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <coroutine>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace tarvel {

namespace {

// A number cut to its integer part; none for anything that is not a number.
std::optional<std::int64_t> truncated(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return static_cast<std::int64_t>(std::min<std::uint64_t>(u, std::numeric_limits<std::int64_t>::max()));
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Answers above this size are read on a worker.
constexpr qsizetype kLargeAnswer = 64 * 1024;
// Topologies of more entries than this are converted on a worker.
constexpr std::size_t kLargeTopology = 256;

// The fields of "/proxies" and "/providers/proxies" that a topology is made of. A real core's
// proxy has a dozen more, and the core's list runs to thousands of them.
const JsonKeptKeys kTopologyProxiesKeys{{"proxies"}, {}, {"type", "history", "all", "now"}};
const JsonKeptKeys kTopologyProvidersKeys{{"providers"}, {}, {"proxies"}, {}, {"name", "type", "history"}};

std::optional<Json> jsonObject(const QByteArray& body, const JsonKeptKeys* kept = nullptr) {
    try {
        const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
        auto json = kept ? parseJsonText(text, *kept) : parseJsonText(text);
        if (json && json->is_object()) {
            return json;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

[[noreturn]] void unreachable(int status) {
    throw EngineRestException(QString(EngineErrorCode::controllerUnreachable), status);
}

// Reads a text field that must be text or missing; anything else fails the whole read.
QString optionalText(const Json& object, const char* key) {
    if (!object.contains(key) || object[key].is_null()) {
        return {};
    }
    if (!object[key].is_string()) {
        unreachable(200);
    }
    return text(object[key]);
}

// The delay and its time from a proxy's "history": the last entry, when it is an object.
ProxyNode nodeFrom(const QString& type, const Json& proxy) {
    std::optional<std::int64_t> delay;
    std::optional<Timestamp> at;
    const Json& history = proxy.contains("history") ? proxy["history"] : Json();
    if (history.is_array() && !history.empty() && history.back().is_object()) {
        const Json& last = history.back();
        if (last.contains("delay")) {
            delay = truncated(last["delay"]);
        }
        if (last.contains("time") && last["time"].is_string()) {
            at = Timestamp::parseIso8601(text(last["time"]));
        }
    }
    return ProxyNode::fromLastHistoryEntry(type, delay, at);
}

// The topology of the "/proxies" answer (`all`) and of "/providers/proxies" (`providers`, when
// it was read). Runs off the loop for large answers: it touches nothing but its arguments.
ProxyTopology topologyFrom(const Json& all, const Json* providers) {
    ProxyTopology topology;
    QList<ProxyGroup> groups;
    for (const auto& [name, proxy] : all.items()) {
        if (!proxy.is_object()) {
            continue;
        }
        const QString key = QString::fromStdString(name);
        const QString type = optionalText(proxy, "type");
        topology.nodes[key] = nodeFrom(type, proxy);
        if (proxy.contains("all") && proxy["all"].is_array()) {
            ProxyGroup group;
            group.name = key;
            group.kind = proxyGroupKindFromCoreType(proxy.contains("type") ? std::optional(type) : std::nullopt);
            if (proxy.contains("now") && !proxy["now"].is_null()) {
                if (!proxy["now"].is_string()) {
                    unreachable(200);
                }
                group.now = text(proxy["now"]);
            }
            const Json& members = proxy["all"];
            group.all.reserve(static_cast<qsizetype>(members.size()));
            for (const Json& member : members) {
                if (member.is_string()) {
                    group.all.append(text(member));
                }
            }
            groups.append(std::move(group));
        }
    }

    if (providers && providers->contains("providers") && (*providers)["providers"].is_object()) {
        for (const auto& [providerName, provider] : (*providers)["providers"].items()) {
            if (!provider.is_object() || !provider.contains("proxies") || !provider["proxies"].is_array()) {
                continue;
            }
            for (const Json& proxy : provider["proxies"]) {
                if (!proxy.is_object() || !proxy.contains("name") || !proxy["name"].is_string()) {
                    continue;
                }
                const QString name = text(proxy["name"]);
                const bool typeOk = !proxy.contains("type") || proxy["type"].is_string();
                if (name.isEmpty() || !typeOk || topology.nodes.count(name)) {
                    continue;
                }
                topology.nodes[name] = nodeFrom(proxy.contains("type") ? text(proxy["type"]) : QString(), proxy);
            }
        }
    }

    // GLOBAL's members come first, in its order, then every other group in the core's order.
    // GLOBAL lists every node of a large subscription: look names up by hash, not by scan, and
    // take its members as its group read them rather than read them again.
    QHash<QString, QList<qsizetype>> groupsByName;
    groupsByName.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        groupsByName[groups[i].name].append(i);
    }
    QStringList order;
    QSet<QString> ordered;
    if (const auto global = groupsByName.constFind(QStringLiteral("GLOBAL")); global != groupsByName.constEnd()) {
        const QStringList& members = groups[global->constFirst()].all;
        order.reserve(members.size());
        ordered.reserve(members.size());
        for (const QString& name : members) {
            if (!ordered.contains(name)) {
                ordered.insert(name);
                order.append(name);
            }
        }
    }
    topology.groups.reserve(groups.size());
    for (const QString& name : order) {
        const auto found = groupsByName.constFind(name);
        if (found != groupsByName.constEnd()) {
            for (const qsizetype i : *found) {
                topology.groups.append(groups[i]);
            }
        }
    }
    for (const ProxyGroup& group : groups) {
        if (!ordered.contains(group.name)) {
            topology.groups.append(group);
        }
    }
    return topology;
}

std::optional<Traffic> parseTraffic(const QByteArray& message) {
    const auto json = jsonObject(message);
    if (!json || !json->contains("up") || !json->contains("down")) {
        return std::nullopt;
    }
    const auto up = truncated((*json)["up"]);
    const auto down = truncated((*json)["down"]);
    if (!up || !down) {
        return std::nullopt;
    }
    Traffic traffic;
    traffic.up = *up;
    traffic.down = *down;
    if (json->contains("upTotal")) {
        traffic.upTotal = truncated((*json)["upTotal"]);
    }
    if (json->contains("downTotal")) {
        traffic.downTotal = truncated((*json)["downTotal"]);
    }
    return traffic;
}

std::optional<CoreLogEvent> parseLog(const QByteArray& message) {
    const auto json = jsonObject(message);
    if (!json || !json->contains("type") || !json->contains("payload") || !(*json)["type"].is_string() ||
        !(*json)["payload"].is_string()) {
        return std::nullopt;
    }
    const std::string type = (*json)["type"].get<std::string>();
    CoreLogEvent event;
    event.level = type == "warning" ? CoreLogLevel::warning
                  : type == "error" ? CoreLogLevel::error
                  : type == "debug" ? CoreLogLevel::debug
                                    : CoreLogLevel::info;
    event.payload = text((*json)["payload"]);
    return event;
}

// Waits until `object` emits `signal`, is destroyed, or `limit` passes (none: no limit), and
// resumes from the loop: never inside the object's signal or its destructor.
template <typename T, typename Signal>
QCoro::Task<void> signalOrGone(T* object, Signal signal, std::optional<std::chrono::milliseconds> limit) {
    struct Shared {
        std::coroutine_handle<> waiter;
        bool done = false;
        QTimer timer;
        QMetaObject::Connection signalled;
        QMetaObject::Connection destroyed;
    };
    auto shared = std::make_shared<Shared>();
    std::weak_ptr<Shared> weak = shared;
    auto finish = [weak] {
        auto s = weak.lock();
        if (!s || s->done) {
            return;
        }
        s->done = true;
        s->timer.stop();
        QObject::disconnect(s->signalled);
        QObject::disconnect(s->destroyed);
        if (auto h = std::exchange(s->waiter, {})) {
            detail::postToEventLoop([h] { h.resume(); });
        }
    };
    shared->signalled = QObject::connect(object, signal, finish);
    shared->destroyed = QObject::connect(object, &QObject::destroyed, finish);
    if (limit) {
        shared->timer.setSingleShot(true);
        QObject::connect(&shared->timer, &QTimer::timeout, finish);
        shared->timer.start(*limit);
    }
    struct Awaiter {
        std::shared_ptr<Shared> shared;
        bool await_ready() const noexcept { return shared->done; }
        void await_suspend(std::coroutine_handle<> h) { shared->waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter waiting{shared};
    co_await waiting;
}

// A reply's body as read so far.
struct Received {
    QByteArray body;
    bool moreQueued = false;
};

// Reads what has arrived, a piece per turn of the loop.
void readArrived(QPointer<QNetworkReply> reply, std::shared_ptr<Received> received) {
    if (!reply || received->moreQueued) {
        return;
    }
    if (readReplyPiece(*reply, received->body)) {
        received->moreQueued = true;
        detail::postToEventLoop([reply, received] {
            received->moreQueued = false;
            readArrived(reply, received);
        });
    }
}

// Waits until the reply has finished or is gone: a reply deleted unfinished (with its manager)
// never says finished, and its caller must not wait for ever.
QCoro::Task<void> replyEnded(QNetworkReply* reply) {
    if (!reply || reply->isFinished()) {
        co_return;
    }
    auto ending = signalOrGone(reply, &QNetworkReply::finished, std::nullopt);
    co_await ending;
}

// Waits until the socket has closed or `limit` passed, whichever comes first.
QCoro::Task<void> waitForClose(ControllerSocket* socket, std::chrono::milliseconds limit) {
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        co_return;
    }
    auto closing = signalOrGone(socket, &ControllerSocket::disconnected, limit);
    co_await closing;
}

QString socketErrorName(QAbstractSocket::SocketError error) {
    return QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
}

} // namespace

MihomoRestClient::MihomoRestClient(QString host, int port, QString secret, std::unique_ptr<QNetworkAccessManager> client,
                                   std::chrono::milliseconds closeWait)
    : m_host(std::move(host)), m_port(port), m_secret(std::move(secret)), m_client(std::move(client)),
      m_closeWait(closeWait) {
    if (!m_client) {
        m_client = std::make_unique<QNetworkAccessManager>();
    }
    // The controller is on loopback: never through a system or environment proxy.
    m_client->setProxy(QNetworkProxy::NoProxy);
}

MihomoRestClient::~MihomoRestClient() {
    m_closed = true;
    abortInFlight();
    for (auto* socket : {&m_trafficSocket, &m_logSocket}) {
        if (*socket) {
            (*socket)->disconnect();
            (*socket)->abort();
            socket->reset();
        }
    }
    if (m_trafficStream) {
        m_trafficStream->close();
    }
    if (m_logStream) {
        m_logStream->close();
    }
}

QByteArray MihomoRestClient::encodeName(const QString& name) {
    return QUrl::toPercentEncoding(name, "!*'()");
}

QByteArray MihomoRestClient::probeQuery() {
    return "url=" + QUrl::toPercentEncoding(QString::fromLatin1(kDelayProbeUrl)) + "&timeout=" + kDelayTimeoutMs;
}

QUrl MihomoRestClient::url(const QByteArray& scheme, const QByteArray& encodedPath, const QByteArray& query) const {
    QByteArray host = m_host.toUtf8();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    QByteArray text = scheme + "://" + host + ':' + QByteArray::number(m_port) + encodedPath;
    if (!query.isEmpty()) {
        text += '?' + query;
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void MihomoRestClient::abortInFlight() {
    const auto replies = std::exchange(m_inFlight, {});
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
}

QCoro::Task<MihomoRestClient::Answer> MihomoRestClient::send(QByteArray method, QByteArray encodedPath, QByteArray query,
                                                             QByteArray body) {
    if (m_closed || !m_client) {
        throw ControllerConnectionError(QStringLiteral("the controller client is closed"));
    }
    QNetworkRequest request(url("http", encodedPath, query));
    request.setRawHeader("Authorization", "Bearer " + m_secret.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (m_callTimeout) {
        request.setTransferTimeout(static_cast<int>(m_callTimeout->count()));
    }
    QNetworkReply* reply = nullptr;
    if (method == "GET") {
        reply = m_client->get(request);
    } else if (method == "DELETE") {
        reply = m_client->deleteResource(request);
    } else if (method == "PUT") {
        reply = m_client->put(request, body);
    } else {
        reply = m_client->sendCustomRequest(request, method, body);
    }
    QPointer<QNetworkReply> guard(reply);
    m_inFlight.insert(reply);
    // The body is taken as it arrives, a piece per turn: the topology of a large subscription is
    // megabytes, and one read of it all at the end copied it on the loop in one go.
    auto received = std::make_shared<Received>();
    QObject::connect(reply, &QIODevice::readyRead, reply, [guard, received] { readArrived(guard, received); });
    auto finished = replyEnded(reply);
    co_await finished;
    // Whatever happened meanwhile (an abort, even the client's end), only the reply is used now.
    m_inFlight.erase(reply);
    if (!guard) {
        throw ControllerConnectionError(QStringLiteral("the controller request was dropped"));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const auto error = reply->error();
        reply->deleteLater();
        throw ControllerConnectionError(
            QStringLiteral("the controller did not answer (%1)")
                .arg(QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error))),
            error);
    }
    while (guard && readReplyPiece(*reply, received->body)) {
        NextLoopTurn piece;
        co_await piece;
    }
    if (!guard) {
        throw ControllerConnectionError(QStringLiteral("the controller request was dropped"));
    }
    Answer answer{status.toInt(), std::move(received->body)};
    reply->deleteLater();
    co_return answer;
}

QCoro::Task<std::optional<Json>> MihomoRestClient::parseAnswer(QByteArray body, const JsonKeptKeys* kept) {
    if (body.size() > kLargeAnswer) {
        // The topology of a large subscription is megabytes of JSON: read it on a worker.
        auto parse = [body = std::move(body), kept] { return jsonObject(body, kept); };
        auto parsing = runOnDocumentWorker(std::move(parse));
        std::optional<Json> json = co_await parsing;
        co_return json;
    }
    co_return jsonObject(body, kept);
}

QCoro::Task<Json> MihomoRestClient::read(QByteArray encodedPath, const JsonKeptKeys* kept) {
    auto sending = send("GET", std::move(encodedPath));
    Answer answer = co_await sending;
    if (answer.status != 200) {
        unreachable(answer.status);
    }
    // Handed over whole: a large body is then freed with the worker's parse, not here.
    auto parsing = parseAnswer(std::move(answer.body), kept);
    std::optional<Json> json = co_await parsing;
    if (!json) {
        unreachable(200);
    }
    co_return std::move(*json);
}

QCoro::Task<void> MihomoRestClient::write(QByteArray method, QByteArray encodedPath, QByteArray query, Json body) {
    auto writing = writeBody(std::move(method), std::move(encodedPath), std::move(query),
                             QByteArray::fromStdString(toJsonText(body)));
    co_await writing;
}

QCoro::Task<void> MihomoRestClient::writeBody(QByteArray method, QByteArray encodedPath, QByteArray query,
                                              QByteArray body) {
    auto sending = send(std::move(method), std::move(encodedPath), std::move(query), std::move(body));
    const Answer answer = co_await sending;
    if (answer.status >= 400) {
        throw EngineRestException(QString(EngineErrorCode::configInvalid), answer.status);
    }
}

QCoro::Task<QString> MihomoRestClient::version() {
    auto reading = read("/version");
    const Json json = co_await reading;
    if (!json.contains("version") || !json["version"].is_string()) {
        unreachable(200);
    }
    co_return text(json["version"]);
}

QCoro::Task<RoutingMode> MihomoRestClient::routingMode() {
    auto reading = read("/configs");
    const Json json = co_await reading;
    std::optional<RoutingMode> mode;
    if (json.contains("mode") && json["mode"].is_string()) {
        mode = routingModeFromName(text(json["mode"]));
    }
    if (!mode) {
        throw EngineRestException(QString(EngineErrorCode::configInvalid));
    }
    co_return *mode;
}

QCoro::Task<bool> MihomoRestClient::tunEnabled() {
    auto reading = read("/configs");
    const Json json = co_await reading;
    const bool on = json.contains("tun") && json["tun"].is_object() && json["tun"].contains("enable") &&
                    json["tun"]["enable"].is_boolean() && json["tun"]["enable"].get<bool>();
    co_return on;
}

QCoro::Task<void> MihomoRestClient::setMode(RoutingMode mode) {
    auto writing = write("PATCH", "/configs", {}, Json{{"mode", routingModeName(mode).toStdString()}});
    co_await writing;
}

QCoro::Task<void> MihomoRestClient::setTun() {
    auto writing = write("PATCH", "/configs", {}, Json{{"tun", {{"enable", false}}}});
    co_await writing;
}

QCoro::Task<void> MihomoRestClient::loadConfig(QString configuration) {
    auto writing = loadConfigBody(configLoadBody(configuration.toStdString()));
    co_await writing;
}

QByteArray MihomoRestClient::configLoadBody(const std::string& configuration) {
    // Escaped straight from the text: a session configuration runs to megabytes.
    std::string body = "{\"payload\":";
    appendJsonString(body, configuration);
    body += '}';
    return QByteArray::fromStdString(body);
}

namespace {

// The body as it is written: a cursor into a byte array kept larger than what is written, so that
// each of the hundreds of thousands of short pieces is one bounds check and one copy.
class BodyBuffer {
public:
    BodyBuffer(QByteArray& out, std::size_t expectedSize) : m_out(out) {
        m_out.resize(static_cast<qsizetype>(std::max<std::size_t>(expectedSize, 4096)));
        m_at = m_out.data();
        m_end = m_at + m_out.size();
    }
    BodyBuffer(const BodyBuffer&) = delete;
    BodyBuffer& operator=(const BodyBuffer&) = delete;
    /// Cuts the array to what was written.
    ~BodyBuffer() { m_out.resize(static_cast<qsizetype>(m_at - m_out.constData())); }

    void put(char c) {
        room(1);
        *m_at++ = c;
    }
    void put(const char* data, std::size_t length) {
        room(length);
        std::memcpy(m_at, data, length);
        m_at += length;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }

private:
    void room(std::size_t length) {
        if (static_cast<std::size_t>(m_end - m_at) < length) {
            const auto used = static_cast<std::size_t>(m_at - m_out.constData());
            m_out.resize(static_cast<qsizetype>(std::max(used * 2, used + length)));
            m_at = m_out.data() + used;
            m_end = m_out.data() + m_out.size();
        }
    }

    QByteArray& m_out;
    char* m_at = nullptr;
    char* m_end = nullptr;
};

// Appends `text` escaped once more, as the body of a JSON string: the quote and the backslash.
void appendEscapedAgain(BodyBuffer& out, std::string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') {
            out.put(text.data() + run, i - run);
            out.put('\\');
            run = i;
        }
    }
    out.put(text.data() + run, text.size() - run);
}

// Writes the JSON text of a tree as the body of a JSON string: the serializer's text of the tree,
// escaped once more, without that text in between. The containers, strings, integers and literals, which are nearly
// all of a configuration, are written here (the serializer's own string escaping decodes every
// byte and took a third of a parse for a large one); other numbers go through the serializer.
class JsonTextAsStringWriter {
public:
    explicit JsonTextAsStringWriter(BodyBuffer& out)
        : m_out(out), m_serializer(nlohmann::detail::output_adapter<char>(m_number), ' ', Json::error_handler_t::replace) {}

    void write(const Json& value) {
        switch (value.type()) {
        case Json::value_t::object: {
            const auto& object = value.get_ref<const Json::object_t&>();
            m_out.put('{');
            bool first = true;
            for (const auto& [key, item] : object) {
                if (!first) {
                    m_out.put(',');
                }
                first = false;
                writeString(key);
                m_out.put(':');
                write(item);
            }
            m_out.put('}');
            return;
        }
        case Json::value_t::array: {
            const auto& array = value.get_ref<const Json::array_t&>();
            m_out.put('[');
            for (std::size_t i = 0; i < array.size(); ++i) {
                if (i > 0) {
                    m_out.put(',');
                }
                write(array[i]);
            }
            m_out.put(']');
            return;
        }
        case Json::value_t::string:
            writeString(value.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            m_out.put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
            return;
        case Json::value_t::null:
            m_out.put(std::string_view("null"));
            return;
        case Json::value_t::number_integer:
            writeNumber(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            writeNumber(value.get<std::uint64_t>());
            return;
        default:
            m_number.clear();
            m_serializer.dump(value, false, false, 0);
            appendEscapedAgain(m_out, m_number);
            return;
        }
    }

private:
    void writeString(const std::string& text) {
        // Nearly every string of a configuration is printable ASCII with no quote or backslash:
        // its JSON text is itself in quotes, and only those quotes take a second escape.
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
        });
        if (plain) {
            m_out.put("\\\"", 2);
            m_out.put(text);
            m_out.put("\\\"", 2);
            return;
        }
        // Otherwise the string's JSON text as toJsonText writes it, then escaped for the body.
        m_text.clear();
        appendJsonString(m_text, text);
        appendEscapedAgain(m_out, m_text);
    }
    template <typename N>
    void writeNumber(N number) {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
        m_out.put(digits, static_cast<std::size_t>(end - digits));
    }

    BodyBuffer& m_out;
    std::string m_number;
    nlohmann::detail::serializer<Json> m_serializer;
    std::string m_text;
};

} // namespace

QByteArray MihomoRestClient::configLoadBody(const Json& configuration, std::size_t expectedSize) {
    QByteArray body;
    {
        // Room for all of it at once: grown by doubling, a body of megabytes is copied over and over.
        BodyBuffer out(body, expectedSize);
        out.put(std::string_view("{\"payload\":\""));
        JsonTextAsStringWriter(out).write(configuration);
        out.put(std::string_view("\"}"));
    }
    return body;
}

QCoro::Task<void> MihomoRestClient::loadConfigBody(QByteArray body) {
    auto writing = writeBody("PUT", "/configs", "force=true", std::move(body));
    co_await writing;
}

QCoro::Task<Json> MihomoRestClient::proxies(const JsonKeptKeys* kept) {
    auto reading = read("/proxies", kept);
    Json json = co_await reading;
    if (!json.contains("proxies") || !json["proxies"].is_object()) {
        unreachable(200);
    }
    co_return std::move(json["proxies"]);
}

QCoro::Task<void> MihomoRestClient::selectProxy(QString group, QString node) {
    auto writing = write("PUT", "/proxies/" + encodeName(group), {}, Json{{"name", node.toStdString()}});
    co_await writing;
}

QCoro::Task<void> MihomoRestClient::closeConnections() {
    try {
        auto sending = send("DELETE", "/connections");
        co_await sending;
    } catch (...) {
        // Closing connections is best effort: the caller goes on either way.
    }
}

QCoro::Task<ConnectionsSnapshot> MihomoRestClient::connectionsSnapshot() {
    auto reading = read("/connections");
    const Json json = co_await reading;
    ConnectionsSnapshot snapshot;
    if (!json.contains("connections") || !json["connections"].is_array()) {
        co_return snapshot;
    }
    for (const Json& entry : json["connections"]) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) {
            continue;
        }
        const Json metadata = entry.contains("metadata") && entry["metadata"].is_object() ? entry["metadata"]
                                                                                           : Json::object();
        ConnectionInfo info;
        info.id = text(entry["id"]);
        info.upload = entry.contains("upload") ? truncated(entry["upload"]).value_or(0) : 0;
        info.download = entry.contains("download") ? truncated(entry["download"]).value_or(0) : 0;
        const QString start = optionalText(entry, "start");
        info.start = Timestamp::parseIso8601(start).value_or(Timestamp::epoch());
        if (entry.contains("chains") && entry["chains"].is_array()) {
            for (const Json& hop : entry["chains"]) {
                if (hop.is_string()) {
                    info.chains.append(text(hop));
                }
            }
        }
        info.host = optionalText(metadata, "host");
        info.destinationIP = optionalText(metadata, "destinationIP");
        info.rulePayload = optionalText(entry, "rulePayload");
        snapshot.connections.append(std::move(info));
    }
    co_return snapshot;
}

QCoro::Task<std::optional<std::int64_t>> MihomoRestClient::delay(QString name) {
    auto sending = send("GET", "/proxies/" + encodeName(name) + "/delay", probeQuery());
    const Answer answer = co_await sending;
    std::optional<std::int64_t> result;
    if (answer.status == 200) {
        if (const auto json = jsonObject(answer.body); json && json->contains("delay")) {
            result = truncated((*json)["delay"]);
        }
    }
    co_return result;
}

QCoro::Task<std::optional<DelayMap>> MihomoRestClient::groupDelay(QString group) {
    auto sending = send("GET", "/group/" + encodeName(group) + "/delay", probeQuery());
    const Answer answer = co_await sending;
    std::optional<DelayMap> result;
    if (answer.status == 504) {
        result = DelayMap{}; // the core's own group test timed out
    } else if (answer.status == 200) {
        if (const auto json = jsonObject(answer.body)) {
            DelayMap map;
            for (const auto& [member, value] : json->items()) {
                if (const auto ms = truncated(value)) {
                    map[QString::fromStdString(member)] = *ms;
                }
            }
            result = std::move(map);
        }
    }
    co_return result;
}

QCoro::Task<ProxyTopology> MihomoRestClient::topology() {
    // Only the fields a topology is made of are built (and freed again) out of both answers.
    auto reading = proxies(&kTopologyProxiesKeys);
    Json all = co_await reading;

    // Nodes that only the proxy providers list; any failure here just leaves them out.
    std::optional<Json> providers;
    try {
        auto sending = send("GET", "/providers/proxies");
        Answer answer = co_await sending;
        if (answer.status == 200) {
            auto parsing = parseAnswer(std::move(answer.body), &kTopologyProvidersKeys);
            providers = co_await parsing;
        }
    } catch (const ControllerConnectionError&) {
    }

    // A real subscription's topology has thousands of nodes: convert it on a worker, and free its
    // nodes there too (the loop drops a read topology as soon as it has looked at it, and freeing
    // them took it milliseconds).
    if (all.size() > kLargeTopology) {
        auto convert = [all = std::move(all), providers = std::move(providers)] {
            ProxyTopology topology = topologyFrom(all, providers ? &*providers : nullptr);
            topology.nodes = std::move(topology.nodes).releasedBy([](std::map<QString, ProxyNode>* nodes) {
                if (QThreadPool* pool = documentWorkerPool()) {
                    pool->start([nodes] { delete nodes; });
                } else {
                    delete nodes;
                }
            });
            return topology;
        };
        auto converting = runOnDocumentWorker(std::move(convert));
        ProxyTopology topology = co_await converting;
        co_return topology;
    }
    co_return topologyFrom(all, providers ? &*providers : nullptr);
}

QCoro::Task<bool> MihomoRestClient::isFailClosedPlaceholder() {
    auto readingRules = read("/rules");
    const Json rules = co_await readingRules;
    const Json ruleList = rules.contains("rules") ? rules["rules"] : Json();
    if (!hasFailClosedRuleShape(ruleList)) {
        co_return false;
    }
    auto readingConfigs = read("/configs");
    const Json configs = co_await readingConfigs;
    const QString mode = configs.contains("mode") && configs["mode"].is_string() ? text(configs["mode"]) : QString();
    if (mode != QLatin1String("rule")) {
        co_return false;
    }
    auto readingProxies = proxies();
    const Json all = co_await readingProxies;
    co_return isFailClosedRuntime(mode, all, ruleList);
}

template <typename T>
std::unique_ptr<ControllerSocket> MihomoRestClient::openSocket(const QByteArray& path, const QByteArray& query,
                                                         std::shared_ptr<StreamController<T>> controller,
                                                         std::optional<T> (*parse)(const QByteArray&)) {
    auto socket = std::make_unique<ControllerSocket>();
    ControllerSocket* raw = socket.get();
    QObject::connect(raw, &ControllerSocket::messageReceived, raw, [controller, parse](const QByteArray& message) {
        if (auto value = parse(message)) {
            controller->add(std::move(*value));
        }
    });
    QObject::connect(raw, &ControllerSocket::errorOccurred, raw, [controller, raw](QAbstractSocket::SocketError error) {
        controller->addError(std::make_exception_ptr(ControllerConnectionError(
            QStringLiteral("the controller stream failed (%1)").arg(socketErrorName(error)), error)));
        // A failed handshake never reaches "connected": the stream ends with the error.
        if (raw->state() != QAbstractSocket::ConnectedState) {
            controller->close();
        }
    });
    QObject::connect(raw, &ControllerSocket::disconnected, raw, [controller] { controller->close(); });
    raw->open(url("ws", path, query));
    return socket;
}

void MihomoRestClient::retire(std::unique_ptr<ControllerSocket> socket, std::function<void()> closeStream) {
    if (closeStream) {
        closeStream();
    }
    if (!socket) {
        return;
    }
    ControllerSocket* raw = socket.release();
    raw->disconnect();
    QObject::connect(raw, &ControllerSocket::disconnected, raw, &QObject::deleteLater);
    if (raw->state() == QAbstractSocket::UnconnectedState) {
        raw->deleteLater();
        return;
    }
    raw->close();
    QTimer::singleShot(m_closeWait, raw, [raw] {
        raw->abort();
        raw->deleteLater();
    });
}

Stream<Traffic> MihomoRestClient::trafficStream() {
    auto controller = std::make_shared<StreamController<Traffic>>();
    if (m_closed) {
        controller->close();
        return controller->stream();
    }
    retire(std::move(m_trafficSocket), [old = m_trafficStream] {
        if (old) {
            old->close();
        }
    });
    m_trafficStream = controller;
    m_trafficSocket = openSocket<Traffic>("/traffic", "token=" + QUrl::toPercentEncoding(m_secret), controller, parseTraffic);
    return controller->stream();
}

Stream<CoreLogEvent> MihomoRestClient::logStream(CoreLogLevel level) {
    auto controller = std::make_shared<StreamController<CoreLogEvent>>();
    if (m_closed) {
        controller->close();
        return controller->stream();
    }
    retire(std::move(m_logSocket), [old = m_logStream] {
        if (old) {
            old->close();
        }
    });
    m_logStream = controller;
    m_logSocket = openSocket<CoreLogEvent>(
        "/logs", "token=" + QUrl::toPercentEncoding(m_secret) + "&level=" + coreLogLevelName(level).toUtf8(), controller,
        parseLog);
    return controller->stream();
}

QCoro::Task<void> MihomoRestClient::close() {
    if (m_closed) {
        co_return;
    }
    m_closed = true;
    auto traffic = std::move(m_trafficSocket);
    auto log = std::move(m_logSocket);
    for (auto* socket : {&traffic, &log}) {
        if (*socket && (*socket)->state() != QAbstractSocket::UnconnectedState) {
            (*socket)->close();
            auto waiting = waitForClose(socket->get(), m_closeWait);
            co_await waiting;
        }
        if (*socket) {
            (*socket)->disconnect();
            (*socket)->abort();
        }
    }
    if (m_trafficStream) {
        m_trafficStream->close();
    }
    if (m_logStream) {
        m_logStream->close();
    }
    abortInFlight();
    m_client.reset();
}

} // namespace tarvel
