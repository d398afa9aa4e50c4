/*
 * Lays out a throwaway bundle, runs the host in it and talks to it in JSON lines over standard
 * input and output. Commands carry an id from one counter, and waitFor() pairs answers with them,
 * keeping lines nobody has asked for yet in a queue. The driving calls are built on request(),
 * plug-in calls on invoke(), and both end in send() followed by waitFor(). start() has to come
 * before any of them.
 */
#include "host_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>

namespace tarvel::host::test {

HostRun::HostRun(const QString& appLibrary) {
    // TARVEL_KEEP_HOST_RUN=1 keeps the folder (the data folder, the core's files and logs) to look at.
    if (qEnvironmentVariable("TARVEL_KEEP_HOST_RUN") == QLatin1String("1")) {
        m_dir.setAutoRemove(false);
        std::fprintf(stderr, "host run kept in %s\n", qPrintable(m_dir.path()));
    }
    const QString macos = m_dir.filePath("Tarvel.app/Contents/MacOS");
    QDir().mkpath(macos);
    EXPECT_TRUE(QFile::copy(QStringLiteral(TARVEL_HOST_EXE), macos + "/Tarvel"));
    QFile::setPermissions(macos + "/Tarvel", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // What the build put beside the host goes beside the copy too, as in the bundle.
    const QString dnsttClient = QFileInfo(QStringLiteral(TARVEL_HOST_EXE)).absolutePath() + "/dnstt-client.exe";
    if (QFileInfo::exists(dnsttClient)) {
        // The canonical path makes the link point at the real file even when the build itself
        // placed a link there.
        EXPECT_TRUE(QFile::link(QFileInfo(dnsttClient).canonicalFilePath(), macos + "/dnstt-client.exe"));
    }
    if (!appLibrary.isEmpty()) {
        const QString framework = m_dir.filePath("Tarvel.app/Contents/Frameworks/App.framework");
        QDir().mkpath(framework);
        EXPECT_TRUE(QFile::link(appLibrary, framework + "/App"));
    }
    for (const char* sub : {"home", "tmp", "data", "config", "cache", "runtime"}) {
        QDir().mkpath(m_dir.filePath(sub));
    }
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Ends the child before the members go, so it is no longer writing when m_dir removes the folder.
HostRun::~HostRun() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kChildTimeoutMs);
    }
}

void HostRun::start(const QProcessEnvironment& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", m_dir.filePath("home"));
    env.insert("TMPDIR", m_dir.filePath("tmp"));
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));
    env.insert("TARVEL_TRAY_RECORD", m_dir.filePath("tray.jsonl"));
    // No notification server: the plug-in answers that it has none.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // Applied last, so a caller can override the values above and even bring back the removed bus
    // address.
    for (const QString& key : extra.keys()) {
        env.insert(key, extra.value(key));
    }
    m_process.setProcessEnvironment(env);
    // A start after an earlier process of the run ended (a relaunch) reads only the new one.
    m_pending.clear();
    m_unread.clear();
    m_process.start(m_dir.filePath("Tarvel.app/Contents/MacOS/Tarvel"), {});
    ASSERT_TRUE(m_process.waitForStarted(kChildTimeoutMs)) << m_process.errorString().toStdString();
}

QJsonObject HostRun::waitFor(const std::function<bool(const QJsonObject&)>& matches, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            // A line that is not a JSON object is queued as an empty object, which the matchers by
            // type or id pass over.
            m_unread.append(QJsonDocument::fromJson(m_pending.left(end)).object());
            m_pending.remove(0, end + 1);
        }
        for (qsizetype i = 0; i < m_unread.size(); ++i) {
            if (matches(m_unread[i])) {
                // Takes the oldest match out of the queue, so the same line is not answered twice;
                // the others keep their order.
                return m_unread.takeAt(i);
            }
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || m_process.state() == QProcess::NotRunning) {
            // One last read after the deadline or the child's end: if it completes a line, the
            // loop goes round again to match it, and only then is the wait given up.
            m_pending += m_process.readAllStandardOutput();
            if (m_pending.contains('\n')) {
                continue;
            }
            ADD_FAILURE() << "no expected line from the host; stderr: " << standardError().toStdString();
            return {};
        }
        // With 90000 ms left it waits 1000 ms at most, with 250 ms left only 250, so the checks
        // above run at least about once a second.
        m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 1000)));
        m_pending += m_process.readAllStandardOutput();
    }
}

void HostRun::send(const QJsonObject& command) {
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    // QProcess only buffers a write; waiting here pushes it into the pipe without an event loop
    // running.
    m_process.waitForBytesWritten(kChildTimeoutMs);
}

QJsonObject HostRun::invoke(const QString& channel, const QString& method, const QJsonValue& argument) {
    const int id = m_nextId++;
    send({{"cmd", "invoke"}, {"id", id}, {"channel", channel}, {"method", method}, {"arg", argument}});
    return waitFor([id](const QJsonObject& o) { return o.value("type") == "reply" && o.value("id").toInt() == id; });
}

bool HostRun::answersPing() {
    send({{"cmd", "ping"}});
    return !waitForType("pong").isEmpty();
}

QJsonObject HostRun::request(QJsonObject command, int timeoutMs) {
    const int id = m_nextId++;
    command["id"] = id;
    send(command);
    // Replies to invoke() and events are left in the queue for their own readers. Ids start at 1,
    // so a line without an id, which reads as 0, cannot match.
    return waitFor(
        [id](const QJsonObject& o) {
            const QString type = o.value("type").toString();
            return type != "reply" && type != "event" && o.value("id").toInt() == id;
        },
        timeoutMs);
}

// The child does the waiting and answers when its time is up. This side allows kChildTimeoutMs
// more, so with 5000 it waits up to 95000 ms: an item that does not appear then gives false
// instead of a failed test.
bool HostRun::waitShown(const QString& name, int timeoutMs, bool visible) {
    return request({{"cmd", "wait"}, {"name", name}, {"visible", visible}, {"timeoutMs", timeoutMs}},
                   timeoutMs + kChildTimeoutMs)
        .value("ok")
        .toBool();
}

bool HostRun::waitProperty(const QString& name, const QString& property, const QJsonValue& value, int timeoutMs,
                           QJsonValue* last) {
    const QJsonObject answer =
        request({{"cmd", "wait"}, {"name", name}, {"property", property}, {"value", value}, {"timeoutMs", timeoutMs}},
                timeoutMs + kChildTimeoutMs);
    // Filled on failure as well, so a test can report what the property held; it is undefined when
    // the answer carries no value.
    if (last) {
        *last = answer.value("value");
    }
    return answer.value("ok").toBool();
}

// Geometry is x, y, width, height. In a container [0, 0, 50, 30], an item [0, 10, 50, 20] ends at
// 30 and is inside; at y 11 it ends at 31, beyond 30.5, and is not. An item or container without
// four numbers answers false.
bool HostRun::inside(const QString& name, const QString& container) {
    const QJsonArray a = find(name).value("geometry").toArray();
    const QJsonArray b = find(container).value("geometry").toArray();
    if (a.size() != 4 || b.size() != 4) {
        return false;
    }
    // Half a pixel of slack for fractional layout.
    return a[0].toDouble() >= b[0].toDouble() - 0.5 && a[1].toDouble() >= b[1].toDouble() - 0.5 &&
           a[0].toDouble() + a[2].toDouble() <= b[0].toDouble() + b[2].toDouble() + 0.5 &&
           a[1].toDouble() + a[3].toDouble() <= b[1].toDouble() + b[3].toDouble() + 0.5;
}

bool HostRun::scrollIntoView(const QString& name, const QString& list, int notches, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!inside(name, list)) {
        // Two notches down are -2 * 120 = -240. A refused scroll ends the loop at once; the time
        // is checked between rounds, so a slow request can run past it.
        if (timer.elapsed() > timeoutMs || !scroll(list, notches * 120)) {
            return false;
        }
        // The list flicks on for a moment after each notch.
        QThread::msleep(200);
    }
    return true;
}

bool HostRun::waitForExit(int timeoutMs) {
    // waitForFinished() answers false for a process that has already ended, so that case is
    // settled first.
    if (m_process.state() == QProcess::NotRunning) {
        return true;
    }
    return m_process.waitForFinished(timeoutMs);
}

QString HostRun::standardError() {
    // Reading empties the QProcess buffer, so the text is gathered here; it is kept across calls
    // and relaunches.
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

} // namespace tarvel::host::test
