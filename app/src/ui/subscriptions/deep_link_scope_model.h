#pragma once

#include "base/stream.h"
#include "state/provider.h"
#include "state/view_model.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace tarvel {

/// The host's stream of incoming application links (the platform's deep-link service); tests
/// give a stream of their own.
extern const state::Provider<Stream<QUrl>> deepLinkStreamProvider;

/// The deep-link scope at the application's root: while it lives it hears the "add" links of
/// the brand's URL scheme and, after the user confirms, selects the stored subscription of that
/// address or imports, stores and selects a new one. One link at a time: a link that comes while
/// another is handled is dropped.
class DeepLinkScopeModel : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SubscriptionsContext")

    /// While a link is being handled.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    /// Subscribes once, with the brand's scheme of this moment; without a scheme never.
    /// `scope` is the view the dialogs and messages show over.
    DeepLinkScopeModel(state::ProviderContainer& container, QQuickItem* scope);
    ~DeepLinkScopeModel() override;

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool listening() const { return m_links.active(); }

signals:
    void busyChanged();

private:
    void receive(const QUrl& link);
    void setBusy(bool busy);
    static QCoro::Task<void> handle(QPointer<DeepLinkScopeModel> self, QUrl address);

    QPointer<QQuickItem> m_scope;
    QString m_scheme;
    Subscription m_links;
    bool m_busy = false;
};

} // namespace tarvel
