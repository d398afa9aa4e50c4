#pragma once

#include "state/provider_container.h"
#include "ui/shell/page_models.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace tarvel {

/// The engine's singleton `typeName` of the Tarvel.App module, or null when the module is not
/// registered.
template <typename Context>
Context* appSingleton(QQmlEngine& engine, const char* typeName) {
    const int id = qmlTypeId("Tarvel.App", 1, 0, typeName);
    return id < 0 ? nullptr : engine.singletonInstance<Context*>(id);
}

/// A singleton that hands the views which take no inputs their view models over the state graph
/// the root attaches. Each model is a child of its view: it goes, and stops watching, with it.
/// Subclasses name it `tarvel::PageContext`: QML's type registrar finds a base by its full name.
class PageContext : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)

public:
    ~PageContext() override;

    /// Ends every view's model; the views see null.
    void detach();
    [[nodiscard]] bool attached() const { return m_container != nullptr; }
    [[nodiscard]] state::ProviderContainer* container() const { return m_container; }

signals:
    void attachedChanged();

protected:
    explicit PageContext(QObject* parent);

    /// Views made from now on watch `container`, which must outlive them (see detach).
    void attachTo(state::ProviderContainer& container);
    /// attachTo with what the context's models are given besides the graph (their actions),
    /// stored in `slot` before the views hear of the graph.
    template <typename Actions>
    void attachTo(state::ProviderContainer& container, Actions& slot, Actions actions) {
        detach();
        slot = std::move(actions);
        attachTo(container);
    }
    /// Lets go of what the context keeps besides its models (its actions), once the views have
    /// seen null and the models are gone.
    virtual void released() {}

    /// A new `Model(container, args..., view)` owned by `view`; null while nothing is attached.
    template <typename Model, typename... Args>
    Model* make(QQuickItem* view, Args&&... args) {
        if (!m_container || !view) {
            return nullptr;
        }
        auto* model = new Model(*m_container, std::forward<Args>(args)..., view);
        m_made.keep(model);
        return model;
    }

private:
    state::ProviderContainer* m_container = nullptr;
    PageModels m_made;
};

/// Attaches a container to the engine's `Context` for its own lifetime.
template <typename Context>
class ContextBinding {
public:
    template <typename... Args>
    ContextBinding(QQmlEngine& engine, state::ProviderContainer& container, Args&&... args)
        : m_context(Context::of(engine)) {
        if (m_context) {
            m_context->attach(container, std::forward<Args>(args)...);
        }
    }
    ~ContextBinding() {
        if (m_context) {
            m_context->detach();
        }
    }
    ContextBinding(const ContextBinding&) = delete;
    ContextBinding& operator=(const ContextBinding&) = delete;

private:
    QPointer<Context> m_context;
};

} // namespace tarvel
