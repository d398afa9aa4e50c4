#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// An engine whose core the helper service runs and replaces, so that the core store's copies are
/// not what runs.
class HelperServiceCore {
  public:
    virtual ~HelperServiceCore() = default;

    /// The path of the core the helper service runs; none when it reports none or cannot be asked.
    virtual QCoro::Task<std::optional<QString>> runningCorePath() = 0;
};

} // namespace tarvel
