#pragma once

#include "service/helper_service.h"

namespace tarvel::test {

/// A helper service (the Windows host's) that is not installed and never becomes healthy: a connect
/// on a host with it first offers the protection sheet.
class NotInstalledHelperService final : public HelperService {
public:
    QCoro::Task<HelperStatus> status() override { co_return HelperStatus{}; }
    QCoro::Task<bool> health() override { co_return false; }
    QCoro::Task<bool> waitForHealth() override { co_return false; }
    QCoro::Task<void> install() override { co_return; }
    QCoro::Task<void> uninstall() override { co_return; }
    QCoro::Task<QString> installCore(QString) override { co_return QString(); }
    QCoro::Task<QString> rollbackCore() override { co_return QString(); }
};

} // namespace tarvel::test
