// A stand-in App for the host's tests. Its entry reports what it sees (the registered plug-ins,
// the window's frame) as JSON lines on standard output, then follows commands read as JSON lines
// from standard input: plug-in calls and events, window operations, and a recording URL handler.
// With TARVEL_STUB_FORWARD naming the real App, it hands the registry to the real App's entry
// and stays to answer the test's questions about the window.

#include "platform/host_registry.h"

#include <QBuffer>
#include <QCursor>
#include <QDesktopServices>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QObject>
#include <QPixmap>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

using tarvel::host::ChannelReply;
using tarvel::host::HostRegistry;

void send(const QJsonObject& message) {
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QJsonArray rectArray(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

class UrlRecorder final : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void open(const QUrl& url) { send({{"type", "opened"}, {"url", url.toString()}}); }
};

class StubApp final : public QObject {
public:
    StubApp(HostRegistry* registry, QObject* parent) : QObject(parent), m_registry(registry) {
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput() {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_stdin->setEnabled(false);
            return;
        }
        m_input.append(chunk, static_cast<qsizetype>(n));
        qsizetype end = 0;
        while ((end = m_input.indexOf('\n')) >= 0) {
            const QJsonObject command = QJsonDocument::fromJson(m_input.left(end)).object();
            m_input.remove(0, end + 1);
            handle(command);
        }
    }

    void invoke(int id, const QString& channelName, const QString& method, const QVariant& argument) {
        auto channel = m_registry->channel(channelName);
        if (!channel) {
            send({{"type", "reply"}, {"id", id}, {"ok", false}, {"error", "missingPlugin"}});
            return;
        }
        channel->invoke(method, argument, [id](ChannelReply reply) {
            send({{"type", "reply"},
                  {"id", id},
                  {"ok", reply.ok()},
                  {"value", QJsonValue::fromVariant(reply.value)},
                  {"error", reply.errorCode}});
        });
    }

    void handle(const QJsonObject& command) {
        const QString cmd = command.value("cmd").toString();
        QQuickWindow* window = m_registry->window();
        if (cmd == "ping") {
            send({{"type", "pong"}});
        } else if (cmd == "invoke") {
            invoke(command.value("id").toInt(), command.value("channel").toString(), command.value("method").toString(),
                   command.value("arg").toVariant());
        } else if (cmd == "listen") {
            const QString name = command.value("channel").toString();
            if (auto channel = m_registry->channel(name)) {
                channel->setEventHandler([name](const QString& event, const QVariant& argument) {
                    send({{"type", "event"}, {"channel", name}, {"event", event}, {"arg", QJsonValue::fromVariant(argument)}});
                });
            }
            send({{"type", "listening"}, {"channel", name}});
        } else if (cmd == "window") {
            const QString op = command.value("op").toString();
            if (op == "close") {
                window->close();
            } else if (op == "hide") {
                window->hide();
            } else if (op == "show") {
                window->show();
            } else if (op == "showMaximized") {
                window->showMaximized();
            }
            send({{"type", "done"}, {"op", op}});
        } else if (cmd == "geometry") {
            send({{"type", "geometry"},
                  {"frame", rectArray(window->geometry())},
                  {"minimum", QJsonArray{window->minimumWidth(), window->minimumHeight()}},
                  {"visible", window->isVisible()},
                  {"title", window->title()}});
        } else if (cmd == "cursor") {
            const QCursor cursor = window->cursor();
            send({{"type", "cursor"},
                  {"shape", static_cast<int>(cursor.shape())},
                  {"hotX", cursor.hotSpot().x()},
                  {"hotY", cursor.hotSpot().y()},
                  {"width", cursor.pixmap().width()}});
        } else if (cmd == "createCursor") {
            QImage image(command.value("width").toInt(), command.value("height").toInt(), QImage::Format_ARGB32);
            image.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            invoke(command.value("id").toInt(), QString::fromLatin1(tarvel::host::kMouseCursorChannel),
                   QStringLiteral("createImageCursor"),
                   QVariantMap{{"image", png},
                               {"hotX", command.value("hotX").toInt()},
                               {"hotY", command.value("hotY").toInt()},
                               {"devicePixelRatio", command.value("devicePixelRatio").toDouble(1.0)}});
        } else if (cmd == "recordUrls") {
            QDesktopServices::setUrlHandler(command.value("scheme").toString(), &m_recorder, "open");
            send({{"type", "recording"}});
        }
    }

    HostRegistry* m_registry;
    QSocketNotifier* m_stdin = nullptr;
    QByteArray m_input;
    UrlRecorder m_recorder;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int tarvel_app_main(HostRegistry* registry) {
    QQuickWindow* window = registry->window();
    QJsonArray plugins;
    for (const QString& key : registry->pluginKeys()) {
        plugins.append(key);
    }
    send({{"type", "entry"},
          {"plugins", plugins},
          {"frame", rectArray(window->geometry())},
          {"visible", window->isVisible()},
          {"engine", registry->engine() != nullptr}});
    new StubApp(registry, window); // goes with the window
    const QString forward = qEnvironmentVariable("TARVEL_STUB_FORWARD");
    if (!forward.isEmpty()) {
        static QLibrary real(forward);
        auto entry = reinterpret_cast<tarvel::host::AppEntry>(real.resolve(tarvel::host::kAppEntrySymbol));
        const int status = entry ? entry(registry) : -1;
        send({{"type", "forwarded"}, {"status", status}});
        return status;
    }
    return 0;
}

#include "stub_app.moc"
