#pragma once

#include "ui/shell/page_context.h"

#include "ui/home/home_actions.h"

#include <QtQml/qqmlregistration.h>

namespace tarvel {

class HomeViewModel;

/// Gives the home screen, which takes no inputs, its view model over the state graph the shell
/// attaches. The view model is a child of the screen: it goes, and stops watching, with it.
class HomeContext : public tarvel::PageContext {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/home/home_view_model.h")

public:
    explicit HomeContext(QObject* parent = nullptr);

    /// The engine's HomeContext singleton, or null when the module is not registered.
    [[nodiscard]] static HomeContext* of(QQmlEngine& engine);

    /// Screens made from now on watch `container`, which must outlive them (see detach); they
    /// connect and choose the protection through the protection flow over it.
    void attach(state::ProviderContainer& container);
    /// The same, with what the screens start replaced by `actions`.
    void attach(state::ProviderContainer& container, HomeActions actions);

    /// A new view model owned by `screen`; null while nothing is attached.
    Q_INVOKABLE tarvel::HomeViewModel* screen(QQuickItem* screen);

private:
    void released() override { m_actions = {}; }

    HomeActions m_actions;
};

class HomeContextBinding : public ContextBinding<HomeContext> {
    using ContextBinding::ContextBinding;
};

} // namespace tarvel
