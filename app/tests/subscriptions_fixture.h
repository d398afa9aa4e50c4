/*
 * Builds a state graph whose outer edges are replaced by members of the fixture, shows a piece of
 * QML over it, and drives that by object name. A test calls start(), which makes the container,
 * the scene and the bindings, then load(), and only then the helpers that find, read or click
 * items. The transport, the browser and the message area write what happens into lists, which the
 * test compares afterwards. Work runs on the event loop, so a change becomes visible only after
 * settle() or a wait built on it.
 */
#pragma once

// The subscription views over the real state graph (scripted engine, fake clock, the stored
// subscriptions and settings in a temporary folder) in an offscreen window: the real
// SubscriptionService over an HTTP transport of the test's own, a recording browser, a session
// failure the test sets, and the window's floating messages recorded.

#include "catalogues.h"
#include "controls/app_message_area.h"
#include "data/session/connection_providers.h"
#include "data/settings/locale_notifier.h"
#include "data/session/session_failure_providers.h"
#include "data/subscriptions/subscription_providers.h"
#include "i18n/i18n_qml_module.h"
#include "i18n/text_catalogue.h"
#include "provider_graph_fixture.h"
#include "subscription/subscription_exception.h"
#include "subscription/subscription_service.h"
#include "subscription/subscription_transport.h"
#include "ui/subscriptions/subscription_card_actions_binding.h"
#include "ui/subscriptions/subscriptions_context.h"
#include "ui_test_support/qml_scene.h"

#include <QMap>
#include <QQuickItem>
#include <gtest/gtest.h>

// Written by qt_add_qml_module for the application library.
void qml_register_types_Tarvel_App();

namespace tarvel::test {

/// Answers GETs from a table by address; an address it does not know gets no answer.
class TableTransport final : public SubscriptionTransport {
public:
    // Notes the request before looking it up, so unanswered ones are counted too. The key is the
    // exact text of the address: http and https forms of one address are separate entries. This is
    // a coroutine, so the exception is kept in the task and reaches whoever awaits it.
    QCoro::Task<SubscriptionHttpResponse> get(SubscriptionHttpRequest request) override {
        requests.append(request);
        const auto found = answers.find(request.url.toString());
        if (found == answers.end()) {
            throw SubscriptionException(QStringLiteral("sub_fetch_failed"), QStringLiteral("SocketException"));
        }
        co_return *found;
    }
    void close() override {}

    // Looked up at each request, so a test may add or change answers after start(). An answer is
    // copied out and serves repeated requests.
    QMap<QString, SubscriptionHttpResponse> answers;
    QList<SubscriptionHttpRequest> requests;
};

// The list holds a proxy, which is what sets this body apart from the empty list in refused().
inline const QByteArray kSubscriptionConfig =
    "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
    "rules:\n  - MATCH,a\n";

/// A subscription the provider serves, with its headers.
inline SubscriptionHttpResponse served(SubscriptionHeaders::Pairs headers = {}) {
    SubscriptionHttpResponse response;
    response.status = 200;
    response.headers = SubscriptionHeaders(std::move(headers));
    response.body = kSubscriptionConfig;
    return response;
}

/// A refusal: a configuration without proxies and the provider's flag.
inline SubscriptionHttpResponse refused(const QByteArray& flag, SubscriptionHeaders::Pairs headers = {}) {
    SubscriptionHttpResponse response;
    // The status is the same as for a served subscription, so only the flag and the empty proxy
    // list tell the two apart.
    response.status = 200;
    headers.prepend({flag, "true"});
    response.headers = SubscriptionHeaders(std::move(headers));
    response.body = "proxies: []\nrules:\n  - MATCH,DIRECT\n";
    return response;
}

// Comparable as a value, so one comparison of lists checks the texts, the kinds, the number and
// the order of the messages.
struct Toast {
    QString text;
    AppToastKind kind;
    bool operator==(const Toast&) const = default;
};

// GoogleTest finds this by the namespace of Toast and uses it in failure messages; the kind is
// printed as its number.
inline void PrintTo(const Toast& t, std::ostream* os) {
    *os << "{" << t.text.toStdString() << ", " << static_cast<int>(t.kind) << "}";
}

class SubscriptionsFixture : public ProviderGraphTest {
protected:
    // Runs before the base class is destroyed, so the container is still there while the QML side
    // goes. Both bindings were built on the scene's engine and therefore go before the scene.
    ~SubscriptionsFixture() override {
        actions.reset();
        binding.reset();
        scene.reset();
    }

    void start(std::vector<state::Override> extra = {}) {
        // A static initialiser runs once per process, so the QML types are registered a single
        // time however many tests call start().
        static const bool registered = [] {
            registerI18nQmlModule();
            qml_register_types_Tarvel_App();
            return true;
        }();
        (void)registered;
        std::vector<state::Override> overrides = std::move(extra);
        overrides.push_back(openExternalUrlProvider.overrideWithValue(OpenExternalUrl([this](QUrl url) {
            // The fixture and the address are parameters of the inner lambda, not captures. A
            // coroutine copies its parameters into its own frame, while captures would die with
            // the temporary lambda at the end of this statement.
            return [](SubscriptionsFixture* self, QUrl address) -> QCoro::Task<bool> {
                self->opened << address.toString();
                co_return self->browserOpens;
            }(this, std::move(url));
        })));
        overrides.push_back(subscriptionServiceProvider.overrideWith([this](state::Ref) {
            SubscriptionServiceOptions options;
            options.clock = clock;
            options.transport = transport;
            return std::make_shared<SubscriptionService>(
                SubscriptionService::IdentityHeaders{}, nullptr, [](const SubscriptionHeaders&) {},
                [] { return QStringLiteral("Tarvel/1.0 mihomo/1.19.31"); }, options);
        }));
        overrides.push_back(sessionFailureProvider.overrideWith(
            state::StreamProvider<std::optional<SessionFailure>>::SyncBuild(
                [failures = failures](state::Ref) { return failures->stream(); })));
        make(std::move(overrides));
        (void)await(container->future(localeProvider));
        (void)await(container->future(selectedProfileIdProvider));
        // Created only after the locale and the selected profile have loaded, so that the first
        // view does not meet them still loading.
        scene = std::make_unique<QmlScene>(size);
        binding = std::make_unique<SubscriptionsContextBinding>(scene->engine(), *container);
        actions = std::make_unique<SubscriptionActionsBinding>(scene->engine(), *container);
    }

    /// `body` (one QML object) inside a switch that removes it, beside the window's message area.
    QQuickItem* load(const QString& body) {
        // The body sits in a Loader so that removeView() can destroy it alone. The dialog host and
        // the message area are its siblings and outlive it, so messages are still recorded after
        // the view is gone.
        QQuickItem* root = scene->loadQml(QStringLiteral("import QtQuick\nimport Tarvel.App\nimport Tarvel.Ui\n"
                                                         "Item {\n property bool shown: true\n"
                                                         " Loader { objectName: \"view-loader\"; anchors.fill: parent;"
                                                         " active: parent.shown; sourceComponent: %1 }\n"
                                                         " DialogHost {}\n"
                                                         " MessageArea { objectName: \"message-area\" }\n}\n")
                                              .arg(body)
                                              .toUtf8());
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // reported with the QML errors and the caller gets null.
        EXPECT_NE(root, nullptr) << scene->lastErrors().toStdString();
        if (auto* area = root ? root->findChild<AppMessageArea*>() : nullptr) {
            QObject::connect(area, &AppMessageArea::messageRequested, area, [this](const QString& text, int kind, bool) {
                toasts.append(Toast{text, static_cast<AppToastKind>(kind)});
            });
        }
        settle();
        return root;
    }
    /// The loaded view.
    [[nodiscard]] QQuickItem* view() const {
        // Null when there is no loader, and also when the loader is switched off and holds no
        // item.
        auto* loader = scene->item(QStringLiteral("view-loader"));
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }
    void removeView() {
        scene->root()->setProperty("shown", false);
        // A Loader deletes its item later, not at once. Sending the pending deletions here makes
        // the view really gone before the test goes on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    // One fixed round: a few milliseconds of event loop, then a step of the animations. It does
    // not wait for a result, so work that may take longer needs spinUntil() around it.
    void settle() {
        spinFor(std::chrono::milliseconds(5));
        scene->settle();
        scene->stepAnimations(400);
        (void)scene->grab();
    }

    // Sets the language twice, in the state graph and in the text catalogue of the QML engine, so
    // both sides speak Russian before the test reads a text. Needs start() to have run.
    void russian() {
        await(container->notifier(localeProvider)->set(AppLocale(QStringLiteral("ru"))));
        TextCatalogue::of(scene->engine())->setLocale(AppLocale(QStringLiteral("ru")));
        settle();
    }
    void status(EngineState state) {
        engine->publishStatus(EngineStatus{state, std::nullopt});
        // The published status takes a while to reach the provider. If it does not arrive, the
        // ASSERT leaves only this helper and the test itself runs on.
        ASSERT_TRUE(spinUntil([&] { return container->read(engineStateProvider) == state; }));
        settle();
    }
    // Writes straight to the repository, without an import, and then waits until profilesProvider
    // lists an equal profile. Without the wait a test could act on a list that lacks it.
    void store(const SubscriptionProfile& profile) {
        auto repository = container->read(subscriptionRepositoryProvider);
        await(repository->add(profile));
        ASSERT_TRUE(spinUntil([&] {
            const auto list = container->read(profilesProvider).value();
            return list && std::any_of(list->begin(), list->end(), [&](const auto& p) { return p == profile; });
        }));
        settle();
    }
    // Asks the repository and not profilesProvider, so a test sees what was saved and not what the
    // views currently hold.
    [[nodiscard]] QList<SubscriptionProfile> stored() {
        auto repository = container->read(subscriptionRepositoryProvider);
        return await(repository->getAll());
    }

    [[nodiscard]] QString textOf(const QString& objectName) const {
        QObject* object = scene->object(objectName);
        // A missing object yields a text with its name, so the comparison fails with a clear
        // message instead of a crash.
        return object ? object->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
    }
    [[nodiscard]] bool shown(const QString& objectName) const {
        QQuickItem* item = scene->item(objectName);
        return item && item->isVisible();
    }
    /// Whether the dialog (a popup) with this objectName is open.
    [[nodiscard]] bool dialogOpen(const QString& objectName) const {
        // A popup is not an item, hence object() here where shown() uses item(). The property is
        // false while the popup is still opening or already closing.
        QObject* dialog = scene->object(objectName);
        return dialog && dialog->property("opened").toBool();
    }
    void click(const QString& objectName) {
        QQuickItem* item = scene->item(objectName);
        // Leaves only this helper: a test that clicks a missing item is marked as failed but
        // carries on with its next line.
        ASSERT_NE(item, nullptr) << objectName.toStdString();
        scene->click(item);
        settle();
    }

    // Read when start() creates the scene, so another size has to be set before that.
    QSize size{800, 600};
    std::shared_ptr<TableTransport> transport = std::make_shared<TableTransport>();
    std::shared_ptr<StreamController<std::optional<SessionFailure>>> failures =
        std::make_shared<StreamController<std::optional<SessionFailure>>>(std::optional<SessionFailure>());
    // Every address handed to the browser, including the attempts that it reports as failed.
    QStringList opened;
    // Read at each attempt, so a test can let the first one fail and the next succeed.
    bool browserOpens = true;
    QList<Toast> toasts;
    std::unique_ptr<QmlScene> scene;
    std::unique_ptr<SubscriptionsContextBinding> binding;
    std::unique_ptr<SubscriptionActionsBinding> actions;
};

} // namespace tarvel::test
