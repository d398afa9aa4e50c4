#pragma once

#include "bypass/bypass_rule.h"
#include "ui/routing/action_context.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tarvel {

/// A save the bypass screen hands to its paste sheet and add-as-type dialog: the rules to add in,
/// how many were new out.
using BypassSaveOperation = std::function<QCoro::Task<int>(QList<BypassRule> rules)>;

/// The context of a sheet or dialog (a popup): shown while it lives and is open. Its failures
/// are shown inside it, so it has no floating messages of its own.
class BypassPopupContext final : public ActionContext {
public:
    BypassPopupContext(QObject* popup, const AppLocalizations& localizations);

    [[nodiscard]] const AppLocalizations& localizations() const override { return m_localizations; }
    [[nodiscard]] bool stillShown() const override;
    void dismissToast() override {}
    void showErrorToast(const QString&) override {}

private:
    QPointer<QObject> m_popup;
    const AppLocalizations& m_localizations;
};

/// Sets `outcome` on the popup and closes it.
void closeBypassPopup(QObject* popup, int outcome);

} // namespace tarvel
