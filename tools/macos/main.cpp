// One executable standing in for the macOS tools that the client runs; it is installed under each
// tool's name and answers according to the name it is called by.

#include "host_state.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <map>

using namespace tarvel::standin;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    if (name == QStringLiteral("macos-tools") && !args.isEmpty()) {
        name = args.takeFirst();
    }
    static const std::map<QString, std::function<ToolOutput(const HostState&, const QStringList&)>> tools = {
        {QStringLiteral("osascript"), runOsascript},     {QStringLiteral("launchctl"), runLaunchctl},
        {QStringLiteral("chown"), runChown},             {QStringLiteral("networksetup"), runNetworksetup},
        {QStringLiteral("scutil"), runScutil},           {QStringLiteral("ipconfig"), runIpconfig},
        {QStringLiteral("sysctl"), runSysctl},           {QStringLiteral("plutil"), runPlutil},
        {QStringLiteral("id"), runId},
    };
    const auto it = tools.find(name);
    if (it == tools.end()) {
        std::fprintf(stderr, "macos-tools: unknown tool %s\n", qPrintable(name));
        return 2;
    }
    const HostState state;
    std::optional<ToolOutput> scripted;
    {
        const StateLock lock(state);
        scripted = state.takeFailure(name, args);
    }
    ToolOutput out;
    if (scripted) {
        out = *scripted;
    } else if (name == QStringLiteral("osascript")) {
        // Runs other tools, so it must not hold the state lock.
        out = it->second(state, args);
    } else {
        const StateLock lock(state);
        out = it->second(state, args);
    }
    std::fwrite(out.out.data(), 1, out.out.size(), stdout);
    std::fwrite(out.err.data(), 1, out.err.size(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    {
        const StateLock lock(state);
        state.logCall(name, args, out.exit);
    }
    return out.exit;
}
