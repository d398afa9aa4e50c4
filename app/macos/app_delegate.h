#pragma once

class QGuiApplication;

namespace tarvel::host {

/// The application delegate's base: applies the delegate's answers to the application object.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    virtual bool applicationSupportsSecureRestorableState() const { return false; }
    /// Gives the application the delegate's answers (restorable state exists in the macOS build only).
    void attach(QGuiApplication& application) const;
};

/// The host's delegate: the process ends when its last window closes. No state of its own.
class AppDelegate final : public ApplicationDelegate {
public:
    AppDelegate() = default;
    bool applicationShouldTerminateAfterLastWindowClosed() const override { return true; }
    bool applicationSupportsSecureRestorableState() const override { return true; }
};

} // namespace tarvel::host
