#pragma once

#include "host_state.h"

#include <QByteArray>

namespace tarvel::standin {

/// Reads an XML or binary ("bplist00") property list into JSON (dict to object, array to array,
/// data to base64 text, dates to text). None with `error` set when it cannot be read.
std::optional<Json> parsePlist(const QByteArray& bytes, QString* error);

} // namespace tarvel::standin
