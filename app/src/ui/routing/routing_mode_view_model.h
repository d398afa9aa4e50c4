#pragma once

#include "connection/routing_mode_apply_status.h"
#include "state/view_model.h"
#include "vpn_engine/routing_mode.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// What the routing-mode control, its feedback line and the bypass notice show, over the stored
/// mode (`rule` while it loads) and the apply status. Choosing goes through changeRoutingMode;
/// while a change is applied the control takes no input (without looking disabled).
class RoutingModeViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that shows the routing views")

    /// The stored mode's name ("rule", "global", "direct"); "rule" while it loads.
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    /// Whether the stored mode has loaded (Retry stays disabled until it has).
    Q_PROPERTY(bool modeLoaded READ modeLoaded NOTIFY changed)
    /// "idle", "applying", "failed" or "unconfirmed".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool applying READ applying NOTIFY changed)
    /// The control's accent role: "power" (rule), "error" (global), "default" (direct), each only
    /// while idle, else "muted".
    Q_PROPERTY(QString accentRole READ accentRole NOTIFY changed)

    Q_PROPERTY(QString ruleLabel READ ruleLabel NOTIFY changed)
    Q_PROPERTY(QString globalLabel READ globalLabel NOTIFY changed)
    /// The feedback line; empty while idle.
    Q_PROPERTY(QString feedbackText READ feedbackText NOTIFY changed)
    Q_PROPERTY(bool retryShown READ retryShown NOTIFY changed)
    Q_PROPERTY(QString retryLabel READ retryLabel NOTIFY changed)
    /// The bypass notice: "none", "global" (the hint and its button) or "feedback".
    Q_PROPERTY(QString noticeKind READ noticeKind NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(QString noticeActionLabel READ noticeActionLabel NOTIFY changed)

public:
    /// Its actions report to `view`, the screen that shows the routing views.
    RoutingModeViewModel(state::ProviderContainer& container, QQuickItem* view, QObject* parent = nullptr);
    ~RoutingModeViewModel() override;

    [[nodiscard]] QString mode() const;
    [[nodiscard]] bool modeLoaded() const { return m_mode.has_value(); }
    [[nodiscard]] QString status() const;
    [[nodiscard]] bool applying() const { return m_status == RoutingModeApplyStatus::applying; }
    [[nodiscard]] QString accentRole() const;
    [[nodiscard]] QString ruleLabel() const;
    [[nodiscard]] QString globalLabel() const;
    [[nodiscard]] QString feedbackText() const;
    [[nodiscard]] bool retryShown() const;
    [[nodiscard]] QString retryLabel() const;
    [[nodiscard]] QString noticeKind() const;
    [[nodiscard]] QString noticeText() const;
    [[nodiscard]] QString noticeActionLabel() const;

    /// A tap on the control's option `mode`; ignored while applying.
    Q_INVOKABLE void choose(const QString& mode);
    /// The feedback's Retry: the stored mode again (nothing before it has loaded).
    Q_INVOKABLE void retry();
    /// The notice's "Switch to Smart".
    Q_INVOKABLE void activateRules();

signals:
    void changed();

private:
    void change(RoutingMode mode);
    [[nodiscard]] const AppLocalizations& texts() const;
    [[nodiscard]] RoutingMode shownMode() const { return m_mode.value_or(RoutingMode::rule); }

    QPointer<QQuickItem> m_view;
    std::optional<RoutingMode> m_mode;
    RoutingModeApplyStatus m_status = RoutingModeApplyStatus::idle;
    const AppLocalizations* m_texts = nullptr;
};

} // namespace tarvel
