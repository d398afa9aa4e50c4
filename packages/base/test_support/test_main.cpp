#include <QApplication>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// What a test's last steps post (a coroutine woken to end, a stream's last delivery) runs when
// the test ends, so that its frames are freed before the next test and the leak check at exit.
class DrainPostedEvents final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
};

} // namespace

// Every test runs on a Qt event loop. A QApplication (offscreen in CI) serves the tests that
// need windows or the tray; the others are satisfied by it just as well.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::unique_ptr<QCoreApplication> app;
    if (qEnvironmentVariableIsSet("TARVEL_TEST_NO_GUI")) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainPostedEvents);
    return RUN_ALL_TESTS();
}
