// A stand-in for the proxy core: the same command line, configuration keys, REST controller
// and streams the client relies on, answering on loopback only, plus controls that let tests
// make it misbehave on purpose.
#include "core_app.h"
#include "process_events.h"
#include "start_profile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace tarvel;
using namespace tarvel::standin;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int signal) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

// Answers whether the process goes on after this signal.
bool handleSignal(int signal, const StartProfile& profile) {
    const bool ignored = signal == SIGTERM && profile.ignoreSigterm;
    recordEvent("signal", {{"signal", signalName(signal)}, {"ignored", ignored}});
    return ignored;
}

[[noreturn]] void printVersion(const StartProfile& profile) {
    if (profile.versionHang) {
        // No event loop here: the signals are read from their pipe directly.
        while (true) {
            char byte = 0;
            if (::read(g_signalPipe[0], &byte, 1) == 1 && !handleSignal(byte, profile)) {
                exitProcess(0);
            }
        }
    }
    const std::string line =
        profile.versionLine.value_or("Mihomo Meta " + profile.version + " linux amd64 with go1.22 (tarvel stand-in)");
    std::fprintf(profile.versionOnStderr ? stderr : stdout, "%s\n", line.c_str());
    exitProcess(profile.versionExitCode);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: mihomo -v | mihomo -d <home> -f <config>\n");
    exitProcess(2);
}

QString executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? QString::fromLocal8Bit(buffer, n) : QString();
}

} // namespace

int main(int argc, char** argv) {
    // Signal handling comes first: a SIGTERM that arrives while the profile or the configuration
    // is read waits in the pipe for the event loop instead of killing the process unrecorded.
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe(g_signalPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    const QString exe = executablePath();
    const QString invoked = QString::fromLocal8Bit(argv[0]).contains('/')
                                ? QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath()
                                : exe;
    const StartProfile profile = StartProfile::load(exe, invoked);
    setEventsFile(profile.eventsFile);

    Json args = Json::array();
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    recordEvent("start", {{"argv", args}, {"exe", exe.toStdString()}});

    if (argc == 2 && std::string(argv[1]) == "-v") {
        printVersion(profile);
    }
    std::string home;
    std::string file;
    if (argc != 5) {
        usage();
    }
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "-d" && home.empty()) {
            home = argv[i + 1];
        } else if (flag == "-f" && file.empty()) {
            file = argv[i + 1];
        } else {
            usage();
        }
    }
    if (home.empty() || file.empty()) {
        usage();
    }

    QCoreApplication app(argc, argv);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&profile] {
        char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) == 1 && !handleSignal(byte, profile)) {
            exitProcess(0);
        }
    });

    if (profile.exitAtOnce) {
        exitProcess(*profile.exitAtOnce);
    }

    QFile input(QString::fromStdString(file));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the configuration file %s: %s\n", file.c_str(),
                     input.errorString().toLocal8Bit().constData());
        exitProcess(1);
    }
    CoreConfig config;
    try {
        const Json document = parseYamlOrJson(input.readAll().toStdString());
        if (profile.refuseConfigs) {
            throw ConfigError(*profile.refuseConfigs);
        }
        config = parseCoreConfig(document);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "configuration file %s test failed: %s\n", file.c_str(), e.what());
        exitProcess(1);
    }

    CoreApp core(profile, std::move(config));
    core.runtime().log("info", QStringLiteral("Start initial configuration in progress"));
    std::string error;
    if (!core.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        exitProcess(1);
    }
    core.runtime().log("info", QStringLiteral("Initial configuration complete"));
    const int code = app.exec();
    exitProcess(code);
}
