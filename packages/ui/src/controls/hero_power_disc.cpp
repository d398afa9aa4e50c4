/*
 * Keeps a level from 0 to 1 that follows the state, and draws a disc with rings that depend on it.
 * Once the component is complete, setHeroState starts the animation, whose ticks return through
 * setLevel and ask for repaints. render() reuses the kept body image while its BodyInputs compare
 * equal and paints the rings on a copy. While the disc is hidden, prepareBody can have a worker
 * draw the body, and takePrepared collects it in the next render that needs a new one.
 */
#include "controls/hero_power_disc.h"

#include "paint/blur_worker.h"

#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvel {

double Hero::targetLevel(State state) {
    switch (state) {
    case Connecting:
        return 0.72;
    case Connected:
        return 1.0;
    case Error:
        return 0.35;
    // Idle shares the final return with any value outside the enum, so both give 0.
    case Idle:
        break;
    }
    return 0;
}

// Moves the level from where it is to a target; the time is the full swing times the distance,
// kept fractional (0.72 x 640 ms is 460.8 ms).
class HeroPowerDisc::LevelAnimation final : public QAbstractAnimation {
public:
    explicit LevelAnimation(HeroPowerDisc* disc) : QAbstractAnimation(disc), m_disc(disc) {
        m_curve.addCubicBezierSegment(QPointF(0.645, 0.045), QPointF(0.355, 1.0), QPointF(1, 1));
    }

    void moveTo(double from, double to, double milliseconds) {
        // start() does nothing on a running animation, so a swing under way must be stopped before
        // it can restart from time 0.
        stop();
        m_from = from;
        m_to = to;
        m_length = milliseconds;
        start();
    }

    // Rounded up because the animation counts whole milliseconds: 460.8 becomes 461, and at 461
    // the progress is capped at 1. Rounding down would end the swing just short of its target.
    [[nodiscard]] int duration() const override { return static_cast<int>(std::ceil(m_length)); }

protected:
    void updateCurrentTime(int currentTime) override {
        // A zero length, when the level is already at the target, counts as finished and avoids a
        // division by zero.
        const double t = m_length > 0 ? std::min(1.0, currentTime / m_length) : 1.0;
        m_disc->setLevel(t >= 1 ? m_to : m_from + (m_to - m_from) * m_curve.valueForProgress(t));
    }

private:
    HeroPowerDisc* m_disc;
    QEasingCurve m_curve{QEasingCurve::BezierSpline};
    double m_from = 0;
    double m_to = 0;
    double m_length = 0;
};

HeroPowerDisc::HeroPowerDisc(QQuickItem* parent, std::chrono::milliseconds fullSwing)
    : PaintedImageItem(parent), m_fullSwing(fullSwing), m_animation(new LevelAnimation(this)) {
    setAntialiasing(true);
    // The animating property notifies through levelChanged, so starts and stops must emit it even
    // when the level itself stays put.
    connect(m_animation, &QAbstractAnimation::stateChanged, this, &HeroPowerDisc::levelChanged);
}

HeroPowerDisc::~HeroPowerDisc() = default;

bool HeroPowerDisc::animating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void HeroPowerDisc::classBegin() {
    PaintedImageItem::classBegin();
}

void HeroPowerDisc::componentComplete() {
    PaintedImageItem::componentComplete();
    m_completed = true;
    // The first state shows at once.
    setLevel(Hero::targetLevel(static_cast<Hero::State>(m_state)));
}

// Values out of range are clamped: -1 becomes Idle and 7 becomes Error. Before completion the
// state is only stored, and componentComplete turns it into a level without a swing.
void HeroPowerDisc::setHeroState(int state) {
    state = std::clamp(state, static_cast<int>(Hero::Idle), static_cast<int>(Hero::Error));
    if (m_state == state) {
        return;
    }
    m_state = state;
    emit heroStateChanged();
    if (m_completed) {
        applyState();
    }
}

// Starts from the current level, so a change in mid-swing continues without a jump. Going from
// 0.72 to 1.0 takes 0.28 x 640 = 179.2 ms.
void HeroPowerDisc::applyState() {
    const double target = Hero::targetLevel(static_cast<Hero::State>(m_state));
    const double distance = std::abs(target - m_level);
    m_animation->moveTo(m_level, target, static_cast<double>(m_fullSwing.count()) * distance);
}

void HeroPowerDisc::setLevel(double level) {
    if (m_level == level) {
        return;
    }
    m_level = level;
    update();
    emit levelChanged();
}

// Shared by the colour and flag setters. No body cache is cleared here: a changed surface colour
// or dark flag shows up when render() compares BodyInputs, while accent and hovering affect only
// the rings.
template <typename T>
void HeroPowerDisc::setInput(T& member, const T& value) {
    if (member == value) {
        return;
    }
    member = value;
    update();
    emit inputsChanged();
}

void HeroPowerDisc::setAccent(const QColor& color) {
    setInput(m_accent, color);
}

void HeroPowerDisc::setBackground(const QColor& color) {
    setInput(m_background, color);
}

void HeroPowerDisc::setCard(const QColor& color) {
    setInput(m_card, color);
}

void HeroPowerDisc::setRaised(const QColor& color) {
    setInput(m_raised, color);
}

void HeroPowerDisc::setDark(bool dark) {
    setInput(m_dark, dark);
}

void HeroPowerDisc::setHovering(bool hovering) {
    setInput(m_hovering, hovering);
}

// Static, so that paintBody can work it out from copied inputs without touching the item. A 200 x
// 160 item gives 75.2.
double HeroPowerDisc::radiusFor(double width, double height) {
    return 0.47 * std::min(width, height);
}

double HeroPowerDisc::discRadius() const {
    return radiusFor(width(), height());
}

void HeroPowerDisc::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    PaintedImageItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        emit geometryMoved();
        // The ring's radius and alpha are computed from the disc radius but notify through
        // levelChanged, so a resize has to emit it too.
        emit levelChanged();
    }
}

// Anything new that changes the body's pixels must be added here, or render() would keep showing
// the old body. Accent, hovering and level are left out because only paintRings uses them.
HeroPowerDisc::BodyInputs HeroPowerDisc::bodyInputs(QSize pixelSize, double pixelRatio) const {
    const NeumorphicDiscStyle style = NeumorphicDiscStyle::fromSurfaces(
        Color::fromQColor(m_background), Color::fromQColor(m_card), Color::fromQColor(m_raised), m_dark);
    return {pixelSize, pixelRatio, width(), height(), m_dark, style, antialiasing()};
}

QImage HeroPowerDisc::paintBody(const BodyInputs& inputs, DiscShadowCache& shadows) {
    // The same start as an item's paint, so the rings drawn over a copy land on the same pixels.
    QImage image(inputs.pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is blended onto it.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(inputs.ratio);
    QPainter painter(&image);
    if (inputs.antialiased) {
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    }
    const double radius = radiusFor(inputs.width, inputs.height);
    paintNeumorphicDiscBody(painter, QPointF(inputs.width / 2, inputs.height / 2), inputs.dark, inputs.style, radius,
                            &shadows);
    painter.end();
    return image;
}

void HeroPowerDisc::prepareWhileHidden(qreal pixelRatio) {
    // A disc nobody sees yet (on a surface built behind the one shown) has its body drawn on a
    // worker: the shadows' blur alone takes longer than a frame. The paint that shows it takes it.
    if (!(discRadius() > 0)) {
        // Written as a negation so that a NaN radius is turned away as well as zero.
        return;
    }
    const BodyInputs inputs = bodyInputs(pixelSizeFor(pixelRatio), pixelRatio);
    if (m_bodyInputs != inputs) {
        prepareBody(inputs);
    }
}

// A request for the inputs already in progress is ignored. One for other inputs replaces
// m_prepared without waiting: the earlier task still runs, but its result is dropped.
void HeroPowerDisc::prepareBody(const BodyInputs& inputs) {
    if (m_prepared && m_prepared->inputs == inputs) {
        return;
    }
    // A layer already blurred for these inputs is shared with the worker, which only reads it.
    const double radius = radiusFor(inputs.width, inputs.height);
    std::optional<DiscShadowCache> held;
    if (m_shadows.holds(radius, inputs.dark, inputs.style.shadow, inputs.ratio)) {
        held = m_shadows;
    }
    // The task captures copies and never the item, so the item may change or be destroyed while it
    // runs. The shared pointer is there because a packaged_task cannot be copied, while the lambda
    // handed to the worker can be.
    auto task = std::make_shared<std::packaged_task<Drawn()>>([inputs, held] {
        Drawn drawn;
        DiscShadowCache shadows = held ? *held : DiscShadowCache();
        drawn.body = paintBody(inputs, shadows);
        if (!held) {
            drawn.shadows = std::move(shadows);
        }
        return drawn;
    });
    m_prepared = PreparedBody{inputs, task->get_future().share()};
    blurWorker().start([task] { (*task)(); });
}

// Leaves m_body alone when the prepared inputs differ, so render() has to check again afterwards.
// The prepared body is dropped in either case.
void HeroPowerDisc::takePrepared(const BodyInputs& inputs) {
    if (m_prepared && m_prepared->inputs == inputs) {
        // Waits only for what the worker has left of the same body.
        const Drawn& drawn = m_prepared->drawn.get();
        if (drawn.shadows) {
            m_shadows.adopt(*drawn.shadows);
        }
        m_body = drawn.body;
        m_bodyInputs = inputs;
    }
    // This must come last, as drawn refers into the result that m_prepared keeps alive.
    m_prepared.reset();
}

QImage HeroPowerDisc::render(QSize pixelSize, qreal pixelRatio) {
    if (!(discRadius() > 0)) {
        return PaintedImageItem::render(pixelSize, pixelRatio);
    }
    const BodyInputs inputs = bodyInputs(pixelSize, pixelRatio);
    // Three sources in order of cost: the kept body, the worker's body, and one painted here and
    // now.
    if (m_bodyInputs != inputs) {
        takePrepared(inputs);
    }
    if (m_bodyInputs != inputs) {
        m_body = paintBody(inputs, m_shadows);
        m_bodyInputs = inputs;
    }
    // Without a ring the frame shares the kept body's pixels; a painter on it copies them first.
    QImage image = m_body;
    if (!m_hovering && !heroRingFor(m_level, discRadius()).visible) {
        return image;
    }
    QPainter painter(&image);
    if (inputs.antialiased) {
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    }
    paintRings(painter);
    painter.end();
    return image;
}

// Used by both render() and paint(). The hover ring goes first, so the level's ring lies on top of
// it.
void HeroPowerDisc::paintRings(QPainter& painter) const {
    const double radius = discRadius();
    const QPointF centre(width() / 2, height() / 2);
    const Color accent = Color::fromQColor(m_accent);
    if (m_hovering) {
        paintDiscHoverRing(painter, centre, accent, m_dark, radius);
    }
    const HeroRing ring = heroRingFor(m_level, radius);
    if (ring.visible) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent.withAlpha(ring.alpha).toQColor(), ring.width));
        painter.drawEllipse(centre, ring.radius, ring.radius);
        painter.restore();
    }
}

// Draws body and rings straight onto the given painter. It neither reads nor fills m_body, but it
// does share the shadow cache with render().
void HeroPowerDisc::paint(QPainter* painter) {
    const double radius = discRadius();
    if (!(radius > 0)) {
        return;
    }
    const NeumorphicDiscStyle style = NeumorphicDiscStyle::fromSurfaces(
        Color::fromQColor(m_background), Color::fromQColor(m_card), Color::fromQColor(m_raised), m_dark);
    paintNeumorphicDiscBody(*painter, QPointF(width() / 2, height() / 2), m_dark, style, radius, &m_shadows);
    paintRings(*painter);
}

} // namespace tarvel
