#include "data/core_update/core_version_news.h"
#include "test_support/async.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarvel;

TEST(CoreVersionNews, Cases) {
    struct Case {
        const char* name;
        std::optional<QString> previous;
        QString current;
        std::optional<CoreVersionChange> news;
    };
    const std::vector<Case> cases = {
        {"same version", QString("v1.19.31"), "v1.19.31", std::nullopt},
        {"first version ever seen", std::nullopt, "v1.19.31", std::nullopt},
        {"empty previous", QString(""), "v1.19.31", std::nullopt},
        {"empty current", QString("v1.19.31"), "", std::nullopt},
        {"newer", QString("v1.19.2"), "v1.19.31", CoreVersionChange{CoreVersionNews::updated, "v1.19.31"}},
        {"older current", QString("v1.19.31"), "v1.18.9", CoreVersionChange{CoreVersionNews::wentBack, "v1.18.9"}},
        {"unparsable previous", QString("alpha-build"), "v1.19.31",
         CoreVersionChange{CoreVersionNews::updated, "v1.19.31"}},
        {"same numbers, other text", QString("1.19.31"), "v1.19.31",
         CoreVersionChange{CoreVersionNews::updated, "v1.19.31"}},
    };
    for (const auto& c : cases) {
        const auto news = coreVersionNews(c.previous, c.current);
        EXPECT_EQ(news.has_value(), c.news.has_value()) << c.name;
        if (news && c.news) {
            EXPECT_EQ(*news, *c.news) << c.name;
        }
    }
}
