#pragma once

#include "state/view_model.h"
#include "ui/launch/welcome_actions.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvel {

class AppLocalizations;

/// The welcome screen: the address field, the continue and scan buttons, the brand's site and
/// the submit that imports the first subscription. It lives as long as its screen (a child of
/// it); every step after a wait checks that the screen is still shown.
class OnboardingViewModel final : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by LaunchContext")

    /// The address field's text.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// Shown under the field; empty when there is none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    /// The continue button's face: "busy", "continue" (an address is typed) or "paste".
    Q_PROPERTY(QString continueMode READ continueMode NOTIFY changed)
    Q_PROPERTY(bool scanShown READ scanShown NOTIFY changed)
    /// The brand names a site.
    Q_PROPERTY(bool getLinkShown READ getLinkShown NOTIFY changed)

public:
    OnboardingViewModel(state::ProviderContainer& container, WelcomeActions actions, QQuickItem* screen);
    ~OnboardingViewModel() override;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString errorText() const { return m_error; }
    [[nodiscard]] QString continueMode() const;
    [[nodiscard]] bool scanShown() const { return m_scanShown; }
    [[nodiscard]] bool getLinkShown() const { return m_site.has_value(); }
    /// A submit runs (also while the consent question is open and busy is off).
    [[nodiscard]] bool submitting() const { return m_submitting; }

    /// The continue button and Enter in the field.
    Q_INVOKABLE void submit();
    /// The scan button.
    Q_INVOKABLE void scan();
    /// "Get a link": the brand's site.
    Q_INVOKABLE void openSite();

    QCoro::Task<void> _submit();
    QCoro::Task<void> _scan();
    /// The unsupported-link dialog, its text naming the brand as it is now; completes when it closes.
    QCoro::Task<void> _showFormatHelp();

signals:
    void textChanged();
    void changed();

private:
    void setBusy(bool busy);
    void setError(const QString& text);
    [[nodiscard]] bool shown() const;
    [[nodiscard]] const AppLocalizations& texts() const;

    WelcomeActions m_actions;
    QPointer<QQuickItem> m_screen;
    const AppLocalizations* m_texts = nullptr;
    QString m_text;
    QString m_error;
    std::optional<QString> m_site;
    bool m_busy = false;
    bool m_submitting = false;
    /// A submit stored the subscription; the shell replaces the screen.
    bool m_stored = false;
    bool m_scanShown = false;
};

} // namespace tarvel
