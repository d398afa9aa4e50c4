#include "test_support/async.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The set-up runs in a probe process on an offscreen screen larger than the window (the
// default offscreen screen is 800 by 600), so that the centring shows.
TEST(DesktopWindow, SetUpGivesTheFixedSizeCentredFramelessBrandWindow) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1080,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    QProcess probe;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    probe.setProcessEnvironment(env);
    probe.start(tarvel::test::toolPath("host_probe"), {"window", "ACME & CO"});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    ASSERT_EQ(probe.exitCode(), 0) << errors.toStdString();
    const auto lines = probe.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << errors.toStdString();

    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object()["before"], false);
    const auto w = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(w["screenWidth"].toInt(), 1920);
    EXPECT_EQ(w["width"].toInt(), 1000);
    EXPECT_EQ(w["height"].toInt(), 600);
    EXPECT_EQ(w["x"].toInt(), 460);
    EXPECT_EQ(w["y"].toInt(), 240);
    EXPECT_EQ(w["minWidth"].toInt(), 760);
    EXPECT_EQ(w["minHeight"].toInt(), 600);
    EXPECT_EQ(w["color"].toString(), "#ff0c0b0a");
    EXPECT_EQ(w["title"].toString(), "ACME & CO");
    EXPECT_TRUE(w["frameless"].toBool());
    EXPECT_TRUE(w["visible"].toBool());
    EXPECT_TRUE(w["configured"].toBool());
    EXPECT_TRUE(QJsonDocument::fromJson(lines[2]).object()["raisedVisible"].toBool());
}

} // namespace
