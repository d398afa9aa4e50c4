// Frames of the core's traffic and log WebSockets, read by the client's own streams over a real
// socket. Input: one frame, sent to both streams as a text and as a binary message.

#include "fuzz_support.h"
#include "fuzz_target.h"

#include "mihomo/mihomo_rest_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdlib>
#include <cstdio>

using namespace tarvel;

namespace {

// A frame after the fuzzed one: once its value arrives, the fuzzed frame has been read.
const QString kTrafficMark = QStringLiteral(R"({"up":7777777,"down":7777777})");
const QString kLogMark = QStringLiteral(R"({"type":"info","payload":"fuzz-mark"})");

struct Rig {
    QWebSocketServer server{QStringLiteral("core"), QWebSocketServer::NonSecureMode};
    QWebSocket* traffic = nullptr;
    QWebSocket* logs = nullptr;
    std::unique_ptr<MihomoRestClient> client;
    Stream<Traffic> trafficStream;
    Stream<CoreLogEvent> logStream;
    Subscription trafficListen;
    Subscription logListen;
    int trafficMarks = 0;
    int logMarks = 0;

    Rig() {
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "cannot listen\n");
            std::abort();
        }
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                (socket->requestUrl().path() == QStringLiteral("/traffic") ? traffic : logs) = socket;
            }
        });
        client = std::make_unique<MihomoRestClient>(QStringLiteral("127.0.0.1"), server.serverPort(),
                                                    QStringLiteral("secret"), nullptr, std::chrono::milliseconds(10));
        open();
    }

    void open() {
        traffic = nullptr;
        logs = nullptr;
        trafficStream = client->trafficStream();
        logStream = client->logStream(CoreLogLevel::debug);
        trafficListen = trafficStream.listen([this](const Traffic& value) {
            if (value.up == 7777777 && value.down == 7777777) {
                ++trafficMarks;
            }
        });
        logListen = logStream.listen([this](const CoreLogEvent& event) {
            if (event.payload == QStringLiteral("fuzz-mark")) {
                ++logMarks;
            }
        });
        spinUntil([this] { return traffic && logs; });
    }

    static void spinUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done()) {
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "the streams did not answer in time\n");
                std::abort();
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
    }
};

} // namespace

TARVEL_FUZZ_TARGET(stream_frames) {
    tarvel::fuzz::ensureApplication();
    static Rig* rig = new Rig;
    if (rig->trafficStream.isClosed() || rig->logStream.isClosed()) {
        rig->open();
    }
    const int trafficWanted = rig->trafficMarks + 1;
    const int logWanted = rig->logMarks + 1;
    for (QWebSocket* socket : {rig->traffic, rig->logs}) {
        socket->sendTextMessage(QString::fromUtf8(input));
        socket->sendBinaryMessage(input);
    }
    rig->traffic->sendTextMessage(kTrafficMark);
    rig->logs->sendTextMessage(kLogMark);
    Rig::spinUntil([&] { return rig->trafficMarks >= trafficWanted && rig->logMarks >= logWanted; });
}
