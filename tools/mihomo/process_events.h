#pragma once

#include "base/yaml_json.h"

#include <string>

namespace tarvel::standin {

/// The events file (one JSON object per line) that lets tests prove what the process did.
void setEventsFile(const std::string& path);
/// Appends {"event": name, "pid": ..., "time": ms, ...fields}.
void recordEvent(const std::string& name, Json fields = Json::object());
/// Records the exit and ends the process at once with `code`.
[[noreturn]] void exitProcess(int code);

} // namespace tarvel::standin
