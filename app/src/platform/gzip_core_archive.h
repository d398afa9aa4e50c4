#pragma once

#include <QByteArray>

#include <stdexcept>

namespace tarvel {

/// The shipped core archive could not be unpacked (not gzip, truncated, or larger than any core).
class CoreArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The executable inside a gzip stream; throws `CoreArchiveError` for anything but one complete
/// stream, or once the output passes `maxBytes`.
[[nodiscard]] QByteArray gunzipCoreArchive(const QByteArray& archive, qint64 maxBytes);

} // namespace tarvel
