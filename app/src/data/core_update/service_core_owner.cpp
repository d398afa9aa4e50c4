/*
 * Lets the updater install, roll back and query a core that the helper service runs. Each method
 * passes copies of the ref and the helper to a free coroutine, so work under way does not depend
 * on the owner object staying alive. An install or a rollback invalidates coreVersionProvider once
 * the helper has answered, and installedVersion reads that same provider.
 */
#include "data/core_update/service_core_owner.h"

#include "data/core_update/core_update_providers.h"
#include "service/other_hosts/service_vpn_engine.h"

#include <QDebug>

namespace tarvel {

ServiceCoreOwner::ServiceCoreOwner(state::Ref ref, std::shared_ptr<HelperService> helper)
    : m_ref(std::move(ref)), m_helper(std::move(helper)) {}

namespace {

QCoro::Task<std::optional<QString>> readVersion(state::Ref ref) {
    auto waiting = ref.future(coreVersionProvider);
    std::optional<QString> version = co_await waiting;
    co_return version;
}

QCoro::Task<void> installWith(state::Ref ref, std::shared_ptr<HelperService> helper, QString version) {
    auto installing = helper->installCore(version);
    const QString path = co_await installing;
    // Reached only when the helper succeeded: a failure leaves the coroutine at the co_await
    // above, and the known version stays valid.
    ref.invalidate(coreVersionProvider);
    qDebug().noquote() << QStringLiteral("[updater] the core owner installed ") + version + QStringLiteral(" at ") + path;
}

QCoro::Task<void> rollbackWith(state::Ref ref, std::shared_ptr<HelperService> helper) {
    auto rolling = helper->rollbackCore();
    const QString path = co_await rolling;
    ref.invalidate(coreVersionProvider);
    qDebug().noquote() << QStringLiteral("[updater] the core owner rolled back at ") + path;
}

QCoro::Task<std::optional<QString>> pathFrom(std::shared_ptr<HelperService> helper) {
    // The same question the helper-service engine asks for the core it runs.
    ServiceVpnEngine engine(std::move(helper));
    // The engine is a local of this coroutine, so it lives until the answer has arrived.
    auto asking = engine.runningCorePath();
    std::optional<QString> path = co_await asking;
    co_return path;
}

} // namespace

QCoro::Task<std::optional<QString>> ServiceCoreOwner::installedVersion() { return readVersion(m_ref); }

QCoro::Task<void> ServiceCoreOwner::install(QString version) { return installWith(m_ref, m_helper, std::move(version)); }

QCoro::Task<void> ServiceCoreOwner::rollback() { return rollbackWith(m_ref, m_helper); }

QCoro::Task<std::optional<QString>> ServiceCoreOwner::binaryPath() { return pathFrom(m_helper); }

} // namespace tarvel
