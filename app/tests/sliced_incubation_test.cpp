#include "test_support/async.h"
#include "ui/root/sliced_incubation.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// Thirty views made asynchronously, each a column of forty texts: far more than one slice.
constexpr const char* kViews = R"(
import QtQuick
Item {
    id: root
    property int loaded: 0
    property int rows: 0
    Repeater {
        model: 30
        Loader {
            asynchronous: true
            sourceComponent: Column {
                property alias rowCount: rowsRepeater.count
                Repeater {
                    id: rowsRepeater
                    model: 40
                    Text { text: "row " + index }
                }
            }
            onLoaded: {
                root.loaded++
                root.rows += item.rowCount
            }
        }
    }
}
)";

TEST(SlicedIncubationTest, ViewsAreMadeInSlicesWithTheLoopTurningBetweenThemAndItRestsOnceTheyAreDone) {
    QQmlEngine engine;
    SlicedIncubationController controller(1ms);
    engine.setIncubationController(&controller);

    // Other work on the loop: a zero timer counts the turns it gets while the views are made.
    int turns = 0;
    int turnsWhenDone = -1;
    QTimer other;
    other.setInterval(0);
    QObject::connect(&other, &QTimer::timeout, [&turns] { ++turns; });
    other.start();

    QQmlComponent component(&engine);
    component.setData(kViews, QUrl(QStringLiteral("qrc:/sliced_incubation_test.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root);
    EXPECT_LT(root->property("loaded").toInt(), 30) << "the views were made at once";

    ASSERT_TRUE(test::spinUntil(
        [&] {
            if (root->property("loaded").toInt() == 30 && turnsWhenDone < 0) {
                turnsWhenDone = turns;
            }
            return turnsWhenDone >= 0;
        },
        60s));
    EXPECT_GT(controller.slices(), 1);
    EXPECT_GT(turnsWhenDone, 0) << "the loop did nothing else while the views were made";
    EXPECT_EQ(root->property("rows").toInt(), 30 * 40) << "a view was left unfinished";

    // Nothing left to make: no slice runs, and its timer no longer wakes the loop.
    const int slices = controller.slices();
    test::spinFor(50ms);
    EXPECT_EQ(controller.slices(), slices);
    EXPECT_FALSE(controller.busy());
}

} // namespace
} // namespace tarvel
