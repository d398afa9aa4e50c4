// view_model.h first: with state.h first, moc fails to parse the standard <concepts>.
#include "state/view_model.h"
#include "state/state.h"

#include "test_support/async.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

using namespace tarvel;
using namespace tarvel::state;

namespace {

// The dispose callback below captures nothing, so its count has to live at namespace scope. The
// test sets it to zero before creating its container.
int g_greetingDisposals = 0;

const StateProvider<QString> nameProvider{"nameProvider", [](Ref) { return QStringLiteral("Ann"); }};
const Provider<QString> greetingTextProvider{"greetingTextProvider",
                                             [](Ref ref) {
                                                 // Registered anew on each run of the builder, so the
                                                 // callback of an old build fires when a rename
                                                 // forces a rebuild, and the callback of the last
                                                 // build fires on release.
                                                 ref.onDispose([] { ++g_greetingDisposals; });
                                                 return QStringLiteral("Hello, ") + ref.watch(nameProvider);
                                             },
                                             Lifetime::autoDispose};

// A screen's view model: one text property.
class GreetingViewModel final : public ViewModel {
    Q_OBJECT
    Q_PROPERTY(QString greeting READ greeting NOTIFY greetingChanged)
public:
    explicit GreetingViewModel(ProviderContainer& c)
        : ViewModel(c) {
        // The member is set before the signal goes out, because the QML binding reads greeting()
        // again when it is notified and would otherwise pick up the old text.
        watch(greetingTextProvider, [this](const QString& text) {
            m_greeting = text;
            emit greetingChanged();
        });
    }
    [[nodiscard]] QString greeting() const { return m_greeting; }
    Q_INVOKABLE void rename(const QString& name) { container().notifier(nameProvider)->set(name); }

signals:
    void greetingChanged();

private:
    QString m_greeting;
};

TEST(StateViewModel, APropertyDrivesABoundQmlPropertyAndDestructionReleasesWhatItWatched) {
    g_greetingDisposals = 0;
    ProviderContainer container;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"qml(
        import QtQuick
        Item {
            required property QtObject vm
            property string shown: vm.greeting
            function rename(name) { vm.rename(name) }
        })qml",
                      QUrl());
    auto vm = std::make_unique<GreetingViewModel>(container);
    // The item holds only a raw pointer to the view model, which therefore has to outlive it.
    std::unique_ptr<QObject> item(component.createWithInitialProperties({{"vm", QVariant::fromValue<QObject*>(vm.get())}}));
    ASSERT_TRUE(item) << component.errorString().toStdString();

    EXPECT_EQ(item->property("shown").toString(), "Hello, Ann");
    QMetaObject::invokeMethod(item.get(), "rename", Q_ARG(QVariant, QStringLiteral("Bob")));
    EXPECT_EQ(item->property("shown").toString(), "Hello, Bob");

    // The item goes first, while its binding still has a live view model. The view model is still
    // watching, so the auto-disposed provider has to exist here.
    item.reset();
    EXPECT_TRUE(container.exists(greetingTextProvider));
    vm.reset();
    // Release is polled for, as it need not have happened by the time the destructor returns.
    ASSERT_TRUE(test::spinUntil([&] { return !container.exists(greetingTextProvider); }));
    EXPECT_EQ(g_greetingDisposals, 2); // one rebuild on the rename, one release
    EXPECT_TRUE(container.exists(nameProvider)); // kept alive by default
}

} // namespace

#include "state_view_model_test.moc"
