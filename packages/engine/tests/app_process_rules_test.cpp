#include "mihomo/app_process_rules.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(AppProcessRulesTest, BundlesFilesAndSkippedEntries) {
    const struct {
        const char* path;
        const char* line; // nullptr: skipped
    } cases[] = {
        {"/Applications/Foo.app/", "PROCESS-PATH-WILDCARD,/Applications/Foo.app/*,DIRECT"},
        {"/Applications/Foo.app", "PROCESS-PATH-WILDCARD,/Applications/Foo.app/*,DIRECT"},
        {"  /Applications/Foo.APP  ", "PROCESS-PATH-WILDCARD,/Applications/Foo.APP/*,DIRECT"},
        {"/Users/me/Applications/Bar.App/", "PROCESS-PATH-WILDCARD,/Users/me/Applications/Bar.App/*,DIRECT"},
        {"/usr/bin/curl", "PROCESS-PATH,/usr/bin/curl,DIRECT"},
        {"\t/usr/bin/curl\n", "PROCESS-PATH,/usr/bin/curl,DIRECT"},
        {"/Applications/Foo.app/Contents/MacOS/foo", "PROCESS-PATH,/Applications/Foo.app/Contents/MacOS/foo,DIRECT"},
        {"/opt/tools.application", "PROCESS-PATH,/opt/tools.application,DIRECT"},
        {"/opt/tools/", nullptr},
        {"C:\\Tools\\", nullptr},
        {"/Applications/Foo.app//", nullptr},
        {"/Applications/A,B.app", nullptr},
        {"/usr/bin/a,b", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        const QStringList lines = appProcessDirectRules({QString::fromUtf8(c.path)});
        EXPECT_EQ(lines, c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList()) << c.path;
    }
}

TEST(AppProcessRulesTest, KeepsOrderAndDuplicates) {
    EXPECT_EQ(appProcessDirectRules({QStringLiteral("/usr/bin/b"), QStringLiteral(""), QStringLiteral("/A.app"),
                                     QStringLiteral("/usr/bin/b")}),
              (QStringList{QStringLiteral("PROCESS-PATH,/usr/bin/b,DIRECT"),
                           QStringLiteral("PROCESS-PATH-WILDCARD,/A.app/*,DIRECT"),
                           QStringLiteral("PROCESS-PATH,/usr/bin/b,DIRECT")}));
    EXPECT_TRUE(appProcessDirectRules({}).isEmpty());
}

} // namespace
} // namespace tarvel
