#pragma once

#include "service/tun_failure_cause.h"
#include "state/view_model.h"
#include "ui/home/home_actions.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

/// The TUN banner's "Reconnect": clears the outcome, disconnects through the controller and, when
/// there is an active subscription, connects it again with the stored mode, straight through the
/// controller (no consent, no recheck), then records it as the connected subscription. A failure
/// ends it quietly; the connection state shows the outcome.
QCoro::Task<void> reconnectFromTunBanner(state::ProviderContainer& container);

/// What `TunRecoveryBanner` shows: the last failed TUN recovery, unless there is none or it
/// recovered after all.
class TunRecoveryBannerModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen's view model")

    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    /// The core's error text; empty when it gave none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY changed)
    Q_PROPERTY(QString reconnectLabel READ reconnectLabel NOTIFY changed)
    Q_PROPERTY(QString repairLabel READ repairLabel NOTIFY changed)
    /// Also the details dialog's title.
    Q_PROPERTY(QString detailsLabel READ detailsLabel NOTIFY changed)
    Q_PROPERTY(QString dismissLabel READ dismissLabel NOTIFY changed)
    Q_PROPERTY(QString okLabel READ okLabel NOTIFY changed)

public:
    /// Its repair opens from `view`, the home screen.
    TunRecoveryBannerModel(state::ProviderContainer& container, HomeActions actions, QQuickItem* view,
                           QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return m_cause.has_value() && *m_cause != TunFailureCause::recovered; }
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString errorText() const { return shown() ? m_errorText : QString(); }
    [[nodiscard]] bool hasDetails() const { return !errorText().isEmpty(); }
    [[nodiscard]] QString reconnectLabel() const;
    [[nodiscard]] QString repairLabel() const;
    [[nodiscard]] QString detailsLabel() const;
    [[nodiscard]] QString dismissLabel() const;
    [[nodiscard]] QString okLabel() const;

    Q_INVOKABLE void reconnect();
    /// Offers the protection choice.
    Q_INVOKABLE void repair();
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    QPointer<QQuickItem> m_view;
    HomeActions m_actions;
    std::optional<TunFailureCause> m_cause;
    QString m_errorText;
};

} // namespace tarvel
