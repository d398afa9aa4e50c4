#pragma once

#include "service/helper_service.h"
#include "vpn_engine/helper_service_core.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvel {

/// The engine that drives a core through the Windows helper service. Only the query that the
/// core-version reader needs is built here.
class ServiceVpnEngine : public HelperServiceCore {
public:
    explicit ServiceVpnEngine(std::shared_ptr<HelperService> helper);

    /// The path of the core the helper service runs; none when it reports none or cannot be asked.
    QCoro::Task<std::optional<QString>> runningCorePath() override;

private:
    std::shared_ptr<HelperService> m_helper;
};

} // namespace tarvel
