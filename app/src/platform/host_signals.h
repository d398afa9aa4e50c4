#pragma once

#include "base/stream.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace tarvel {

/// One host signal as a stream of events, each carrying the signal's name ("SIGTERM").
struct SignalStream {
    QString name;
    Stream<QString> events;
};

/// Delivers process signals on the event loop. The C handler only writes the signal's number
/// to a pipe; the loop reads it and publishes the event. A signal that arrives while nobody
/// listens gets the host's default action, so a process whose guard is gone still dies of it.
class HostSignals : public QObject {
    Q_OBJECT
public:
    /// The process-wide instance (created on first use, on the thread of the event loop).
    static HostSignals& instance();

    /// The stream of one signal; the handler is installed on the first call. Throws
    /// std::runtime_error when the host cannot deliver the signal.
    [[nodiscard]] Stream<QString> watch(int signalNumber);

    /// "SIGTERM", "SIGINT", "SIGHUP", or "signal " and the number.
    [[nodiscard]] static QString signalName(int signalNumber);

private:
    HostSignals();
    void readPipe();

    int m_readFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::map<int, std::unique_ptr<StreamController<QString>>> m_controllers;
};

/// SIGTERM, SIGINT and SIGHUP in this order; a signal the host refuses is left out.
[[nodiscard]] std::vector<SignalStream> hostSignals();

} // namespace tarvel
