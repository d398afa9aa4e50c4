/*
 * Counts the writes under way per path and keeps a gate per folder, so that deleting a folder can
 * wait for its writes to drain. admit passes, waits or refuses by gateOf and hands out an
 * Admission, whose destruction calls leave; hold closes the gate and waits on busyUnder; release
 * opens or stops it. Both waits are loops around NextChange, which changed wakes, so the condition
 * is checked again after each wake-up.
 */
#include "data/stores/json/data_folder_writes.h"

#include <QCoreApplication>
#include <QDir>

namespace tarvel {

namespace {

QString folderKey(const QString& folder) {
    return QDir::cleanPath(folder);
}

// The slash is added before the prefix test so that a sibling does not match: /a/data holds
// /a/data/x.json but not /a/database. The root folder already ends in a slash and gets no second
// one.
bool isUnder(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

DataFolderWrites& DataFolderWrites::instance() {
    // Never deleted, so an Admission destroyed during static destruction can still call leave.
    static DataFolderWrites* writes = new DataFolderWrites;
    return *writes;
}

DataFolderWrites::Admission& DataFolderWrites::Admission::operator=(Admission&& other) noexcept {
    if (this != &other) {
        if (!m_path.isEmpty()) {
            DataFolderWrites::instance().leave(m_path);
        }
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

DataFolderWrites::Admission::~Admission() {
    if (!m_path.isEmpty()) {
        DataFolderWrites::instance().leave(m_path);
    }
}

// A path can lie under several registered folders; stopped wins over held whatever the hash order.
DataFolderWrites::Gate DataFolderWrites::gateOf(const QString& path) const {
    Gate gate = Gate::open;
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it) {
        if (isUnder(path, it.key())) {
            if (it.value() == Gate::stopped) {
                return Gate::stopped;
            }
            gate = it.value();
        }
    }
    return gate;
}

bool DataFolderWrites::stopped(const QString& path) const {
    return gateOf(folderKey(path)) == Gate::stopped;
}

bool DataFolderWrites::busyUnder(const QString& folder) const {
    for (auto it = m_underWay.cbegin(); it != m_underWay.cend(); ++it) {
        if (it.value() > 0 && isUnder(it.key(), folder)) {
            return true;
        }
    }
    return false;
}

// The list is emptied before anyone resumes, so a waiter that suspends again is queued for the
// next change.
void DataFolderWrites::changed() {
    // Each waiter looks again from the event loop, after the change's caller has finished.
    for (std::coroutine_handle<> handle : std::exchange(m_waiting, {})) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

void DataFolderWrites::leave(const QString& path) {
    auto it = m_underWay.find(path);
    if (it != m_underWay.end() && --it.value() <= 0) {
        m_underWay.erase(it);
    }
    changed();
}

QCoro::Task<DataFolderWrites::Admission> DataFolderWrites::admit(QString path) {
    const QString key = folderKey(path);
    for (;;) {
        const Gate gate = gateOf(key);
        if (gate == Gate::stopped) {
            co_return Admission();
        }
        if (gate == Gate::open) {
            break;
        }
        co_await NextChange{this};
    }
    // There is no suspension between the gate check and this count, so a hold cannot slip in
    // between and miss the write.
    ++m_underWay[key];
    co_return Admission(key);
}

QCoro::Task<void> DataFolderWrites::hold(QString folder) {
    const QString key = folderKey(folder);
    // The gate closes before the wait below, so no new write joins the ones being drained; a
    // stopped folder stays stopped.
    if (m_folders.value(key, Gate::open) != Gate::stopped) {
        m_folders[key] = Gate::held;
    }
    while (busyUnder(key)) {
        co_await NextChange{this};
    }
}

void DataFolderWrites::release(const QString& folder, bool stopForGood) {
    const QString key = folderKey(folder);
    if (stopForGood) {
        m_folders[key] = Gate::stopped;
    } else if (m_folders.value(key, Gate::open) == Gate::held) {
        m_folders.remove(key);
    }
    changed();
}

} // namespace tarvel
