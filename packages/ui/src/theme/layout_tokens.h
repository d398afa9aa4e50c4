#pragma once

namespace tarvel {

/// Width limits of every dialog at a UI scale (the height is free).
struct DialogConstraints {
    double minWidth = 0;
    double maxWidth = 0;

    bool operator==(const DialogConstraints&) const = default;
};

/// 280 to 560 units, times `scale`.
[[nodiscard]] DialogConstraints dialogConstraintsFor(double scale);

/// How the shell shows its destinations.
enum class NavigationType { rail, bottomBar };

/// The rail from 600 logical units up (and for a width that is not a number), the bottom bar below.
[[nodiscard]] NavigationType navigationTypeForWidth(double width);

} // namespace tarvel
