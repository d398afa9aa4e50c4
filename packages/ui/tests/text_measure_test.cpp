#include "text/bundled_fonts.h"
#include "ui_test_support/qml_scene.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace tarvel;
using tarvel::test::QmlScene;

TEST(BundledFontsTest, TheTextFamilyIsLoadedAndItsDigitsShareOneWidth) {
    ASSERT_TRUE(registerBundledFonts());
    struct Case {
        double size;
        int weight;
    };
    for (const Case c : {Case{11, 400}, Case{14, 600}, Case{22, 700}, Case{34, 400}}) {
        const QFont font = textFont(c.size, c.weight);
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(kTextFamily));
        const double zero = measureTextWidth(QStringLiteral("0"), font);
        EXPECT_GT(zero, 0);
        for (char digit = '1'; digit <= '9'; ++digit) {
            EXPECT_DOUBLE_EQ(measureTextWidth(QString(QLatin1Char(digit)), font), zero)
                << digit << " at " << c.size << "/" << c.weight;
        }
        // A counter's width does not move with its value.
        EXPECT_DOUBLE_EQ(measureTextWidth(QStringLiteral("10.8 MB"), font),
                         measureTextWidth(QStringLiteral("99.1 MB"), font));
    }
}

TEST(BundledFontsTest, WidthsFollowTheTextTheSizeAndTheSpacing) {
    const QFont body = textFont(14);
    EXPECT_EQ(measureTextWidth(QString(), body), 0);
    EXPECT_GT(measureTextWidth(QStringLiteral("WWWW"), body), measureTextWidth(QStringLiteral("iiii"), body));
    // Cyrillic comes from the bundled family too, not a fallback of the machine.
    EXPECT_GT(measureTextWidth(QStringLiteral("Цветовая схема"), body), 0);
    EXPECT_TRUE(QFontMetricsF(body).inFont(QChar(0x0426)));
    const QString text = QStringLiteral("Connected");
    EXPECT_NEAR(measureTextWidth(text, textFont(28)), 2 * measureTextWidth(text, body), 1.0);
    const double spaced = measureTextWidth(text, textFont(14, 400, 0.5));
    EXPECT_NEAR(spaced - measureTextWidth(text, body), 0.5 * text.size(), 0.01);
    // A style of the type scale at a UI scale is the same as its scaled size.
    const TextStyle titleLarge{22, 400, 0, 1.27, {}};
    EXPECT_DOUBLE_EQ(measureTextWidth(text, textFont(titleLarge, 2)), measureTextWidth(text, textFont(44)));
}

TEST(AppLabelTest, MarkupIsShownAsTextAndMeasuredLikeTheSharedMeasure) {
    QmlScene scene(QSize(400, 100));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Item {
    AppLabel { objectName: "label"; text: "<b>Node</b> &amp; <i>x</i>" }
    property real measured: TextMeasure.width("<b>Node</b> &amp; <i>x</i>", Theme.text.bodyMedium.font)
}
)")) << scene.lastErrors().toStdString();
    QQuickItem* label = scene.item(QStringLiteral("label"));
    ASSERT_TRUE(label);
    const QString literal = QStringLiteral("<b>Node</b> &amp; <i>x</i>");
    const QFont font = label->property("font").value<QFont>();
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(kTextFamily));
    // Rich text would lay out "Node & x", far narrower than the literal markup.
    EXPECT_NEAR(label->implicitWidth(),
                measureTextWidth(literal, textFont(font.pixelSize(), font.weight(), font.letterSpacing())), 0.5);
    EXPECT_GT(label->implicitWidth(), 1.8 * measureTextWidth(QStringLiteral("Node & x"), font));
    EXPECT_NEAR(scene.root()->property("measured").toDouble(), label->implicitWidth(), 0.5);
}

TEST(BundledFontsTest, TheIconFontHoldsTheGlyphsTheScreensName) {
    ASSERT_TRUE(registerBundledFonts());
    QFont icons(QString::fromLatin1(kIconFamily));
    icons.setPixelSize(24);
    ASSERT_EQ(QFontInfo(icons).family(), QString::fromLatin1(kIconFamily));
    const QFontMetricsF metrics(icons);
    for (const char32_t code : {0xF021u, 0xF00Du, 0xEF36u, 0xEE58u, 0xEEFDu, 0xF02Bu, 0xEA51u, 0xEA74u, 0xECF7u,
                                0xF1CDu, 0xEA4Fu, 0xEEDFu, 0xEC13u, 0xE100u, 0xE103u, 0xE106u}) {
        EXPECT_TRUE(metrics.inFontUcs4(code)) << std::hex << static_cast<unsigned>(code);
    }
}

TEST(AppLabelTest, AnIconDrawsItsGlyph) {
    QmlScene scene(QSize(40, 40));
    ASSERT_TRUE(scene.loadQml(R"(
import QtQuick
import Tarvel.Ui
Rectangle {
    color: "white"
    Icon { glyph: Icons.power; size: 32; color: "black"; x: 4; y: 4 }
}
)")) << scene.lastErrors().toStdString();
    const QImage image = scene.grab().convertToFormat(QImage::Format_ARGB32);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
        }
    }
    // The power glyph's ring and bar cover a good part of its box; a missing glyph draws nothing
    // or a small box.
    EXPECT_GT(dark, 60);
    // The ring's gap at the top: the bar's centre is inked, the point beside it is not.
    EXPECT_LT(qGray(image.pixel(20, 7)), 96);
}
