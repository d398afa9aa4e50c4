#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// A party other than the core store that owns the installed core (the Windows helper service).
/// `install` and `rollback` fail with `EngineException`.
class ExternalCoreOwner {
public:
    virtual ~ExternalCoreOwner() = default;

    /// The version in use, or none when it cannot be told.
    virtual QCoro::Task<std::optional<QString>> installedVersion() = 0;
    virtual QCoro::Task<void> install(QString version) = 0;
    /// Restores the core that was in use before the last install.
    virtual QCoro::Task<void> rollback() = 0;
    /// The executable in use, or none.
    virtual QCoro::Task<std::optional<QString>> binaryPath() = 0;
};

} // namespace tarvel
