#pragma once

#include <QtGlobal>

#include <signal.h>

namespace tarvel::test {

/// Whether no process has the id any more: a child that ended but was not reaped yet still has it.
[[nodiscard]] inline bool processGone(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0; }

} // namespace tarvel::test
