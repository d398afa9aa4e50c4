#pragma once

namespace tarvel {

/// Borne by an engine whose core captures traffic through the system proxy (the child-process
/// core of the Windows build) rather than a tunnel. No engine of the macOS build bears it; the
/// home screen's system-proxy pill looks for it (dynamic_cast) before it says anything.
class SystemProxyCaptureTag {
public:
    virtual ~SystemProxyCaptureTag() = default;
};

} // namespace tarvel
