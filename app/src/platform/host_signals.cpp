#include "platform/host_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tarvel {

namespace {

int g_writeFd = -1;

extern "C" void onHostSignal(int signalNumber) {
    // Only async-signal-safe calls here.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] auto written = ::write(g_writeFd, &byte, 1);
    errno = saved;
}

bool setFlags(int fd) {
    return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC) == 0;
}

} // namespace

HostSignals& HostSignals::instance() {
    // Never destroyed: the C handler may write to the pipe until the process ends.
    static auto* instance = new HostSignals();
    return *instance;
}

HostSignals::HostSignals() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    if (!setFlags(fds[0]) || !setFlags(fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    m_readFd = fds[0];
    g_writeFd = fds[1];
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HostSignals::readPipe);
}

Stream<QString> HostSignals::watch(int signalNumber) {
    if (m_readFd < 0) {
        throw std::runtime_error("no signal pipe");
    }
    struct sigaction action {};
    action.sa_handler = onHostSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot handle ") + signalName(signalNumber).toStdString() + ": " +
                                 std::strerror(errno));
    }
    auto& controller = m_controllers[signalNumber];
    if (!controller) {
        controller = std::make_unique<StreamController<QString>>();
    }
    return controller->stream();
}

void HostSignals::readPipe() {
    unsigned char buffer[64];
    for (;;) {
        const auto n = ::read(m_readFd, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const int number = buffer[i];
            auto it = m_controllers.find(number);
            if (it != m_controllers.end() && it->second->hasListeners()) {
                it->second->add(signalName(number));
                continue;
            }
            // Nobody listens any more: act as if the signal had never been caught.
            ::signal(number, SIG_DFL);
            ::raise(number);
        }
    }
}

QString HostSignals::signalName(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

std::vector<SignalStream> hostSignals() {
    std::vector<SignalStream> streams;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        try {
            streams.push_back({HostSignals::signalName(number), HostSignals::instance().watch(number)});
        } catch (const std::exception&) {
            // Left out silently; the guard works with the streams it has.
        }
    }
    return streams;
}

} // namespace tarvel
