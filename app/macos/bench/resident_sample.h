#pragma once

// One sample of a child that prints "frame <ns>" (the start-up clock) at its first frame and
// "rss <kB>" 2 s later (the start-up child, the bare window): the time from just before the spawn
// to that frame and the resident memory then. Shared by the start-up and soak benchmarks, and by
// the children for the figure they print.

#include "resident_kilobytes.h"
#include "startup_clock.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace tarvel::bench {

struct ResidentSample {
    double firstFrameMs = 0;
    double residentMb = 0;
};

inline bool sampleChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                        ResidentSample& sample, QString& error) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long spawned = startupMonotonicNanos();
    child.start(program, arguments);
    long long frame = -1;
    long rss = -1;
    QByteArray out;
    while (child.waitForReadyRead(30000) || child.bytesAvailable() > 0) {
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("frame ")) {
                frame = line.mid(6).toLongLong();
            } else if (line.startsWith("rss ")) {
                rss = line.mid(4).toLong();
            }
        }
        if (rss >= 0) {
            break;
        }
    }
    child.waitForFinished(30000);
    if (frame < 0 || rss < 0) {
        child.kill();
        child.waitForFinished(5000);
        error = QStringLiteral("%1 showed no frame (output: %2)").arg(program, QString::fromUtf8(out));
        return false;
    }
    sample.firstFrameMs = static_cast<double>(frame - spawned) / 1e6;
    sample.residentMb = static_cast<double>(rss) / 1024.0;
    return true;
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace tarvel::bench
