#pragma once

#include "update/core_arch.h"
#include "update/core_channel.h"
#include "update/core_release.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// The catalogue of proxy-core releases. Failures are `CoreReleaseException`.
class CoreReleaseSource {
public:
    virtual ~CoreReleaseSource() = default;

    /// The newest release of the channel with an archive for `arch`, or none.
    virtual QCoro::Task<std::optional<CoreRelease>> latest(CoreChannel channel, CoreArch arch) = 0;
    /// The recent releases of the channel that have an archive for `arch`, in catalogue order.
    virtual QCoro::Task<QList<CoreRelease>> recent(CoreChannel channel, CoreArch arch, int count) = 0;
    /// Releases the HTTP client; later calls fail as network failures.
    virtual void close() = 0;
};

} // namespace tarvel
