#pragma once

#include "ui/home/home_actions.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace tarvel {

class HomeViewModel;
class ShellContext;

/// Gives `HomeScreen`, which takes no inputs, its view model: one over the state graph of the
/// shell's context while that is attached, null otherwise.
class HomeContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("ui/home/home_view_model.h")

    Q_PROPERTY(tarvel::HomeViewModel* home READ home NOTIFY homeChanged)

public:
    /// Follows the shell's context of `engine`.
    explicit HomeContext(QQmlEngine* engine);
    ~HomeContext() override;

    /// The singleton's factory (Qt would otherwise make it without its engine).
    static HomeContext* create(QQmlEngine* qml, QJSEngine* js);
    /// The engine's HomeContext singleton, or null when the module is not registered.
    [[nodiscard]] static HomeContext* of(QQmlEngine& engine);

    [[nodiscard]] HomeViewModel* home() const { return m_home; }

    /// Replaces what the screen starts (by default the protection flow's connect and choice); the
    /// view model is made again.
    void setActions(HomeActions actions);

signals:
    void homeChanged();

private:
    void follow(ShellContext* shell);
    void sync();
    void drop();

    QPointer<ShellContext> m_shell;
    std::optional<HomeActions> m_actions;
    QPointer<HomeViewModel> m_home;
    const void* m_container = nullptr;
};

} // namespace tarvel
