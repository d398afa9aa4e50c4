#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// What the Windows helper service answers to a status request.
struct HelperStatus {
    bool installed = false;
    bool running = false;
    /// The service's core is running.
    bool coreRunning = false;
    /// The TUN adapter is up.
    bool tunUp = false;
    /// The TUN driver is present.
    bool wintunPresent = false;
    /// The core's last error.
    std::optional<QString> coreError;
    /// The core executable the service runs.
    std::optional<QString> corePath;

    bool operator==(const HelperStatus&) const = default;

    /// Every flag false and both texts none.
    [[nodiscard]] static HelperStatus notInstalled() { return {}; }

    /// "HelperStatus(installed:true, running:true, core:false, tun:false, wintun:false, coreErr:null)";
    /// the core path is left out.
    [[nodiscard]] QString toString() const;
};

} // namespace tarvel
