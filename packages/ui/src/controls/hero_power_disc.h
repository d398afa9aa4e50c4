#pragma once

#include "paint/neumorphic_disc.h"

#include <QAbstractAnimation>
#include <QColor>
#include <QEasingCurve>
#include "controls/painted_image_item.h"
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <future>
#include <optional>

namespace tarvel {

/// The power button's states, in this order (QML: Hero.Idle ...).
class Hero : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Hero holds enums only")

public:
    enum State { Idle, Connecting, Connected, Error };
    Q_ENUM(State)
    enum LabelPlacement { Above, Below };
    Q_ENUM(LabelPlacement)

    /// The level a state animates to.
    [[nodiscard]] static double targetLevel(State state);
};

using HeroState = Hero::State;
using HeroActionLabelPlacement = Hero::LabelPlacement;

/// The power button's disc and inner ring, painted by us (the software renderer draws it too). Holds
/// the level: it starts at the first state's target and moves to each new state's target on an
/// ease-in-out curve over 640 ms times the distance. Repaints only when an input or the level moves;
/// the disc's body (all but the hover ring and the level's ring) is kept between paints, so a frame
/// of the level's swing or a hover draws only the rings over a copy of it.
class HeroPowerDisc : public PaintedImageItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int heroState READ heroState WRITE setHeroState NOTIFY heroStateChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(bool animating READ animating NOTIFY levelChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY inputsChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY inputsChanged)
    Q_PROPERTY(QColor card READ card WRITE setCard NOTIFY inputsChanged)
    Q_PROPERTY(QColor raised READ raised WRITE setRaised NOTIFY inputsChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY inputsChanged)
    Q_PROPERTY(bool hovering READ hovering WRITE setHovering NOTIFY inputsChanged)
    Q_PROPERTY(double discRadius READ discRadius NOTIFY geometryMoved)
    Q_PROPERTY(bool ringVisible READ ringVisible NOTIFY levelChanged)
    Q_PROPERTY(double ringRadius READ ringRadius NOTIFY levelChanged)
    Q_PROPERTY(double ringAlpha READ ringAlpha NOTIFY levelChanged)
    Q_PROPERTY(int shadowRenders READ shadowRenders NOTIFY levelChanged)

public:
    explicit HeroPowerDisc(QQuickItem* parent = nullptr,
                           std::chrono::milliseconds fullSwing = std::chrono::milliseconds(640));
    ~HeroPowerDisc() override;

    [[nodiscard]] int heroState() const { return m_state; }
    void setHeroState(int state);
    [[nodiscard]] double level() const { return m_level; }
    [[nodiscard]] bool animating() const;

    [[nodiscard]] QColor accent() const { return m_accent; }
    void setAccent(const QColor& color);
    [[nodiscard]] QColor background() const { return m_background; }
    void setBackground(const QColor& color);
    [[nodiscard]] QColor card() const { return m_card; }
    void setCard(const QColor& color);
    [[nodiscard]] QColor raised() const { return m_raised; }
    void setRaised(const QColor& color);
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);

    /// R: 0.47 of the shorter side.
    [[nodiscard]] double discRadius() const;
    [[nodiscard]] bool ringVisible() const { return heroRingFor(m_level, discRadius()).visible; }
    [[nodiscard]] double ringRadius() const { return heroRingFor(m_level, discRadius()).radius; }
    [[nodiscard]] double ringAlpha() const { return heroRingFor(m_level, discRadius()).alpha; }
    [[nodiscard]] int shadowRenders() const { return m_shadows.renders(); }

    void paint(QPainter* painter) override;
    void classBegin() override;
    void componentComplete() override;

signals:
    void heroStateChanged();
    void levelChanged();
    void inputsChanged();
    void geometryMoved();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QImage render(QSize pixelSize, qreal pixelRatio) override;
    void prepareWhileHidden(qreal pixelRatio) override;

private:
    class LevelAnimation;
    // What the body's pixels depend on.
    struct BodyInputs {
        QSize pixels;
        double ratio;
        double width;
        double height;
        bool dark;
        NeumorphicDiscStyle style;
        bool antialiased;
        bool operator==(const BodyInputs&) const = default;
    };
    // What a worker drew: the body, and the shadow layer when it had to blur one.
    struct Drawn {
        std::optional<DiscShadowCache> shadows;
        QImage body;
    };
    // A body being drawn on a worker thread for a disc that is not shown yet.
    struct PreparedBody {
        BodyInputs inputs;
        std::shared_future<Drawn> drawn;
    };
    [[nodiscard]] static double radiusFor(double width, double height);
    [[nodiscard]] BodyInputs bodyInputs(QSize pixelSize, double pixelRatio) const;
    [[nodiscard]] static QImage paintBody(const BodyInputs& inputs, DiscShadowCache& shadows);
    void prepareBody(const BodyInputs& inputs);
    void takePrepared(const BodyInputs& inputs);
    void paintRings(QPainter& painter) const;
    void setLevel(double level);
    void applyState();
    template <typename T>
    void setInput(T& member, const T& value);

    std::chrono::milliseconds m_fullSwing;
    LevelAnimation* m_animation = nullptr;
    int m_state = Hero::Idle;
    bool m_completed = false;
    double m_level = 0;
    QColor m_accent;
    QColor m_background;
    QColor m_card;
    QColor m_raised;
    bool m_dark = true;
    bool m_hovering = false;
    DiscShadowCache m_shadows;
    QImage m_body;
    std::optional<BodyInputs> m_bodyInputs;
    std::optional<PreparedBody> m_prepared;
};

} // namespace tarvel
