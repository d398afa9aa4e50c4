#pragma once

#include "base/clock.h"
#include "base/yaml_json.h"
#include "mihomo/mihomo_process_controller.h"
#include "update/core_health_checker.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvel {

/// Runs a core briefly as a child process on a minimal configuration, in a private temporary
/// folder, on a free loopback port with a fresh secret, and waits for its controller to answer
/// "/version". Nothing of a check outlives it: the child is stopped and the folder deleted.
class MihomoHealthChecker final : public CoreHealthChecker {
public:
    struct Options {
        /// The folder under which each check makes its own; the system's temporary folder by default.
        std::function<QString()> tempBase;
        /// How long the controller has to answer once polling began.
        std::chrono::milliseconds pollWindow = std::chrono::seconds(8);
        /// The pause after each unanswered request.
        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(200);
        /// How the child is stopped afterwards.
        MihomoProcessController::Waits stopWaits;
        std::shared_ptr<Clock> clock = Clock::system();
    };

    MihomoHealthChecker();
    explicit MihomoHealthChecker(Options options);

    QCoro::Task<bool> isHealthy(QString executablePath) override;

    /// The "health.json" document for a controller port and secret.
    [[nodiscard]] static Json healthConfig(int port, const QString& secret);

    static constexpr const char* kFolderPrefix = "mihomo_health_";
    static constexpr const char* kConfigName = "health.json";

private:
    Options m_options;
};

} // namespace tarvel
