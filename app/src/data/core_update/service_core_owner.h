#pragma once

#include "service/helper_service.h"
#include "state/ref.h"
#include "update/external_core_owner.h"

#include <memory>

namespace tarvel {

/// The core owner where the Windows helper service runs the core: installs and rollbacks go to
/// the service, and the version in use is the state graph's `coreVersionProvider`, read again
/// after every change the service makes.
class ServiceCoreOwner final : public ExternalCoreOwner {
public:
    ServiceCoreOwner(state::Ref ref, std::shared_ptr<HelperService> helper);

    QCoro::Task<std::optional<QString>> installedVersion() override;
    /// The helper's failure (an `EngineException`) reaches the updater.
    QCoro::Task<void> install(QString version) override;
    QCoro::Task<void> rollback() override;
    /// The core path of the helper's status; none when it is empty or the status cannot be had.
    QCoro::Task<std::optional<QString>> binaryPath() override;

private:
    state::Ref m_ref;
    std::shared_ptr<HelperService> m_helper;
};

} // namespace tarvel
