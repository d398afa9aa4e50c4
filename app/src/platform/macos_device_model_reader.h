#pragma once

#include "base/process_runner.h"
#include "platform/device_model_reader.h"
#include "platform/macos_platform_settings.h"

#include <memory>

namespace tarvel {

/// Reads "hw.model" with "/usr/sbin/sysctl -n hw.model".
class MacosDeviceModelReader final : public DeviceModelReader {
public:
    MacosDeviceModelReader(std::shared_ptr<ProcessRunner> runner, MacosPlatformSettings settings);

    QCoro::Task<std::optional<QString>> read() override;

private:
    std::shared_ptr<ProcessRunner> m_runner;
    MacosPlatformSettings m_settings;
};

} // namespace tarvel
