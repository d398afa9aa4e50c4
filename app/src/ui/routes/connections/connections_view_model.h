#pragma once

#include "base/clock.h"
#include "bypass/bypass_rule.h"
#include "connection_routing/destination_traffic.h"
#include "state/view_model.h"
#include "subscription/subscription_profile.h"
#include "ui/routes/connections/connection_list_model.h"
#include "ui/routes/connections/connection_rows.h"
#include "ui/routes/routes_actions.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace tarvel {

class AppLocalizations;

/// The connections page: where the traffic goes while a session is connected, else why there is
/// nothing and the one action that helps. Watching the open connections keeps their 2 s poll
/// running while the page lives, and only then.
class ConnectionsViewModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by RoutesContext")

    Q_PROPERTY(tarvel::ConnectionListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool listShown READ listShown NOTIFY changed)
    /// The empty view's icon: a code point of the icon font.
    Q_PROPERTY(int emptyGlyph READ emptyGlyph NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    /// "none", "connect", "explainOnly" or "providerPage".
    Q_PROPERTY(QString remedy READ remedy NOTIFY changed)
    /// The empty view's action; empty without one.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)

public:
    static constexpr int kDisconnectedGlyph = 61453;
    static constexpr int kConnectedGlyph = 61151;

    /// A model for `view`, which owns it; its actions report to that view.
    ConnectionsViewModel(state::ProviderContainer& container, RoutesActions actions, QQuickItem* view = nullptr);
    ~ConnectionsViewModel() override;

    [[nodiscard]] ConnectionListModel* rows() { return &m_rows; }
    [[nodiscard]] bool listShown() const { return m_connected && !m_rows.rows().isEmpty(); }
    [[nodiscard]] int emptyGlyph() const { return m_connected ? kConnectedGlyph : kDisconnectedGlyph; }
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QString remedy() const;
    [[nodiscard]] QString actionLabel() const;

    /// The empty view's action from `screen`: the connect flow, or the provider's page.
    Q_INVOKABLE void runAction();

signals:
    void changed();

private:
    void rebuild();
    [[nodiscard]] const AppLocalizations& texts() const;

    QPointer<QQuickItem> m_view;
    ConnectionListModel m_rows;
    RoutesActions m_actions;
    std::shared_ptr<Clock> m_clock;
    const AppLocalizations* m_texts = nullptr;
    bool m_connected = false;
    QList<DestinationTraffic> m_traffic;
    std::optional<SubscriptionProfile> m_profile;
    std::optional<QList<BypassRule>> m_rules;
    std::optional<QStringList> m_excludedApps;
    std::optional<QString> m_headline;
    ConnectionsEmptyRemedy m_remedy = ConnectionsEmptyRemedy::connect;
    bool m_ready = false;
};

} // namespace tarvel
