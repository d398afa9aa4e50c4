#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace tarvel {

/// Whether anything accepts a connection on `host`:`port` within `wait`. Where no core runs, the
/// port refuses at once; asked before a controller client is made for a check whose usual answer
/// is "nothing there", so that the HTTP stack is not loaded for it.
QCoro::Task<bool> controllerListening(QString host, int port, std::chrono::milliseconds wait);

} // namespace tarvel
