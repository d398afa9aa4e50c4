// sysctl -n hw.model (knob "hwModel"), plutil -extract KEY raw -o - PATH (XML and binary property
// lists) and id -u (knob "uid", else the caller's).

#include "host_state.h"
#include "plist.h"

#include <QFile>

#include <unistd.h>

namespace tarvel::standin {

ToolOutput runSysctl(const HostState& state, const QStringList& args) {
    const bool valueOnly = !args.isEmpty() && args.first() == QStringLiteral("-n");
    const QStringList names = valueOnly ? args.mid(1) : args;
    if (names.size() != 1) {
        return {1, {}, "usage: sysctl [-n] name\n"};
    }
    if (names[0] != QStringLiteral("hw.model")) {
        return {1, {}, "sysctl: unknown oid '" + toStd(names[0]) + "'\n"};
    }
    const std::string model = state.knobs().value("hwModel", std::string("MacBookPro18,3"));
    return {0, (valueOnly ? "" : "hw.model: ") + model + "\n", {}};
}

ToolOutput runPlutil(const HostState&, const QStringList& args) {
    if (args.size() != 6 || args[0] != QStringLiteral("-extract") || args[2] != QStringLiteral("raw") ||
        args[3] != QStringLiteral("-o") || args[4] != QStringLiteral("-")) {
        return {1, {}, "usage: plutil -extract keypath raw -o - file\n"};
    }
    const QString& key = args[1];
    const QString& path = args[5];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {1, {}, toStd(path) + ": file does not exist or is not readable or is not a regular file\n"};
    }
    QString error;
    const std::optional<Json> plist = parsePlist(file.readAll(), &error);
    if (!plist) {
        return {1, {}, toStd(path) + ": Property List error: " + toStd(error) + "\n"};
    }
    Json value = *plist;
    for (const QString& part : key.split(QLatin1Char('.'))) {
        if (value.is_object() && value.contains(toStd(part))) {
            value = Json(value[toStd(part)]);
        } else {
            value = Json();
            break;
        }
    }
    if (value.is_string()) {
        return {0, value.get<std::string>() + "\n", {}};
    }
    if (value.is_boolean()) {
        return {0, std::string(value.get<bool>() ? "true" : "false") + "\n", {}};
    }
    if (value.is_number()) {
        return {0, value.dump() + "\n", {}};
    }
    if (value.is_null()) {
        return {1, {}, toStd(path) + ": Could not extract value, error: No value at that key path or invalid key path: " +
                           toStd(key) + "\n"};
    }
    return {1, {}, toStd(path) + ": Could not extract value, error: Value at [" + toStd(key) +
                       "] is a dictionary or array, which cannot be extracted as raw\n"};
}

ToolOutput runId(const HostState& state, const QStringList& args) {
    if (args != QStringList{QStringLiteral("-u")}) {
        return {1, {}, "usage: id -u\n"};
    }
    const Json knobs = state.knobs();
    const std::string uid = knobs.contains("uid") && knobs["uid"].is_string() ? knobs["uid"].get<std::string>()
                                                                              : std::to_string(::getuid());
    return {0, uid + "\n", {}};
}

} // namespace tarvel::standin
