#include "state/async_value_model.h"
#include "state/state.h"
#include "state/view_model.h"

#include "test_support/async.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tarvel;
using namespace tarvel::state;

namespace {

int g_greetingDisposals = 0;
std::shared_ptr<StreamController<int>> g_count;

const StateProvider<QString> nameProvider{"nameProvider", [](Ref) { return QStringLiteral("Ann"); }};
const Provider<QString> greetingTextProvider{"greetingTextProvider",
                                             [](Ref ref) {
                                                 ref.onDispose([] { ++g_greetingDisposals; });
                                                 return QStringLiteral("Hello, ") + ref.watch(nameProvider);
                                             },
                                             Lifetime::autoDispose};
const StreamProvider<int> countProvider{"countProvider", [](Ref) { return g_count->stream(); }, Lifetime::autoDispose};

// A screen's view model: one text property and the count shown as loading, value or error.
class GreetingViewModel final : public ViewModel {
    Q_OBJECT
    Q_PROPERTY(QString greeting READ greeting NOTIFY greetingChanged)
    Q_PROPERTY(QObject* count READ count CONSTANT)
public:
    explicit GreetingViewModel(ProviderContainer& c)
        : ViewModel(c), m_count(AsyncValueModel::watching(c, countProvider, [](const int& n) { return QVariant(n); }, this)) {
        watch(greetingTextProvider, [this](const QString& text) {
            m_greeting = text;
            emit greetingChanged();
        });
    }
    [[nodiscard]] QString greeting() const { return m_greeting; }
    [[nodiscard]] QObject* count() const { return m_count; }
    Q_INVOKABLE void rename(const QString& name) { container().notifier(nameProvider)->set(name); }

signals:
    void greetingChanged();

private:
    QString m_greeting;
    AsyncValueModel* m_count;
};

TEST(StateViewModel, APropertyDrivesABoundQmlPropertyAndDestructionReleasesWhatItWatched) {
    g_greetingDisposals = 0;
    g_count = std::make_shared<StreamController<int>>();
    ProviderContainer container;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"qml(
        import QtQuick
        Item {
            required property QtObject vm
            property string shown: vm.greeting
            property string countText: vm.count.loading && !vm.count.hasValue ? "loading"
                : vm.count.hasError ? "failed: " + vm.count.error + " (" + vm.count.value + ")"
                : "" + vm.count.value
            function rename(name) { vm.rename(name) }
        })qml",
                      QUrl());
    auto vm = std::make_unique<GreetingViewModel>(container);
    std::unique_ptr<QObject> item(component.createWithInitialProperties({{"vm", QVariant::fromValue<QObject*>(vm.get())}}));
    ASSERT_TRUE(item) << component.errorString().toStdString();

    EXPECT_EQ(item->property("shown").toString(), "Hello, Ann");
    EXPECT_EQ(item->property("countText").toString(), "loading");
    QMetaObject::invokeMethod(item.get(), "rename", Q_ARG(QVariant, QStringLiteral("Bob")));
    EXPECT_EQ(item->property("shown").toString(), "Hello, Bob");

    g_count->add(3);
    ASSERT_TRUE(test::spinUntil([&] { return item->property("countText").toString() == "3"; }));
    g_count->addError(std::make_exception_ptr(std::runtime_error("core gone")));
    ASSERT_TRUE(test::spinUntil([&] { return item->property("countText").toString() == "failed: core gone (3)"; }));

    item.reset();
    EXPECT_TRUE(container.exists(greetingTextProvider));
    vm.reset();
    ASSERT_TRUE(test::spinUntil([&] { return !container.exists(greetingTextProvider) && !container.exists(countProvider); }));
    EXPECT_EQ(g_greetingDisposals, 2); // one rebuild on the rename, one release
    EXPECT_FALSE(g_count->hasListeners());
    EXPECT_TRUE(container.exists(nameProvider)); // kept alive by default
}

} // namespace

#include "state_view_model_test.moc"
