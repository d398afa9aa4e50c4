#include "service/helper_service.h"
#include "service/other_hosts/service_vpn_engine.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace tarvel;

namespace {

// A helper service that answers status requests with a script.
class ScriptedHelperService final : public HelperService {
public:
    explicit ScriptedHelperService(std::function<HelperStatus()> status) : m_status(std::move(status)) {}
    QCoro::Task<HelperStatus> status() override { co_return m_status(); }
    QCoro::Task<bool> health() override { co_return false; }
    QCoro::Task<bool> waitForHealth() override { co_return false; }
    QCoro::Task<void> install() override { co_return; }
    QCoro::Task<void> uninstall() override { co_return; }
    QCoro::Task<QString> installCore(QString) override { co_return QString(); }
    QCoro::Task<QString> rollbackCore() override { co_return QString(); }

private:
    std::function<HelperStatus()> m_status;
};

HelperStatus withPath(std::optional<QString> path) {
    HelperStatus status;
    status.installed = status.running = status.coreRunning = true;
    status.corePath = std::move(path);
    return status;
}

} // namespace

TEST(ServiceVpnEngine, RunningCorePathIsTheReportedPathOrNone) {
    struct Row {
        const char* name;
        std::function<HelperStatus()> status;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"reported", [] { return withPath(QStringLiteral("C:\\helper\\mihomo.exe")); }, QStringLiteral("C:\\helper\\mihomo.exe")},
        {"empty path", [] { return withPath(QString()); }, std::nullopt},
        {"no path", [] { return withPath(std::nullopt); }, std::nullopt},
        {"not installed", [] { return HelperStatus::notInstalled(); }, std::nullopt},
        {"failure", []() -> HelperStatus { throw std::runtime_error("pipe broke"); }, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceVpnEngine engine(std::make_shared<ScriptedHelperService>(row.status));
        EXPECT_EQ(test::await(engine.runningCorePath()), row.expected);
    }
    ServiceVpnEngine without(nullptr);
    EXPECT_EQ(test::await(without.runningCorePath()), std::nullopt);
}
