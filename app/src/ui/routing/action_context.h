#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <memory>

namespace tarvel {

class AppLocalizations;

/// The screen a user action started from, as the action sees it after a wait: the texts of the
/// language in force when it started, whether the screen is still shown, and its floating
/// messages. An action reports only to a screen that is still shown.
class ActionContext {
public:
    virtual ~ActionContext() = default;

    [[nodiscard]] virtual const AppLocalizations& localizations() const = 0;
    [[nodiscard]] virtual bool stillShown() const = 0;
    /// Removes the floating message on screen, if any.
    virtual void dismissToast() = 0;
    /// A floating message of kind error.
    virtual void showErrorToast(const QString& text) = 0;
    /// The screen's item, where a dialog of the action opens; none without one.
    [[nodiscard]] virtual QQuickItem* screen() const { return nullptr; }
};

/// The context of a Qt Quick screen: shown while the item lives and stands in a window.
class ItemActionContext final : public ActionContext {
public:
    ItemActionContext(QQuickItem* screen, const AppLocalizations& localizations);

    [[nodiscard]] const AppLocalizations& localizations() const override { return m_localizations; }
    [[nodiscard]] bool stillShown() const override;
    void dismissToast() override;
    void showErrorToast(const QString& text) override;
    [[nodiscard]] QQuickItem* screen() const override { return m_screen.data(); }

private:
    QPointer<QQuickItem> m_screen;
    const AppLocalizations& m_localizations;
};

} // namespace tarvel
