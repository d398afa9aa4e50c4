#pragma once

#include "base/clock.h"
#include "state/view_model.h"

#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

namespace tarvel {

/// The mascot's rise and sink over the home screen for each new peek of catEasterEggProvider:
/// up in 520 ms (ease-out cubic), held 2200 ms or until tapped, down in 480 ms (ease-in cubic; 200
/// ms after a tap), then the peek is reported complete. Going away mid-peek completes it too, so
/// the next five taps are not spent.
class CatPeekOverlayModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen")
    /// The overlay's width, set by the view.
    Q_PROPERTY(qreal overlayWidth READ overlayWidth WRITE setOverlayWidth NOTIFY changed)
    /// The user-interface scale, set by the view.
    Q_PROPERTY(qreal uiScale READ uiScale WRITE setUiScale NOTIFY changed)
    /// The shaped animation value.
    Q_PROPERTY(qreal value READ value NOTIFY changed)
    /// Whether anything is drawn (the value above 0.001).
    Q_PROPERTY(bool drawn READ drawn NOTIFY changed)
    /// The shipped mascot drawing's height over its width, set by the view from the drawing.
    Q_PROPERTY(qreal mascotAspect READ mascotAspect WRITE setMascotAspect NOTIFY changed)
    Q_PROPERTY(qreal mascotWidth READ mascotWidth NOTIFY changed)
    /// The mascot's full height: its width times the drawing's aspect.
    Q_PROPERTY(qreal mascotHeight READ mascotHeight NOTIFY changed)
    /// The height of the box the mascot rises out of.
    Q_PROPERTY(qreal boxHeight READ boxHeight NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kRise{520};
    static constexpr std::chrono::milliseconds kSink{480};
    static constexpr std::chrono::milliseconds kTappedSink{200};
    static constexpr Duration kHold = std::chrono::milliseconds(2200);

    CatPeekOverlayModel(state::ProviderContainer& container, std::shared_ptr<Clock> clock = Clock::system(),
                        QObject* parent = nullptr);
    ~CatPeekOverlayModel() override;

    [[nodiscard]] qreal overlayWidth() const { return m_overlayWidth; }
    void setOverlayWidth(qreal width);
    [[nodiscard]] qreal uiScale() const { return m_uiScale; }
    void setUiScale(qreal scale);
    [[nodiscard]] qreal mascotAspect() const { return m_aspect; }
    /// Not above 0: ignored.
    void setMascotAspect(qreal aspect);

    [[nodiscard]] qreal value() const;
    [[nodiscard]] bool drawn() const { return value() > 0.001; }
    [[nodiscard]] qreal mascotWidth() const;
    [[nodiscard]] qreal mascotHeight() const;
    [[nodiscard]] qreal boxHeight() const;

    /// A tap on the mascot: it sinks at once, in 200 ms.
    Q_INVOKABLE void tap();

signals:
    void changed();

private:
    void onPeek(int seq, double reveal);
    void animateTo(double target, std::chrono::milliseconds fullRun);
    void arrived();
    void complete();

    std::shared_ptr<Clock> m_clock;
    QVariantAnimation m_animation;
    std::unique_ptr<TimerHandle> m_hold;
    std::chrono::milliseconds m_reverse = kSink;
    double m_t = 0.0;
    bool m_rising = true;
    int m_seq = 0;
    double m_reveal = 0.0;
    bool m_pending = false;
    qreal m_overlayWidth = 0;
    qreal m_uiScale = 1;
    // The design's drawing, until the view tells the shipped one's.
    qreal m_aspect = 569.0 / 452.0;
};

} // namespace tarvel
