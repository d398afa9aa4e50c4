#include "host_state.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvel::standin {

std::string toStd(const QString& s) { return s.toStdString(); }
QString fromStd(const std::string& s) { return QString::fromStdString(s); }

HostState::HostState() {
    m_dir = qEnvironmentVariable("TARVEL_MACOS_STATE");
    if (m_dir.isEmpty()) {
        m_dir = QDir::tempPath() + QStringLiteral("/tarvel-macos-host");
    }
    QDir().mkpath(m_dir);
}

QString HostState::systemRoot() const {
    const QString root = qEnvironmentVariable("TARVEL_SYSTEM_ROOT");
    return root.isEmpty() ? QString() : QDir::cleanPath(root);
}

Json HostState::read(const QString& name, const Json& fallback) const {
    QFile file(m_dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return fallback;
    }
    const QByteArray bytes = file.readAll();
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return value.is_discarded() ? fallback : value;
}

void HostState::write(const QString& name, const Json& value) const {
    QSaveFile file(m_dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    const std::string text = value.dump(2);
    file.write(text.data(), static_cast<qint64>(text.size()));
    file.commit();
}

Json HostState::network() const {
    Json network = read(QStringLiteral("network.json"), Json());
    if (network.is_object() && network.contains("services")) {
        return network;
    }
    // A laptop on Wi-Fi with a DHCP lease, a disabled bridge and an unplugged adapter.
    network = Json::object();
    network["services"] = Json::array({
        Json{{"name", "Wi-Fi"}, {"enabled", true}, {"device", "en0"}, {"manual", Json::array()},
             {"dhcp", Json::array({"192.168.1.1"})}},
        Json{{"name", "Thunderbolt Bridge"}, {"enabled", false}, {"device", "bridge0"}, {"manual", Json::array()},
             {"dhcp", nullptr}},
        Json{{"name", "USB 10/100/1000 LAN"}, {"enabled", true}, {"device", "en5"}, {"manual", Json::array()},
             {"dhcp", nullptr}},
    });
    writeNetwork(network);
    return network;
}

std::optional<ToolOutput> HostState::takeFailure(const QString& tool, const QStringList& argv) const {
    Json knobs = this->knobs();
    if (!knobs.contains("failures") || !knobs["failures"].is_array()) {
        return std::nullopt;
    }
    Json& failures = knobs["failures"];
    for (std::size_t i = 0; i < failures.size(); ++i) {
        Json& f = failures[i];
        if (f.value("tool", std::string()) != toStd(tool)) {
            continue;
        }
        const Json args = f.value("args", Json::array());
        if (args.size() > static_cast<std::size_t>(argv.size())) {
            continue;
        }
        bool match = true;
        for (std::size_t a = 0; a < args.size() && match; ++a) {
            match = args[a].is_string() && args[a].get<std::string>() == toStd(argv[static_cast<qsizetype>(a)]);
        }
        if (!match) {
            continue;
        }
        ToolOutput out{f.value("exit", 1), f.value("stdout", std::string()), f.value("stderr", std::string())};
        if (f.contains("times")) {
            const int left = f["times"].get<int>() - 1;
            if (left <= 0) {
                failures.erase(i);
            } else {
                f["times"] = left;
            }
            writeKnobs(knobs);
        }
        return out;
    }
    return std::nullopt;
}

void HostState::logCall(const QString& tool, const QStringList& argv, int exit) const {
    Json line{{"tool", toStd(tool)}, {"argv", Json::array()}, {"exit", exit}};
    for (const QString& a : argv) {
        line["argv"].push_back(toStd(a));
    }
    QFile file(m_dir + QStringLiteral("/calls.jsonl"));
    if (file.open(QIODevice::Append)) {
        file.write(QByteArray::fromStdString(line.dump() + "\n"));
    }
}

StateLock::StateLock(const HostState& state) {
    m_fd = ::open(QFile::encodeName(state.dir() + QStringLiteral("/lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                  0600);
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_EX);
    }
}

StateLock::~StateLock() {
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

Json* findService(Json& network, const std::string& name) {
    for (Json& s : network["services"]) {
        if (s.value("name", std::string()) == name) {
            return &s;
        }
    }
    return nullptr;
}

Json effectiveServers(const Json& service) {
    const Json manual = service.value("manual", Json::array());
    if (manual.is_array() && !manual.empty()) {
        return manual;
    }
    const Json dhcp = service.value("dhcp", Json());
    return dhcp.is_array() ? dhcp : Json::array();
}

} // namespace tarvel::standin
