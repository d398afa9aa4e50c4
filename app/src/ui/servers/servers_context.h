#pragma once

#include "ui/shell/page_models.h"

#include "state/provider_container.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tarvel {

class ServersViewModel;

/// Gives each servers page its view model over the state graph the root attaches. A page's view
/// model is a child of the page: it goes, and stops watching, when the page closes.
class ServersContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/servers/servers_view_model.h")

    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

public:
    explicit ServersContext(QObject* parent = nullptr);
    ~ServersContext() override;

    /// The engine's ServersContext singleton, or null when the module is not registered.
    [[nodiscard]] static ServersContext* of(QQmlEngine& engine);

    /// Pages made from now on watch `container`, which must outlive them (see detach).
    void attach(state::ProviderContainer& container);
    /// Ends every page's view model; the pages see null.
    void detach();
    [[nodiscard]] bool attached() const { return m_container != nullptr; }

    /// A new view model for the subscription `profileId`, owned by `page`; null while nothing is
    /// attached.
    Q_INVOKABLE tarvel::ServersViewModel* servers(QQuickItem* page, const QString& profileId);

signals:
    void attachedChanged();

private:
    state::ProviderContainer* m_container = nullptr;
    PageModels m_made;
};

/// Attaches a container to the engine's ServersContext for its own lifetime.
class ServersContextBinding {
public:
    ServersContextBinding(QQmlEngine& engine, state::ProviderContainer& container);
    ~ServersContextBinding();
    ServersContextBinding(const ServersContextBinding&) = delete;
    ServersContextBinding& operator=(const ServersContextBinding&) = delete;

private:
    QPointer<ServersContext> m_context;
};

} // namespace tarvel
