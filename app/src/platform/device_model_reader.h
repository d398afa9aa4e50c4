#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvel {

/// The machine's model name, sent with subscription fetches.
class DeviceModelReader {
public:
    virtual ~DeviceModelReader() = default;
    /// The model, or none when it cannot be read. Never fails.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
};

/// This host's reader: a MacosDeviceModelReader over the system process runner.
[[nodiscard]] std::shared_ptr<DeviceModelReader> deviceModelReaderFor();

/// A model name fit for a request header: printable ASCII with single spaces, at most 64
/// characters; none for nothing left or a firmware placeholder ("To be filled by O.E.M.").
[[nodiscard]] std::optional<QString> sanitizeDeviceModel(const std::optional<QString>& model);

} // namespace tarvel
