#include "ui/root/app_root.h"

#include "controls/controls_style.h"
#include "data/notify/app_message_host.h"
#include "i18n/i18n_qml_module.h"
#include "i18n/text_catalogue.h"
#include "lifecycle/first_frame.h"
#include "platform/desktop_window.h"
#include "qml/theme.h"
#include "qml/ui_qml_module.h"
#include "platform/host_window_service.h"
#include "ui/launch/launch_context.h"
#include "ui/protection/protection_flow.h"
#include "ui/root/pixel_ratio_watch.h"
#include "ui/root/root_model.h"
#include "ui/root/root_tray.h"
#include "ui/root/sliced_incubation.h"
#include "ui/routes/routes_context.h"
#include "ui/servers/servers_context.h"
#include "ui/shell/shell_context.h"
#include "ui/subscriptions/open_provider_page.h"
#include "ui/subscriptions/subscriptions_context.h"
#include "ui/subscriptions/subscription_card_actions_binding.h"

#include <QEvent>
#include <functional>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

// Written by qt_add_qml_module for this library.
void qml_register_types_Tarvel_App();

namespace tarvel {

namespace {

// Turns the window's close into the application's exit request, unless the tray keeps the
// application running (the window service hides the window then); lives as long as the root model.
class CloseToExit final : public QObject {
public:
    CloseToExit(RootModel& root, std::function<bool()> closeHides)
        : QObject(&root), m_root(root), m_closeHides(std::move(closeHides)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && !(m_closeHides && m_closeHides())) {
            event->ignore();
            m_root.requestClose();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    RootModel& m_root;
    std::function<bool()> m_closeHides;
};

} // namespace

void initialiseUiBindings(QQmlEngine& engine) {
    static const bool registered = [] {
        registerUiQmlModule();
        registerI18nQmlModule();
        qml_register_types_Tarvel_App();
        // Before any view imports QtQuick.Controls: the screens' controls are of our own style.
        useAppControlsStyle();
        return true;
    }();
    (void)registered;
    engine.addImportPath(QString::fromLatin1(kUiQmlImportPath));
}

AppRoot::AppRoot(QQmlEngine& engine, QQuickWindow& window, std::vector<state::Override> overrides,
                 VpnAppOptions options) {
    initialiseUiBindings(engine);
    m_container = std::make_unique<state::ProviderContainer>(std::move(overrides));
    m_pixelRatio = std::make_unique<PixelRatioWatch>(window, *m_container);
    Theme* theme = Theme::of(engine);
    if (!options.themeInputs && theme) {
        options.themeInputs = theme->inputs();
    }
    if (!options.catalogue) {
        options.catalogue = TextCatalogue::of(engine);
    }
    // The root's model first: its session synchroniser guards against termination signals before
    // the root view model's first log line or duty.
    m_root = std::make_unique<RootModel>(*m_container);
    m_app = std::make_unique<VpnApp>(*m_container, std::move(options));
    m_shell = std::make_unique<ShellContextBinding>(engine, *m_container);
    m_launch = std::make_unique<LaunchContextBinding>(engine, *m_container, welcomeActionsFor(*m_container));
    m_subscriptions = std::make_unique<SubscriptionsContextBinding>(engine, *m_container);
    auto& graph = *m_container;
    m_routes = std::make_unique<RoutesContextBinding>(
        engine, graph,
        RoutesActions{[&graph](std::shared_ptr<ActionContext> context) { return connectWithProtection(context, graph); },
                      providerPageOpener(graph)});
    m_subscriptionActions = std::make_unique<SubscriptionActionsBinding>(engine, *m_container);
    m_servers = std::make_unique<ServersContextBinding>(engine, *m_container);
    if (!appWindowService()) {
        m_windowService = hostWindowServiceFor(&window);
        setAppWindowService(m_windowService);
    }

    QQmlComponent component(&engine);
    component.setData("import Tarvel.App\nVpnAppView {}\n", QUrl(QStringLiteral("qrc:/tarvel_app_root.qml")));
    if (!component.isReady()) {
        m_errors = component.errorString();
        return;
    }
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue(m_app.get())},
         {QStringLiteral("rootModel"), QVariant::fromValue(m_root.get())}});
    m_item = qobject_cast<QQuickItem*>(created);
    if (!m_item) {
        delete created;
        m_errors = component.errorString();
        return;
    }
    m_item->setParentItem(window.contentItem());
    m_item->setSize(window.contentItem()->size());
    QObject::connect(window.contentItem(), &QQuickItem::widthChanged, m_item,
                     [item = m_item, content = window.contentItem()] { item->setWidth(content->width()); });
    QObject::connect(window.contentItem(), &QQuickItem::heightChanged, m_item,
                     [item = m_item, content = window.contentItem()] { item->setHeight(content->height()); });
    if (QObject* area = m_item->findChild<QObject*>(QStringLiteral("app-message-area"))) {
        scaffoldMessengerKey().bind(area);
    }
    if (m_root->trayScope()) {
        if (auto tray = m_container->read(trayServiceProvider)) {
            m_tray = std::make_unique<RootTray>(
                graph, std::move(tray), appWindowService(), m_item,
                [&graph](std::shared_ptr<ActionContext> context) { return connectWithProtection(context, graph); },
                [&graph] { return privilegedInstallNeedsConsent(graph); });
        }
    }
    // The system's close of the window is the application's exit, never a bare close; with a tray
    // it hides the window instead.
    window.installEventFilter(new CloseToExit(*m_root, [this] { return m_tray && m_tray->closeHides(); }));
}

AppRoot::~AppRoot() {
    m_pixelRatio.reset();
    m_tray.reset();
    scaffoldMessengerKey().unbind();
    delete m_item;
    m_routes.reset();
    m_subscriptionActions.reset();
    m_servers.reset();
    m_launch.reset();
    m_shell.reset();
    m_subscriptions.reset();
    if (m_windowService && appWindowService() == m_windowService) {
        setAppWindowService(nullptr);
    }
    m_app.reset();
    m_root.reset();
    if (m_container) {
        m_container->dispose();
    }
}

QCoro::Task<std::unique_ptr<AppRoot>> launchApp(QQmlEngine& engine, QQuickWindow& window, StartUpOptions options) {
    initialiseUiBindings(engine);
    // Views loaded asynchronously are made in short slices between frames; without a controller
    // the engine would make them at once.
    if (!engine.incubationController()) {
        engine.setIncubationController(new SlicedIncubationController(std::chrono::milliseconds(2), &window));
    }
    setAppWindow(&window);
    fireFirstFrameOnSwap(window);
    auto starting = startUp(std::move(options));
    StartUpValues values = co_await starting;
    auto root = std::make_unique<AppRoot>(engine, window, values.overrides());
    // The frame was configured before the root was built; the window shows once that is done.
    root->root().refreshFrame();
    if (!window.isVisible()) {
        window.show();
    }
    co_return root;
}

} // namespace tarvel
