#include "mihomo/controller_secret.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace tarvel;

TEST(ControllerSecret, FortyEightLowerCaseHexDigitsFreshEachTime) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{48}\\z"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString secret = generateSecret();
        EXPECT_TRUE(form.match(secret).hasMatch()) << secret.toStdString();
        seen.insert(secret);
    }
    EXPECT_EQ(seen.size(), 50);
}
