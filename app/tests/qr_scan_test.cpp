// The QR scan page: which scanned texts it accepts and how it closes, driven through its stand-in
// scanner view in an offscreen window over the real state graph.

#include "data/application/base_providers.h"
#include "provider_graph_fixture.h"
#include "support/scene_page.h"
#include "ui/routes/qr_scan/qr_scan_flow.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

TEST(QrScanDetection, OnlyTheFirstCodeHoldingASubscriptionAddressIsAccepted) {
    struct Case {
        const char* what;
        QVariantList frame;
        std::optional<QString> accepted;
    };
    // An invalid QVariant stands for a code that carries no text, as distinct from the empty
    // string beside it in the same frame.
    const QVariant none;
    const Case cases[] = {
        {"an https address with blanks around it", {QStringLiteral("  https://provider.example/sub/abc?x=1 \n")},
         QStringLiteral("https://provider.example/sub/abc?x=1")},
        {"plain text", {QStringLiteral("hello there")}, std::nullopt},
        {"an e-mail link", {QStringLiteral("mailto:someone@example.com")}, std::nullopt},
        {"an address without a host", {QStringLiteral("https:///sub")}, std::nullopt},
        {"a brand link that is not an add link", {QStringLiteral("tarvel://open?url=https://provider.example/sub")},
         std::nullopt},
        {"a brand add link, scheme in another case", {QStringLiteral("TARVEL://add?url=https%3A%2F%2Fprovider.example%2Fs")},
         QStringLiteral("https://provider.example/s")},
        {"codes without text are skipped", {none, QString(), QStringLiteral("https://b.example/")},
         QStringLiteral("https://b.example/")},
        {"two subscription codes: the first", {QStringLiteral("https://first.example/"), QStringLiteral("https://second.example/")},
         QStringLiteral("https://first.example/")},
    };
    for (const Case& c : cases) {
        // A new model for each row, because an accepted address ends the scan and would silence
        // the rows after it. The callback supplies the scheme that the brand links in the table
        // are matched against.
        QrScanModel model([] { return std::optional<QString>(QStringLiteral("tarvel")); });
        QSignalSpy accepted(&model, &QrScanModel::acceptedAddress);
        model.detect(c.frame);
        if (c.accepted) {
            // An assertion rather than an expectation, since front() on an empty spy is undefined.
            ASSERT_EQ(accepted.size(), 1) << c.what;
            EXPECT_EQ(accepted.front().front().toString(), *c.accepted) << c.what;
            EXPECT_TRUE(model.done()) << c.what;
        } else {
            EXPECT_TRUE(accepted.isEmpty()) << c.what;
            EXPECT_FALSE(model.done()) << c.what;
        }
    }

    // After the first address, later frames change nothing: the page closes once.
    QrScanModel model([] { return std::optional<QString>(); });
    // This model gets no brand scheme, yet plain https addresses are still accepted.
    QSignalSpy accepted(&model, &QrScanModel::acceptedAddress);
    model.detect({QStringLiteral("nothing")});
    model.detect({QStringLiteral("https://one.example/")});
    model.detect({QStringLiteral("https://two.example/")});
    ASSERT_EQ(accepted.size(), 1);
    // The model keeps the address it signalled; the third frame neither signals again nor replaces
    // it.
    EXPECT_EQ(model.address(), QUrl(QStringLiteral("https://one.example/")));
}

// Joins the provider graph with a QML scene, so that the real scan flow can be started, fed frames
// and closed as a user would do it.
class QrScanPage : public test::ProviderGraphTest, public test::ScenePage {
protected:
    // Runs before the base destructors, so the scene is gone before ProviderGraphTest disposes the
    // container.
    ~QrScanPage() override { scene.reset(); }

    // Must run before scan(), which dereferences both the container and the scene made here. It
    // returns void because ASSERT_NE needs that.
    void start(QSize size = QSize(400, 856)) {
        test::registerAppQmlModules();
        BrandConfig brand = BrandConfig::builtIn();
        brand.urlScheme = QStringLiteral("tarvel");
        make({brandConfigProvider.overrideWithValue(brand)});
        scene = std::make_unique<test::QmlScene>(size);
        QQuickItem* root = scene->loadQml("import QtQuick\nimport Tarvel.App\nItem { objectName: \"caller\"; DialogHost {} }\n");
        ASSERT_NE(root, nullptr) << scene->lastErrors().toStdString();
    }
    /// Starts the scan from the caller and waits for its page.
    QCoro::Task<std::optional<QUrl>> scan() {
        // A QCoro task runs eagerly up to its first suspension, so the page opens without anyone
        // awaiting the result. The unfinished task goes back to the test, which acts on the page
        // first and awaits afterwards; awaiting here would wait for a close that nothing has
        // triggered.
        auto scanning = scanSubscriptionQr(*container, scene->root());
        EXPECT_TRUE(test::spinUntil([&] { return scene->item(QStringLiteral("qr-scan-screen")) != nullptr; }));
        settle();
        return scanning;
    }
    // Raises the view's signal by name, as if the camera had read this frame. The list is wrapped
    // in a QVariant because the signal is invoked with a single QVariant argument.
    void detect(const QVariantList& frame) {
        QMetaObject::invokeMethod(scene->item(QStringLiteral("qr-scanner-view")), "detected",
                                  Q_ARG(QVariant, QVariant(frame)));
        settle();
    }
    // Reports a camera failure in the same way; an empty detail means the scanner had nothing to
    // add.
    void fail(const QString& detail) {
        QMetaObject::invokeMethod(scene->item(QStringLiteral("qr-scanner-view")), "failed", Q_ARG(QString, detail));
        settle();
    }
};

TEST_F(QrScanPage, TheFirstAddressClosesThePageOnceWithIt) {
    start();
    auto scanning = scan();
    QQuickItem* page = scene->item(QStringLiteral("qr-scan-screen"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(scene->item(QStringLiteral("window-frame-body")), nullptr) << "the page covers the window without the frame";
    EXPECT_EQ(textOf(QStringLiteral("fitted-title")), QStringLiteral("Scan a QR code"));
    EXPECT_EQ(textOf(QStringLiteral("qr-scan-hint")), QStringLiteral("Point the camera at the subscription QR code"));
    // Attached before the first frame so that no close request is missed. The signal is named by
    // string because the page is known here only as a QQuickItem.
    QSignalSpy closes(page, SIGNAL(closeRequested()));

    detect({QStringLiteral("just text")});
    EXPECT_TRUE(closes.isEmpty()) << "no subscription: the scanner goes on without a word";
    EXPECT_TRUE(shown("qr-scan-screen"));

    // Both codes hold an address, but the first wins, and the result is the address inside the add
    // link, not the link itself.
    detect({QStringLiteral("tarvel://add?url=https%3A%2F%2Fprovider.example%2Fsub"), QStringLiteral("https://other.example/")});
    const std::optional<QUrl> address = test::await(std::move(scanning));
    EXPECT_EQ(address, QUrl(QStringLiteral("https://provider.example/sub")));
    EXPECT_EQ(closes.size(), 1);
    // The page goes away through a deferred delete, so each poll delivers those events explicitly
    // before looking for the item again.
    ASSERT_TRUE(test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return scene->item(QStringLiteral("qr-scan-screen")) == nullptr;
    }));
}

TEST_F(QrScanPage, TheCloseButtonGivesNone) {
    start();
    auto scanning = scan();
    scene->click(QStringLiteral("qr-scan-close"));
    EXPECT_EQ(test::await(std::move(scanning)), std::nullopt);
}

TEST_F(QrScanPage, ACameraFailureShowsThePanelWithTheScannersDetailWhenThereIsOne) {
    // One pass without a detail and one with it, each on a new graph and scene.
    for (const QString& detail : {QString(), QStringLiteral("Camera permission denied")}) {
        start();
        auto scanning = scan();
        fail(detail);
        EXPECT_TRUE(shown("qr-camera-error")) << detail.toStdString();
        EXPECT_FALSE(shown("qr-scanner-view"));
        EXPECT_EQ(textOf(QStringLiteral("qr-camera-error-message")),
                  QStringLiteral("Cannot open the camera. Allow camera access in system settings and try again."));
        EXPECT_EQ(shown("qr-camera-error-detail"), !detail.isEmpty()) << detail.toStdString();
        if (!detail.isEmpty()) {
            EXPECT_EQ(textOf(QStringLiteral("qr-camera-error-detail")), detail);
        }
        EXPECT_TRUE(shown("qr-scan-frame")) << "the frame and the hint stay above the panel";
        EXPECT_TRUE(shown("qr-scan-hint"));
        // The page stays until the user closes it.
        scene->click(QStringLiteral("qr-scan-close"));
        EXPECT_EQ(test::await(std::move(scanning)), std::nullopt);
        // The scene goes before the graph it was built over. Leaving container null also makes the
        // fixture's destructor skip its own disposal after the last pass.
        scene.reset();
        container->dispose();
        container.reset();
    }
}

// A window 856 high leaves 800 for the body, the other 56 being outside it. The frame's own middle
// is 272 / 2 = 136, and it must land on the body's middle, 400 / 2 = 200 across and 800 / 2 = 400
// down.
TEST_F(QrScanPage, TheFrameOfA400By800BodyIsA272Square) {
    start(QSize(400, 856));
    auto scanning = scan();
    QQuickItem* body = scene->item(QStringLiteral("qr-scan-body"));
    QQuickItem* frame = scene->item(QStringLiteral("qr-scan-frame"));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(frame, nullptr);
    // The body size is a precondition: the numbers below hold only for 400 by 800.
    ASSERT_DOUBLE_EQ(body->width(), 400);
    ASSERT_DOUBLE_EQ(body->height(), 800);
    EXPECT_DOUBLE_EQ(frame->width(), 272);
    EXPECT_DOUBLE_EQ(frame->height(), 272);
    const QPointF centre = frame->mapToItem(body, QPointF(136, 136));
    EXPECT_DOUBLE_EQ(centre.x(), 200);
    EXPECT_DOUBLE_EQ(centre.y(), 400);
    // Transparent inside: the black camera area shows through the frame's middle.
    EXPECT_EQ(scene->pixel(frame->mapToScene(QPointF(136, 136))), QColor(Qt::black));
    // Ends the scan so that its task completes before the scene and graph are torn down.
    scene->click(QStringLiteral("qr-scan-close"));
    (void)test::await(std::move(scanning));
}

} // namespace
} // namespace tarvel
