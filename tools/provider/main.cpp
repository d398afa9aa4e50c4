// The stand-in subscription provider: `provider [--port N]` serves the sample subscriptions on
// 127.0.0.1 (a free port without --port) and prints their addresses, the first line being
// "Stand-in provider on http://127.0.0.1:<port>". SIGTERM or SIGINT ends it.
#include "provider_server.h"
#include "samples.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    (void)::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quint16 port = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        bool ok = false;
        if (args[i] == u"--port" && i + 1 < args.size()) {
            port = args[++i].toUShort(&ok);
        }
        if (!ok) {
            QTextStream(stderr) << "usage: provider [--port N]\n";
            return 2;
        }
    }

    // Signals end the loop, so the socket closes before the process goes.
    if (::pipe(g_signalPipe) != 0) {
        return 1;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    tarvel::provider::ProviderServer server;
    if (!server.listen(port)) {
        QTextStream(stderr) << "provider: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    QTextStream out(stdout);
    out << "Stand-in provider on " << server.base() << '\n';
    for (const auto& sample : tarvel::provider::samples()) {
        out << "  " << server.base() << sample.path << "  (" << sample.description << ")\n";
    }
    out.flush();
    return QCoreApplication::exec();
}
