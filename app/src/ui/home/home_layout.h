#pragma once

#include <QMetaType>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarvel {

/// What the home screen's layout depends on. Widths and heights are logical pixels of the screen
/// (the shell's body); `statsWidth` is the session statistics' width for the window, the same
/// value the shell's corner is given.
struct HomeLayoutInputs {
    double width = 0;
    double height = 0;
    double textScale = 1;
    double uiScale = 1;
    double statsWidth = 0;
    bool connected = false;
    /// Connected and the chart asked for.
    bool chartVisible = false;
    bool failure = false;
    bool hasSessionStart = false;
    /// Connected, with the subscription's name at the top and a failure present.
    bool topLabelRoom = false;
};

/// Where the home screen puts its parts for one set of inputs; QML reads it whole as the home
/// view model's `layout`.
struct HomeLayout {
    Q_GADGET
    QML_VALUE_TYPE(homeLayout)
    Q_PROPERTY(bool compact MEMBER compact)
    Q_PROPERTY(bool isShort MEMBER isShort)
    Q_PROPERTY(double heroSize MEMBER heroSize)
    Q_PROPERTY(bool overlayFits MEMBER overlayFits)
    Q_PROPERTY(bool chartInColumn MEMBER chartInColumn)
    Q_PROPERTY(bool dropSection MEMBER dropSection)
    Q_PROPERTY(bool sectionBelow MEMBER sectionBelow)
    Q_PROPERTY(bool sectionSeen MEMBER sectionSeen)
    Q_PROPERTY(double chartHeight MEMBER chartHeight)
    Q_PROPERTY(bool sectionStats MEMBER sectionStats)
    Q_PROPERTY(bool statsUnderButton MEMBER statsUnderButton)
    /// The line's maximum width; below 0 for none.
    Q_PROPERTY(double subLabelMaxWidth READ subLabelMaxWidthOrNone)
    Q_PROPERTY(bool labelAbove MEMBER labelAbove)
    Q_PROPERTY(double heroTopPadding MEMBER heroTopPadding)
    Q_PROPERTY(double heroBottomPadding MEMBER heroBottomPadding)
    Q_PROPERTY(bool heroAtBottom MEMBER heroAtBottom)

public:
    /// Narrower than 600 (a width that is not a number counts as wide).
    bool compact = false;
    /// 0.3 of the height is less than 188 × text scale.
    bool isShort = false;
    double heroSize = 168;
    /// The statistics fit beside the power button (the shell's corner shows them).
    bool overlayFits = true;
    /// The chart shows, in the hero column, because the screen is too narrow for it below.
    bool chartInColumn = false;
    /// Short with a failure: the section below the hero area is left out.
    bool dropSection = false;
    /// The traffic section stands below the hero area (its space kept even while it is hidden).
    bool sectionBelow = false;
    /// The section below the hero area is seen (connected); otherwise its place stays empty.
    bool sectionSeen = false;
    /// The chart panel's height.
    double chartHeight = 0;
    /// The section shows the statistics itself under its chart.
    bool sectionStats = false;
    /// The statistics stand under the power button's line.
    bool statsUnderButton = false;
    /// The line under the button is kept clear of the corner's statistics.
    std::optional<double> subLabelMaxWidth;
    /// The action label above the disc (the chart shows), else below.
    bool labelAbove = false;
    double heroTopPadding = 32;
    double heroBottomPadding = 24;
    /// The hero column sits at the bottom of at least the area's height less 56 (compact and
    /// not short); otherwise it starts at the top.
    bool heroAtBottom = false;

    [[nodiscard]] double subLabelMaxWidthOrNone() const { return subLabelMaxWidth.value_or(-1); }

    bool operator==(const HomeLayout&) const = default;
};

[[nodiscard]] HomeLayout homeLayout(const HomeLayoutInputs& in);

} // namespace tarvel

Q_DECLARE_METATYPE(tarvel::HomeLayout)
