/*
 * Runs one linear value t between 0 and 1 and shapes it into the height of the box the mascot
 * rises out of. A new peek restarts t at 0 and sends it up; reaching the top starts the hold
 * timer, whose end sends it down; reaching the bottom reports the peek's seq back to the
 * controller. A tap turns the run down early. The pending flag, raised with each peek, lets it be
 * reported once, whether it ends by sinking or with this model.
 */
#include "ui/home/cat_peek_overlay_model.h"

#include "ui/home/cat_easter_egg_controller.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

namespace {

constexpr double kMaxWidth = 230;
constexpr double kWidthShare = 0.6;

} // namespace

CatPeekOverlayModel::CatPeekOverlayModel(state::ProviderContainer& container, std::shared_ptr<Clock> clock,
                                         QObject* parent)
    : state::ViewModel(container, parent), m_clock(std::move(clock)) {
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_t = v.toDouble();
        emit changed();
    });
    // A run stopped partway does not reach this, so animateTo can stop one run and start another
    // without passing for an arrival.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] { arrived(); });
    // Only new peeks: an overlay that comes back does not replay the last one.
    listen(catEasterEggProvider, [this](const std::optional<CatPeekState>&, const CatPeekState& next) {
        if (next.seq != 0 && next.seq != m_seq) {
            onPeek(next.seq, next.reveal);
        }
    });
}

CatPeekOverlayModel::~CatPeekOverlayModel() {
    // The hold's callback captures this, so the timer goes before anything else.
    m_hold.reset();
    m_animation.stop();
    // Gone mid-peek: the peek is over for the controller too, or every later fifth tap is spent.
    if (m_pending) {
        complete();
    }
}

void CatPeekOverlayModel::setOverlayWidth(qreal width) {
    if (width != m_overlayWidth) {
        m_overlayWidth = width;
        emit changed();
    }
}

void CatPeekOverlayModel::setUiScale(qreal scale) {
    if (scale != m_uiScale) {
        m_uiScale = scale;
        emit changed();
    }
}

void CatPeekOverlayModel::setMascotAspect(qreal aspect) {
    if (aspect > 0 && aspect != m_aspect) {
        m_aspect = aspect;
        emit changed();
    }
}

qreal CatPeekOverlayModel::value() const {
    // One controller value t: ease-out cubic while it rises, ease-in cubic (t cubed) while it falls.
    if (m_rising) {
        // At t = 0.5 the rise gives 1 - 0.125 = 0.875, while the fall gives 0.125.
        const double rest = 1.0 - m_t;
        return 1.0 - rest * rest * rest;
    }
    return m_t * m_t * m_t;
}

qreal CatPeekOverlayModel::mascotWidth() const {
    // At scale 1 an overlay 360 wide gives min(230, 216) = 216; from about 384 wide the 230 cap
    // holds.
    return std::min(kMaxWidth * m_uiScale, kWidthShare * m_overlayWidth);
}

qreal CatPeekOverlayModel::mascotHeight() const {
    return mascotWidth() * m_aspect;
}

qreal CatPeekOverlayModel::boxHeight() const {
    return drawn() ? value() * m_reveal * mascotHeight() : 0.0;
}

void CatPeekOverlayModel::tap() {
    if (m_t == 0.0) {
        return;
    }
    // Drops a running hold, whose end would otherwise start a second sink during this one.
    m_hold.reset();
    m_reverse = kTappedSink;
    animateTo(0.0, m_reverse);
}

void CatPeekOverlayModel::onPeek(int seq, double reveal) {
    m_seq = seq;
    m_reveal = reveal;
    m_pending = true;
    m_reverse = kSink;
    // A peek can come while an earlier one is still up: its hold and run end here, before t goes
    // back to 0.
    m_hold.reset();
    m_animation.stop();
    m_t = 0.0;
    animateTo(1.0, kRise);
}

void CatPeekOverlayModel::animateTo(double target, std::chrono::milliseconds fullRun) {
    m_animation.stop();
    // Set before changed() is emitted, because value() picks its curve by it.
    m_rising = target > m_t;
    // Like a controller run from where it stands: the time is the share of the way left.
    const double distance = std::abs(target - m_t);
    // A tap at t = 0.5 sinks in 200 × 0.5 = 100 ms.
    const int duration = static_cast<int>(std::lround(static_cast<double>(fullRun.count()) * distance));
    emit changed();
    // Already there, or so near that the time rounds to 0 ms: t jumps to the target and the
    // arrival is handled without the animation.
    if (duration <= 0) {
        m_t = target;
        emit changed();
        arrived();
        return;
    }
    m_animation.setStartValue(m_t);
    m_animation.setEndValue(target);
    m_animation.setDuration(duration);
    m_animation.start();
}

void CatPeekOverlayModel::arrived() {
    if (m_rising && m_t >= 1.0) {
        m_hold = m_clock->singleShot(kHold, [this] { animateTo(0.0, m_reverse); });
        return;
    }
    if (!m_rising && m_t <= 0.0) {
        m_hold.reset();
        complete();
    }
}

void CatPeekOverlayModel::complete() {
    if (!m_pending) {
        return;
    }
    // Cleared before the call out, so the same peek cannot be reported twice.
    m_pending = false;
    if (container().disposed()) {
        return;
    }
    try {
        container().notifier(catEasterEggProvider)->onPeekComplete(m_seq);
    } catch (const state::ProviderDisposedError&) {
        // The application is closing.
    }
}

} // namespace tarvel
