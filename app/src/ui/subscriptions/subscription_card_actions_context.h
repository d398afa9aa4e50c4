#pragma once

#include "controls/app_message_area.h"
#include "state/provider_container.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_profile.h"
#include "ui/routing/action_context.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvel {

/// The subscriptions screen as an action started on it sees it after a wait: still shown or not,
/// its texts, and its floating messages of every kind.
class SubscriptionActionContext final : public ActionContext {
public:
    SubscriptionActionContext(QQuickItem* view, const AppLocalizations& localizations);

    [[nodiscard]] const AppLocalizations& localizations() const override { return m_localizations; }
    [[nodiscard]] bool stillShown() const override;
    void dismissToast() override {}
    void showErrorToast(const QString& text) override { showToast(text, AppToastKind::error); }
    /// Shown only while the view is.
    void showToast(const QString& text, AppToastKind kind);
    /// The view the action started from (null once it is gone): dialogs and pages open over it.
    [[nodiscard]] QQuickItem* view() const { return m_view.data(); }
    [[nodiscard]] QQuickItem* screen() const override { return m_view.data(); }

private:
    QPointer<QQuickItem> m_view;
    const AppLocalizations& m_localizations;
};

/// Fetches an address for storing, asking the user before plain http is fetched.
using ImportWithConsent = std::function<QCoro::Task<SubscriptionProfile>(std::shared_ptr<SubscriptionActionContext>,
                                                                         QString address)>;
/// The dialog of a refusal that names the provider's page; completes when it closes.
using ShowSubscriptionRefusal = std::function<QCoro::Task<void>(std::shared_ptr<SubscriptionActionContext>,
                                                                SubscriptionException)>;
/// Scans a QR code; none when the user closed the scanner.
using ScanSubscriptionQr = std::function<QCoro::Task<std::optional<QUrl>>(std::shared_ptr<SubscriptionActionContext>)>;
/// Opens the servers page of a subscription over `from`.
using OpenSubscriptionServers = std::function<void(QQuickItem* from, const SubscriptionProfile& profile)>;

/// What the card and header actions start but do not own; an empty member takes its default.
struct SubscriptionActionSeams {
    /// Default: `importSubscriptionWithConsent`.
    ImportWithConsent importWithConsent;
    /// Default: `showSubscriptionRefusal`.
    ShowSubscriptionRefusal showRefusal;
    /// Default: the QR scan page.
    ScanSubscriptionQr scanQr;
    /// Default: nothing opens.
    OpenSubscriptionServers openServers;
};

/// `seams` with every empty member given its default over `container`.
[[nodiscard]] SubscriptionActionSeams completedSeams(state::ProviderContainer& container, SubscriptionActionSeams seams);

} // namespace tarvel
