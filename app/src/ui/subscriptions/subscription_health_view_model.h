#pragma once

#include "base/clock.h"
#include "controls/tone.h"
#include "state/view_model.h"
#include "subscription/subscription_profile.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// The home screen's subscription pill: what is wrong with the active subscription, and a tap
/// that leads to the remedy (the provider's page while the running session fails on this very
/// refusal, else the subscriptions destination). The time is read at each rebuild.
class SubscriptionHealthViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SubscriptionsContext")

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    /// The pill's tone: warning (ending soon) or error.
    Q_PROPERTY(tarvel::Tone::Value tone READ tone NOTIFY changed)
    /// Whether a tap opens the provider's page rather than the subscriptions.
    Q_PROPERTY(bool opensPage READ opensPage NOTIFY changed)

public:
    /// A model for `view`, which owns it; its tap opens from that view.
    explicit SubscriptionHealthViewModel(state::ProviderContainer& container, QQuickItem* view = nullptr);
    ~SubscriptionHealthViewModel() override;

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QString caption() const { return m_caption; }
    [[nodiscard]] Tone::Value tone() const { return m_tone; }
    [[nodiscard]] bool opensPage() const { return m_page.has_value(); }

    /// The pill's tap.
    Q_INVOKABLE void tap();
    /// Reads the time again (the home screen's own ticks may call it).
    Q_INVOKABLE void rebuild();

signals:
    void changed();

private:
    QPointer<QQuickItem> m_view;
    std::shared_ptr<Clock> m_clock;
    const AppLocalizations* m_texts = nullptr;
    std::optional<SubscriptionProfile> m_profile;
    bool m_sessionFlag = false;
    bool m_ready = false;

    bool m_shown = false;
    QString m_label;
    QString m_caption;
    Tone::Value m_tone = Tone::Error;
    std::optional<QString> m_page;
};

} // namespace tarvel
