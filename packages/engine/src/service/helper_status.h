#pragma once

#include <QString>

#include <optional>

namespace tarvel {

/// The helper service's answer to a status request.
struct HelperStatus {
    bool installed = false;
    bool running = false;
    bool coreRunning = false;
    bool tunUp = false;
    bool wintunPresent = false;
    std::optional<QString> coreError;
    std::optional<QString> corePath;

    bool operator==(const HelperStatus&) const = default;

    /// Every flag false and both texts none.
    static HelperStatus notInstalled() { return {}; }

    /// "HelperStatus(installed:true, running:true, core:false, tun:false, wintun:false, coreErr:null)";
    /// the core path is not part of it.
    [[nodiscard]] QString toString() const;
};

} // namespace tarvel
