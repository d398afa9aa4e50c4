#include "process_events.h"

#include <QDateTime>

#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvel::standin {

namespace {
std::string& eventsPath() {
    static std::string path;
    return path;
}
} // namespace

void setEventsFile(const std::string& path) { eventsPath() = path; }

void recordEvent(const std::string& name, Json fields) {
    if (eventsPath().empty()) {
        return;
    }
    Json line = Json::object();
    line["event"] = name;
    line["pid"] = static_cast<long long>(::getpid());
    line["time"] = QDateTime::currentMSecsSinceEpoch();
    for (auto& [key, value] : fields.items()) {
        line[key] = value;
    }
    const std::string text = line.dump() + "\n";
    // One write with O_APPEND, so lines of several processes never interleave.
    const int fd = ::open(eventsPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

void exitProcess(int code) {
    recordEvent("exit", {{"code", code}});
    std::fflush(stdout);
    std::fflush(stderr);
    // Straight to the kernel: a sanitizer's exit hooks (leak scan) would take seconds and could
    // change the code, and a signalled core must be gone within a tenth of a second.
    ::syscall(SYS_exit_group, code);
    ::_exit(code);
}

} // namespace tarvel::standin
