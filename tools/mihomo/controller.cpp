/*
 * Serves a mihomo-style control API over loopback HTTP and WebSocket, and lets a client script how
 * that API behaves through requests under /standin. An ordinary request is recorded, checked for
 * the secret, matched against scripted overrides and delays, then dispatched to the REST handlers,
 * which read and change the shared CoreRuntime. WebSocket handshakes for traffic and logs take a
 * separate route and end up in socket lists that the timers and the runtime's log signal feed.
 * Overrides, delays and socket lists are plain members changed from event loop callbacks, so
 * deferred answers carry copies of what they need.
 */
#include "controller.h"

#include "core_app.h"
#include "process_events.h"

#include <QUrlQuery>

#include <algorithm>
#include <unistd.h>

namespace tarvel::standin {

namespace {

// Bounds the request history: once a 501st entry arrives, the oldest is dropped.
constexpr std::size_t kRememberedRequests = 500;

std::string message(const std::string& text) { return Json{{"message", text}}.dump(); }

// A blank body counts as an empty object, so handlers can fall back to their defaults without a
// special case. Malformed JSON throws a Json::exception, which dispatch turns into a 400.
Json parseBody(const QByteArray& body) {
    if (body.trimmed().isEmpty()) {
        return Json::object();
    }
    return Json::parse(body.toStdString());
}

// Decoding through QString replaces invalid UTF-8 with the replacement character. Without that
// step, dump() would throw on raw bytes from a client when the recorded requests are serialised.
std::string text(const QByteArray& bytes) { return QString::fromUtf8(bytes).toStdString(); }

} // namespace

Controller::Controller(CoreApp& app, std::string secret, QObject* parent)
    : QObject(parent), m_app(app), m_secret(std::move(secret)),
      m_ws(QStringLiteral("mihomo"), QWebSocketServer::NonSecureMode) {
    m_http.setRequestHandler([this](const HttpRequest& request, std::shared_ptr<HttpResponder> responder) {
        handle(request, std::move(responder));
    });
    m_http.setUpgradeHandler([this](const HttpRequest& request, QTcpSocket* socket) { return upgrade(request, socket); });
    connect(&m_ws, &QWebSocketServer::newConnection, this, &Controller::onWebSocket);
    connect(&m_app.runtime(), &CoreRuntime::logLine, this, &Controller::broadcastLog);
    connect(&m_trafficTimer, &QTimer::timeout, this, &Controller::sendTrafficFrame);
    // The floor of 10 ms keeps a tiny or zero configured interval from turning the timer into a
    // busy loop. The control request that changes the interval applies the same floor.
    m_trafficTimer.start(std::max(10, m_app.profile().trafficIntervalMs));
    // Runs while a steady log stream is switched on. The counter makes each line distinct: the
    // first uses port 40001 and host-1, and at count 20000 the port wraps to 40000 while the host
    // number keeps growing. The line goes straight to broadcastLog, so the subscribers' level
    // filter still applies.
    connect(&m_logTimer, &QTimer::timeout, this, [this] {
        ++m_steadyLogCount;
        broadcastLog(m_steadyLogType,
                     QStringLiteral("[TCP] 127.0.0.1:%1 --> host-%2.example:443 match DomainSuffix(example) using steady")
                         .arg(40000 + m_steadyLogCount % 20000)
                         .arg(m_steadyLogCount));
    });
}

Controller::~Controller() {
    for (const auto& socket : m_trafficSockets) {
        // The lists hold QPointers, which turn null once a socket has deleted itself after
        // disconnecting, so each entry must be tested before use.
        if (socket) {
            socket->abort();
        }
    }
    for (const auto& entry : m_logSockets) {
        if (entry.socket) {
            entry.socket->abort();
        }
    }
}

// Returns false with the reason in error when the address is unusable or the port cannot be
// opened; error is left alone on success.
bool Controller::listen(const HostPort& address, std::string& error) {
    QHostAddress host;
    // setAddress parses numeric addresses and does no name lookup, so "localhost" needs its own
    // case and maps to the IPv4 loopback. Another host name fails to parse and is rejected like a
    // non-loopback address.
    if (address.host == "localhost") {
        host = QHostAddress(QHostAddress::LocalHost);
    } else if (!host.setAddress(QString::fromStdString(address.host)) || !host.isLoopback()) {
        error = "the controller binds loopback only, not " + address.host;
        return false;
    }
    if (!m_http.listen(host, address.port)) {
        error = "cannot open the controller on " + address.host + ":" + std::to_string(address.port) + ": " +
                m_http.errorString().toStdString();
        return false;
    }
    return true;
}

// An empty secret switches the check off. Otherwise the header must equal "Bearer " plus the
// secret exactly, including case.
bool Controller::authorised(const HttpRequest& request) const {
    if (m_secret.empty()) {
        return true;
    }
    if (request.header("Authorization") == QByteArray::fromStdString("Bearer " + m_secret)) {
        return true;
    }
    // Browser WebSocket clients cannot set an Authorization header, so a handshake may carry the
    // secret in the token query item instead. Plain requests do not get this alternative.
    return request.isWebSocketUpgrade() && request.queryItem("token") == m_secret;
}

void Controller::remember(const HttpRequest& request) {
    // Headers are stored as an array of name and value pairs rather than an object, which
    // preserves their order and any repeated names.
    Json headers = Json::array();
    for (const auto& [name, value] : request.headers) {
        headers.push_back(Json::array({text(name), text(value)}));
    }
    m_requests.push_back({
        {"method", text(request.method)},
        {"target", text(request.target)},
        {"path", text(request.path)},
        {"query", text(request.query)},
        {"headers", headers},
        {"body", text(request.body)},
        {"time", isoNow()},
    });
    while (m_requests.size() > kRememberedRequests) {
        m_requests.pop_front();
    }
}

// Answers from the first matching override and returns true, or returns false so that normal
// handling continues. The path comparison is exact and leaves out the query, and "*" stands for
// any method.
bool Controller::applyOverride(const HttpRequest& request, HttpResponder& responder) {
    for (auto it = m_overrides.begin(); it != m_overrides.end(); ++it) {
        if ((it->method == "*" || it->method == text(request.method)) && it->path == text(request.path)) {
            // A rule still skipping uses up one skip and ends the search, so an older rule for the
            // same path is not consulted. With skip 2 and times 1, two requests pass through, the
            // third gets the override, and the rule is then gone.
            if (it->skip > 0) {
                --it->skip;
                return false;
            }
            // The copy is needed because the erase below invalidates the iterator before the
            // response is sent. A negative remaining count is not decremented, so such a rule
            // stays until it is cleared.
            const Override chosen = *it;
            if (it->remaining > 0 && --it->remaining == 0) {
                m_overrides.erase(it);
            }
            responder.send(chosen.status, chosen.body, chosen.contentType);
            return true;
        }
    }
    return false;
}

// Decides whether a handshake becomes a WebSocket. Returning true means the socket has been handed
// to m_ws; false leaves it with the HTTP side.
bool Controller::upgrade(const HttpRequest& request, QTcpSocket* socket) {
    const auto path = request.segments();
    if (path.size() != 1 || (path[0] != "traffic" && path[0] != "logs") || !authorised(request)) {
        return false;
    }
    // This loop looks for a match without touching the skip and remaining counts; those are
    // consumed in applyOverride, so a refused handshake is not counted twice.
    for (const auto& o : m_overrides) {
        if ((o.method == "*" || o.method == text(request.method)) && o.path == text(request.path)) {
            return false; // answered as a plain request, which fails the handshake
        }
    }
    if (path[0] == "logs") {
        const std::string level = request.queryItem("level");
        // An unknown level is turned away here, before the handshake, because onWebSocket stores
        // the rank without checking it again.
        if (!level.empty() && CoreRuntime::levelRank(QString::fromStdString(level)) < 0) {
            return false;
        }
    }
    // Recorded only once the handshake is accepted, since a request that goes through handle is
    // recorded there.
    remember(request);
    m_ws.handleConnection(socket);
    return true;
}

// Drains the whole queue, because one signal may stand for several waiting connections. The path
// was already limited to traffic or logs by upgrade, so anything other than /traffic is a log
// subscriber.
void Controller::onWebSocket() {
    while (m_ws.hasPendingConnections()) {
        QWebSocket* socket = m_ws.nextPendingConnection();
        socket->setParent(this);
        // Deleting the socket on disconnect is what clears the QPointers in the lists; the null
        // entries are swept out later, before a broadcast.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        const QUrl url = socket->requestUrl();
        if (url.path() == QLatin1String("/traffic")) {
            m_trafficSockets.emplace_back(socket);
        } else {
            const QString level = QUrlQuery(url).queryItemValue(QStringLiteral("level"));
            // Without a level the subscriber gets rank 1, which is info.
            m_logSockets.push_back({socket, level.isEmpty() ? 1 : CoreRuntime::levelRank(level)});
        }
    }
}

// Runs on each traffic tick. The scripted per-frame amounts are added before the totals are read,
// so they count in the frame being built.
void Controller::sendTrafficFrame() {
    auto& runtime = m_app.runtime();
    if (m_frameUp > 0 || m_frameDown > 0) {
        runtime.addTraffic(m_frameUp, m_frameDown);
    }
    const int interval = std::max(1, m_trafficTimer.interval());
    // Scales the growth since the last tick to a rate per second, using the timer's nominal
    // interval rather than measured time. With a 500 ms interval, a total that grew by 100 is
    // reported as 200.
    const std::int64_t up = (runtime.upTotal() - m_lastUp) * 1000 / interval;
    const std::int64_t down = (runtime.downTotal() - m_lastDown) * 1000 / interval;
    // Updated even when nobody is listening; otherwise the first frame after a client connects
    // would report all the growth since the last listener as one burst.
    m_lastUp = runtime.upTotal();
    m_lastDown = runtime.downTotal();
    std::erase_if(m_trafficSockets, [](const QPointer<QWebSocket>& s) { return s.isNull(); });
    if (m_trafficSockets.empty()) {
        return;
    }
    const Json frame = {{"up", up}, {"down", down}, {"upTotal", runtime.upTotal()}, {"downTotal", runtime.downTotal()}};
    broadcastRaw(m_trafficSockets, QString::fromStdString(frame.dump()));
}

void Controller::broadcastLog(const QString& type, const QString& payload) {
    std::erase_if(m_logSockets, [](const LogSocket& s) { return s.socket.isNull(); });
    const int known = CoreRuntime::levelRank(type);
    const int rank = known < 0 ? 1 : known; // a type of no known level passes as info
    const QString frame = QString::fromStdString(Json{{"type", type.toStdString()}, {"payload", payload.toStdString()}}.dump());
    for (const auto& entry : m_logSockets) {
        // A subscriber receives lines at or above its own rank: a rank 1 line reaches levels 0 and
        // 1 but not 2. A subscriber level of 4 or more receives nothing, whatever the line's rank.
        if (entry.socket && rank >= entry.level && entry.level < 4) {
            entry.socket->sendTextMessage(frame);
        }
    }
}

// Takes the list by value, so a change to the member list while frames are being sent cannot
// invalidate this loop. The text is sent as given, with no level filter.
void Controller::broadcastRaw(std::vector<QPointer<QWebSocket>> sockets, const QString& frame) {
    for (const auto& socket : sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->sendTextMessage(frame);
        }
    }
}

// The order of steps matters. Recording comes before the secret check, so rejected requests show
// up in the history too, and an override wins before takeSlow is asked, so an overridden request
// does not use up a scripted delay. Control requests skip recording, overrides and delays, but
// still need the secret.
void Controller::handle(const HttpRequest& request, std::shared_ptr<HttpResponder> responder) {
    const auto path = request.segments();
    const bool control = !path.empty() && path[0] == "standin";
    if (!control) {
        remember(request);
    }
    if (request.isWebSocketUpgrade()) {
        responder->closeAfterSending(); // a refused handshake ends its connection
    }
    if (!authorised(request)) {
        responder->sendJson(401, message("Unauthorized"));
        return;
    }
    if (!control && applyOverride(request, *responder)) {
        return;
    }
    if (const int ms = control ? 0 : takeSlow(request); ms > 0) {
        // The lambda copies the request and shares the responder so that both outlive this call,
        // and using this as context cancels the timer if the controller is destroyed. Dispatch
        // happens after the wait, so the answer reflects the state at that moment.
        QTimer::singleShot(ms, this, [this, request, responder] { dispatch(request, responder); });
        return;
    }
    dispatch(request, responder);
}

// Returns the delay in milliseconds for this request, or 0 for none. Matching, skipping and
// counting work as in applyOverride.
int Controller::takeSlow(const HttpRequest& request) {
    for (auto it = m_slow.begin(); it != m_slow.end(); ++it) {
        if ((it->method == "*" || it->method == text(request.method)) && it->path == text(request.path)) {
            if (it->skip > 0) {
                --it->skip;
                return 0;
            }
            // Read before the erase below, which would leave the iterator invalid.
            const int ms = it->ms;
            if (it->remaining > 0 && --it->remaining == 0) {
                m_slow.erase(it);
            }
            return ms;
        }
    }
    return 0;
}

void Controller::dispatch(const HttpRequest& request, const std::shared_ptr<HttpResponder>& responder) {
    const auto path = request.segments();
    const bool control = !path.empty() && path[0] == "standin";
    // Gives the handlers one place for bad input: a wrongly typed field or malformed body raises a
    // Json::exception, and an unusable configuration raises a ConfigError. Work that a handler
    // defers to a timer runs outside this block.
    try {
        if (control) {
            handleControl(request, path, responder);
        } else {
            handleRest(request, path, responder);
        }
    } catch (const Json::exception& e) {
        responder->sendJson(400, message(std::string("Body invalid: ") + e.what()));
    } catch (const ConfigError& e) {
        responder->sendJson(400, message(e.what()));
    }
}

void Controller::handleRest(const HttpRequest& request, const std::vector<std::string>& path,
                            const std::shared_ptr<HttpResponder>& responder) {
    auto& runtime = m_app.runtime();
    const QByteArray& method = request.method;
    auto notAllowed = [&] { responder->sendJson(405, message("Method not allowed")); };
    auto notFound = [&] { responder->sendJson(404, message("Resource not found")); };
    if (path.empty()) {
        responder->sendJson(200, Json{{"hello", "mihomo"}}.dump());
        return;
    }
    const std::string& area = path[0];

    if (area == "version" && path.size() == 1) {
        if (method != "GET") {
            return notAllowed();
        }
        responder->sendJson(200, Json{{"version", m_app.profile().version}}.dump());
        return;
    }

    if (area == "configs" && path.size() == 1) {
        if (method == "GET") {
            responder->sendJson(200, runtime.configsJson(m_app.mixed().port()).dump());
        } else if (method == "PATCH") {
            // Both fields are validated before either is applied, so a valid mode sent with a
            // malformed tun changes nothing. Fields other than mode and tun are ignored.
            const Json body = parseBody(request.body);
            if (!body.is_object()) {
                return responder->sendJson(400, message("Body invalid"));
            }
            std::string mode;
            // The body is const, and operator[] on a const Json object has undefined behaviour for
            // a missing key, so contains has to come first. The same holds for the other lookups
            // below.
            if (body.contains("mode")) {
                if (!body["mode"].is_string()) {
                    return responder->sendJson(400, message("Body invalid"));
                }
                mode = body["mode"].get<std::string>();
                // Lower-casing first makes the check case-insensitive: "Global" is accepted and
                // stored as "global".
                std::transform(mode.begin(), mode.end(), mode.begin(), ::tolower);
                if (mode != "rule" && mode != "global" && mode != "direct") {
                    return responder->sendJson(400, message("Body invalid: unknown mode"));
                }
            }
            // Left empty when the request does not mention tun.enable, which keeps "not given"
            // apart from "switch off".
            std::optional<bool> tun;
            if (body.contains("tun")) {
                if (!body["tun"].is_object() || (body["tun"].contains("enable") && !body["tun"]["enable"].is_boolean())) {
                    return responder->sendJson(400, message("Body invalid"));
                }
                if (body["tun"].contains("enable")) {
                    tun = body["tun"]["enable"].get<bool>();
                }
            }
            if (!mode.empty()) {
                runtime.setMode(mode);
                runtime.log("info", QStringLiteral("mode set to %1").arg(QString::fromStdString(mode)));
            }
            if (tun) {
                runtime.setTunEnabled(*tun);
                runtime.log("info", *tun ? QStringLiteral("TUN enabled") : QStringLiteral("TUN disabled"));
            }
            responder->send(204, {});
        } else if (method == "PUT") {
            const Json body = parseBody(request.body);
            if (!body.is_object() || !body.contains("payload") || !body["payload"].is_string()) {
                return responder->sendJson(400, message("Body invalid: a \"payload\" text is required"));
            }
            Json document;
            // Caught locally, and as std::exception, because dispatch handles only Json and
            // configuration errors; other parser exceptions would escape it.
            try {
                document = parseYamlOrJson(body["payload"].get<std::string>());
            } catch (const std::exception& e) {
                return responder->sendJson(400, message(std::string("payload is not a configuration: ") + e.what()));
            }
            m_app.load(document); // ConfigError answers 400 above
            // Reached only if load did not throw, so a rejected configuration leaves no reload
            // message in the log.
            runtime.log("info", QStringLiteral("Configuration reloaded"));
            responder->send(204, {});
        } else {
            notAllowed();
        }
        return;
    }

    if (area == "proxies") {
        if (path.size() == 1) {
            return method == "GET" ? responder->sendJson(200, runtime.proxiesJson().dump()) : notAllowed();
        }
        if (path.size() == 2) {
            if (method != "PUT") {
                return notAllowed();
            }
            const Json body = parseBody(request.body);
            if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
                return responder->sendJson(400, message("Body invalid"));
            }
            // The runtime decides the outcome; a status other than 204 is passed on to the client
            // together with its text.
            const auto [status, text] = runtime.select(path[1], body["name"].get<std::string>());
            if (status == 204) {
                runtime.log("info", QStringLiteral("%1 now uses %2")
                                        .arg(QString::fromStdString(path[1]),
                                             QString::fromStdString(body["name"].get<std::string>())));
                return responder->send(204, {});
            }
            return responder->sendJson(status, message(text));
        }
        if (path.size() == 3 && path[2] == "delay") {
            return method == "GET" ? proxyDelay(path[1], request, responder) : notAllowed();
        }
        return notFound();
    }

    if (area == "group" && path.size() == 3 && path[2] == "delay") {
        return method == "GET" ? groupDelay(path[1], request, responder) : notAllowed();
    }

    if (area == "providers" && path.size() == 2 && path[1] == "proxies") {
        return method == "GET" ? responder->sendJson(200, runtime.providersJson().dump()) : notAllowed();
    }

    if (area == "connections" && path.size() == 1) {
        if (method == "GET") {
            return responder->sendJson(200, runtime.connectionsJson().dump());
        }
        if (method == "DELETE") {
            // Real flows through the mixed port and scripted connections are held separately, so
            // both have to be cleared.
            m_app.mixed().closeAllFlows();
            runtime.clearScriptedConnections();
            return responder->send(204, {});
        }
        return notAllowed();
    }

    if (area == "rules" && path.size() == 1) {
        return method == "GET" ? responder->sendJson(200, runtime.rulesJson().dump()) : notAllowed();
    }

    // Reached by a plain request to a stream path, or by a handshake that upgrade declined and no
    // earlier step answered.
    if ((area == "traffic" || area == "logs") && path.size() == 1) {
        return responder->sendJson(400, message("a WebSocket upgrade is required (bad level or token?)"));
    }
    notFound();
}

void Controller::proxyDelay(const std::string& name, const HttpRequest& request,
                            const std::shared_ptr<HttpResponder>& responder) {
    auto& runtime = m_app.runtime();
    if (!runtime.knows(name)) {
        return responder->sendJson(404, message("Resource not found"));
    }
    bool ok = false;
    // toInt reports failure through ok, so a missing timeout, or one like "5s", ends in a 400, as
    // does zero or a negative number. The url has to be present, but its value is not used.
    const int timeout = QString::fromStdString(request.queryItem("timeout")).toInt(&ok);
    if (request.queryItem("url").empty() || !ok || timeout <= 0) {
        return responder->sendJson(400, message("Body invalid"));
    }
    DelayOutcome outcome = runtime.delayOf(name);
    // A wait longer than the client's timeout becomes a timeout at the limit: a wait of 3000 ms
    // with a timeout of 1000 gives 504 after 1000 ms. A wait equal to the timeout keeps its
    // outcome.
    if (outcome.waitMs > timeout) {
        outcome.kind = DelayOutcome::Kind::timeout;
        outcome.waitMs = timeout;
    }
    QPointer<Controller> self(this);
    // The outcome is fixed when the request arrives, while history is written when the answer goes
    // out. A failed test is recorded as an empty entry, so it still appears in the history.
    auto answer = [self, name, outcome, responder] {
        if (!self) {
            return;
        }
        auto& rt = self->m_app.runtime();
        switch (outcome.kind) {
        case DelayOutcome::Kind::value:
            rt.recordHistory(name, outcome.delayMs);
            responder->sendJson(200, Json{{"delay", outcome.delayMs}}.dump());
            break;
        case DelayOutcome::Kind::timeout:
            rt.recordHistory(name, std::nullopt);
            responder->sendJson(504, message("Timeout"));
            break;
        case DelayOutcome::Kind::error:
            rt.recordHistory(name, std::nullopt);
            responder->sendJson(503, message("An error occurred in the delay test"));
            break;
        }
    };
    if (outcome.waitMs > 0) {
        QTimer::singleShot(outcome.waitMs, this, answer);
    } else {
        answer();
    }
}

void Controller::groupDelay(const std::string& name, const HttpRequest& request,
                            const std::shared_ptr<HttpResponder>& responder) {
    auto& runtime = m_app.runtime();
    const GroupDef* group = runtime.config().group(name);
    if (!group) {
        return responder->sendJson(404, message("Resource not found"));
    }
    bool ok = false;
    const int timeout = QString::fromStdString(request.queryItem("timeout")).toInt(&ok);
    if (request.queryItem("url").empty() || !ok || timeout <= 0) {
        return responder->sendJson(400, message("Body invalid"));
    }
    QPointer<Controller> self(this);
    const auto script = runtime.groupScript(name);
    // A scripted failure for the group answers for all members at once, without testing them or
    // adding to their history. Any other group script only contributes its wait time below.
    if (script && script->delayMs >= 0 && script->kind != DelayOutcome::Kind::value) {
        const int status = script->kind == DelayOutcome::Kind::timeout ? 504 : 503;
        const std::string text = status == 504 ? "Timeout" : "An error occurred in the delay test";
        QTimer::singleShot(std::min(script->waitMs, timeout), this, [self, responder, status, text] {
            if (self) {
                responder->sendJson(status, message(text));
            }
        });
        return;
    }
    int wait = script ? std::min(script->waitMs, timeout) : 0;
    std::vector<std::pair<std::string, DelayOutcome>> members;
    // Members are treated as tested in parallel, so the answer waits for the slowest, capped at
    // the timeout. With waits of 80, 200 and 5000 ms and a timeout of 1000, the third times out
    // and the reply comes after 1000 ms with the other two, if those have values.
    for (const auto& member : group->members) {
        DelayOutcome outcome = runtime.delayOf(member);
        if (outcome.waitMs > timeout) {
            outcome.kind = DelayOutcome::Kind::timeout;
        }
        wait = std::max(wait, std::min(outcome.waitMs, timeout));
        members.emplace_back(member, outcome);
    }
    // The member names and outcomes are copied into the lambda because the group pointer belongs
    // to the configuration, which may be reloaded before the timer fires. A zero wait still
    // answers from the event loop rather than inside this call.
    QTimer::singleShot(wait, this, [self, responder, members] {
        if (!self) {
            return;
        }
        auto& rt = self->m_app.runtime();
        Json result = Json::object();
        for (const auto& [member, outcome] : members) {
            if (outcome.kind == DelayOutcome::Kind::value) {
                result[member] = outcome.delayMs;
                rt.recordHistory(member, outcome.delayMs);
            } else {
                rt.recordHistory(member, std::nullopt);
            }
        }
        // One successful member is enough for a 200, and failed members are simply absent from the
        // result. A group with no members also ends here.
        if (result.empty()) {
            responder->sendJson(504, message("Timeout"));
        } else {
            responder->sendJson(200, result.dump());
        }
    });
}

void Controller::handleControl(const HttpRequest& request, const std::vector<std::string>& path,
                               const std::shared_ptr<HttpResponder>& responder) {
    auto& runtime = m_app.runtime();
    const std::string what = path.size() > 1 ? path[1] : std::string();
    const QByteArray& method = request.method;
    // Parsed before the request is identified, so a malformed body yields a 400 whatever the path.
    // A body that is valid JSON but not an object makes the value() lookups below throw, with the
    // same result.
    const Json body = parseBody(request.body);
    auto done = [&] { responder->sendJson(200, Json{{"ok", true}}.dump()); };

    if (what == "state" && method == "GET") {
        Json state = {
            {"pid", static_cast<long long>(::getpid())},
            {"version", m_app.profile().version},
            {"controllerPort", port()},
            {"mixedPort", m_app.mixed().port()},
            {"dnsListening", m_app.dns().listening()},
            {"dnsAddress", m_app.dns().listening() ? m_app.dns().address().toString().toStdString() : ""},
            {"dnsPort", m_app.dns().listening() ? m_app.dns().port() : 0},
            {"mode", runtime.mode()},
            {"tun", runtime.config().tun},
            {"configLoads", m_app.configLoads()},
            {"flows", runtime.flowCount()},
            {"upTotal", runtime.upTotal()},
            {"downTotal", runtime.downTotal()},
            {"trafficSockets", std::count_if(m_trafficSockets.begin(), m_trafficSockets.end(),
                                             [](const QPointer<QWebSocket>& s) { return !s.isNull(); })},
            {"logSockets", std::count_if(m_logSockets.begin(), m_logSockets.end(),
                                         [](const LogSocket& s) { return !s.socket.isNull(); })},
        };
        return responder->sendJson(200, state.dump());
    }
    if (what == "delays" && method == "POST") {
        runtime.scriptDelays(body);
        return done();
    }
    if (what == "connections" && method == "POST") {
        runtime.scriptConnections(body.value("connections", Json::array()), body.value("replace", false));
        return done();
    }
    if (what == "traffic" && method == "POST") {
        if (body.contains("intervalMs") && body["intervalMs"].is_number()) {
            m_trafficTimer.start(std::max(10, body["intervalMs"].get<int>()));
        }
        // Added once and with no frame of its own; any growth in the totals shows in the next
        // tick's rate.
        runtime.addTraffic(body.value("addUp", 0LL), body.value("addDown", 0LL));
        // Naming either amount sets both, and the one left out becomes 0: sending just perFrameUp
        // 100 ends any earlier perFrameDown. Naming neither leaves the current amounts in place.
        if (body.contains("perFrameUp") || body.contains("perFrameDown")) {
            m_frameUp = std::max<std::int64_t>(0, body.value("perFrameUp", 0LL));
            m_frameDown = std::max<std::int64_t>(0, body.value("perFrameDown", 0LL));
        }
        std::erase_if(m_trafficSockets, [](const QPointer<QWebSocket>& s) { return s.isNull(); });
        for (const auto& frame : body.value("frames", Json::array())) {
            // A string is sent exactly as written, which allows frames that are not valid JSON;
            // other values are serialised first.
            broadcastRaw(m_trafficSockets, QString::fromStdString(frame.is_string() ? frame.get<std::string>()
                                                                                     : frame.dump()));
        }
        return done();
    }
    if (what == "streams" && path.size() == 3 && path[2] == "close" && method == "POST") {
        const bool abort = body.value("abort", false);
        auto closeAll = [abort](const QPointer<QWebSocket>& socket) {
            if (socket) {
                // close() performs the WebSocket closing handshake, while abort() drops the
                // connection at once, so a client can be shown either kind of ending. By default
                // only the traffic streams are closed.
                abort ? socket->abort() : socket->close();
            }
        };
        if (body.value("traffic", true)) {
            for (const auto& socket : m_trafficSockets) {
                closeAll(socket);
            }
        }
        if (body.value("logs", false)) {
            for (const auto& entry : m_logSockets) {
                closeAll(entry.socket);
            }
        }
        return done();
    }
    if (what == "log" && method == "POST") {
        if (body.contains("intervalMs") && body["intervalMs"].is_number()) {
            // A steady stream of lines (0 stops it), as a busy core logs at debug level.
            const int interval = body["intervalMs"].get<int>();
            m_steadyLogType = QString::fromStdString(body.value("type", std::string("debug")));
            if (interval > 0) {
                m_logTimer.start(interval);
            } else {
                m_logTimer.stop();
            }
        } else if (body.contains("raw") && body["raw"].is_string()) {
            std::vector<QPointer<QWebSocket>> sockets;
            for (const auto& entry : m_logSockets) {
                sockets.push_back(entry.socket);
            }
            broadcastRaw(sockets, QString::fromStdString(body["raw"].get<std::string>()));
        } else {
            broadcastLog(QString::fromStdString(body.value("type", std::string("info"))),
                         QString::fromStdString(body.value("payload", std::string())));
        }
        return done();
    }
    if (what == "tun" && method == "POST") {
        runtime.setTunEnabled(body.value("enable", false));
        return done();
    }
    if (what == "refuse" && method == "POST") {
        const int ms = std::max(1, body.value("ms", 1000));
        responder->closeAfterSending();
        // Taken before the reply is sent and passed to refuseFor, so that the connection carrying
        // this reply can be told apart from the others. The refusal starts after the reply has
        // been issued.
        HttpConnection* keep = responder->connection();
        done();
        m_http.refuseFor(ms, keep);
        return;
    }
    if (what == "exit" && method == "POST") {
        const int code = body.value("code", 0);
        // The minimum of 50 ms leaves time for the reply to go out before the process ends.
        const int afterMs = std::max(50, body.value("afterMs", 0));
        responder->closeAfterSending();
        done();
        m_app.exitSoon(code, afterMs);
        return;
    }
    if (what == "slow") {
        if (method == "DELETE") {
            m_slow.clear();
            return done();
        }
        if (method == "POST") {
            Slow slow;
            slow.method = body.value("method", std::string("GET"));
            slow.path = body.value("path", std::string());
            slow.ms = body.value("ms", 0);
            slow.skip = std::max(0, body.value("skip", 0));
            // A missing count defaults to -1, meaning no limit, and 0 is rejected below because
            // such a rule could not apply to anything.
            slow.remaining = body.value("times", -1);
            if (slow.path.empty() || slow.remaining == 0 || slow.ms <= 0) {
                return responder->sendJson(400, message("a slowed endpoint needs a path and ms (and times above 0)"));
            }
            // New rules go to the front and the search stops at the first match, so the latest
            // rule for a path takes precedence over older ones.
            m_slow.insert(m_slow.begin(), std::move(slow));
            return done();
        }
    }
    if (what == "override") {
        if (method == "DELETE") {
            m_overrides.clear();
            return done();
        }
        if (method == "POST") {
            Override o;
            o.method = body.value("method", std::string("GET"));
            o.path = body.value("path", std::string());
            o.status = body.value("status", 200);
            // One arm of the conditional is a temporary, so the result is a copy whose lifetime
            // the reference extends. A missing body becomes an empty string and thus an empty
            // response.
            const Json& answer = body.contains("body") ? body["body"] : Json("");
            // A JSON string is used as the literal response text without its quotes, while an
            // object or other value is serialised.
            o.body = QByteArray::fromStdString(answer.is_string() ? answer.get<std::string>() : answer.dump());
            o.contentType = QByteArray::fromStdString(body.value("contentType", std::string("application/json")));
            o.remaining = body.value("times", -1);
            o.skip = std::max(0, body.value("skip", 0));
            if (o.path.empty() || o.remaining == 0) {
                return responder->sendJson(400, message("an override needs a path (and times above 0)"));
            }
            // Placed at the front for the same precedence as the slow rules.
            m_overrides.insert(m_overrides.begin(), std::move(o));
            return done();
        }
    }
    if (what == "requests") {
        if (method == "GET") {
            // Listed from oldest to newest. Control requests are not recorded, so reading the
            // history does not change it.
            Json list = Json::array();
            for (const auto& entry : m_requests) {
                list.push_back(entry);
            }
            return responder->sendJson(200, Json{{"requests", list}}.dump());
        }
        if (method == "DELETE") {
            m_requests.clear();
            return done();
        }
    }
    // Also reached when the name is known but the method is not supported, so control requests
    // answer 404 where the REST side would use 405.
    responder->sendJson(404, message("unknown control request"));
}

} // namespace tarvel::standin
