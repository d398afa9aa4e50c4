#pragma once

#include <QString>

namespace tarvel {

/// A helper service driven through its command-line program on disk. Only such a helper is
/// installed from the application (while the program is there) and owns the cores it runs.
class HelperProgram {
public:
    virtual ~HelperProgram() = default;

    /// Where the helper's program is.
    [[nodiscard]] virtual const QString& helperPath() const = 0;
};

} // namespace tarvel
