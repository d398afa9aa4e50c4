/*
 * Turns a requested interface scale into a manual scale on a fixed grid, and formats a scale as a
 * percentage. The setters drop repeats and emit one shared signal, so label and mode refresh
 * together. A step starts from the manual scale, or from the one in use while automatic, and is
 * only returned: the caller has to store it.
 */
#include "ui/settings/ui_scale_step.h"

#include "ui/settings/settings_texts.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

double snapUiScale(double wanted) {
    // std::round rounds halves away from zero. The quotient is rounded to a few places first, so
    // that 1.15 / 0.05 = 22.999999… counts as the 23 it means.
    const double steps = std::round(std::round(wanted / kUiScaleStep * 1e6) / 1e6);
    // Clamping comes last, so a bound wins over the grid.
    return std::clamp(steps * kUiScaleStep, kUiScaleMin, kUiScaleMax);
}

QString uiScalePercentText(double scale) {
    // 1.005 * 100 gives 100.49999999999999; the inner rounding restores 100.5, which becomes 101.
    const double percent = std::round(std::round(scale * 100 * 1e6) / 1e6);
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

void UiScaleStep::setManual(const QVariant& manual) {
    const bool none = !manual.isValid() || manual.isNull();
    // Null and undefined both become an invalid QVariant, the only state automatic() tests for.
    const QVariant next = none ? QVariant() : QVariant(manual.toDouble());
    if (next == m_manual) {
        return;
    }
    m_manual = next;
    emit changed();
}

void UiScaleStep::setInUse(double inUse) {
    if (inUse == m_inUse) {
        return;
    }
    m_inUse = inUse;
    emit changed();
}

void UiScaleStep::setAutoLabel(const QString& label) {
    if (label == m_autoLabel) {
        return;
    }
    m_autoLabel = label;
    emit changed();
}

bool UiScaleStep::automatic() const {
    return !m_manual.isValid();
}

double UiScaleStep::current() const {
    return automatic() ? m_inUse : m_manual.toDouble();
}

QString UiScaleStep::label() const {
    const QString percent = uiScalePercentText(current());
    return automatic() ? m_autoLabel + QString::fromUtf16(kSettingsJoiner) + percent : percent;
}

double UiScaleStep::stepped(int direction) const {
    // From an automatic 1.12, a step up wants 1.17, which snaps to 1.15.
    return snapUiScale(current() + (direction < 0 ? -kUiScaleStep : kUiScaleStep));
}

} // namespace tarvel
