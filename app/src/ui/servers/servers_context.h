#pragma once

#include "ui/shell/page_context.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarvel {

class ServersViewModel;

/// Gives each servers page its view model over the state graph the root attaches. A page's view
/// model is a child of the page: it goes, and stops watching, when the page closes.
class ServersContext : public tarvel::PageContext {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/servers/servers_view_model.h")

public:
    explicit ServersContext(QObject* parent = nullptr);

    /// The engine's ServersContext singleton, or null when the module is not registered.
    [[nodiscard]] static ServersContext* of(QQmlEngine& engine);

    /// Pages made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container) { attachTo(container); }

    /// A new view model for the subscription `profileId`, owned by `page`; null while nothing is
    /// attached.
    Q_INVOKABLE tarvel::ServersViewModel* servers(QQuickItem* page, const QString& profileId);
};

class ServersContextBinding : public ContextBinding<ServersContext> {
    using ContextBinding::ContextBinding;
};

} // namespace tarvel
