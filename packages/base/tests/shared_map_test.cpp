#include "base/shared_map.h"

#include <QString>

#include <gtest/gtest.h>

using namespace tarvel;

// Copies share one tree until one of them is written to; the write never shows in another copy,
// whichever way it is made.
TEST(SharedMap, CopiesShareTheTreeUntilOneIsWrittenAndAWriteStaysInItsOwnCopy) {
    SharedMap<QString, int> original{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
    const struct {
        const char* name;
        void (*write)(SharedMap<QString, int>&);
    } writes[] = {
        {"operator[]", [](SharedMap<QString, int>& m) { m[QStringLiteral("a")] = 10; }},
        {"emplace", [](SharedMap<QString, int>& m) { m.emplace(QStringLiteral("c"), 3); }},
        {"try_emplace", [](SharedMap<QString, int>& m) { m.try_emplace(QStringLiteral("c"), 3); }},
        {"insert_or_assign", [](SharedMap<QString, int>& m) { m.insert_or_assign(QStringLiteral("a"), 10); }},
        {"erase", [](SharedMap<QString, int>& m) { m.erase(QStringLiteral("a")); }},
        {"clear", [](SharedMap<QString, int>& m) { m.clear(); }},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        SharedMap<QString, int> copy = original;
        EXPECT_EQ(&copy.at(QStringLiteral("a")), &original.at(QStringLiteral("a"))) << "a copy shares the tree";
        write.write(copy);
        EXPECT_NE(copy, original);
        EXPECT_EQ(original.size(), 2U);
        EXPECT_EQ(original.at(QStringLiteral("a")), 1);
        EXPECT_FALSE(original.contains(QStringLiteral("c")));
    }
}

TEST(SharedMap, EqualByContentsWhetherSharedOrNot) {
    const SharedMap<QString, int> empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.find(QStringLiteral("a")), empty.end());
    const std::map<QString, int> none;
    EXPECT_EQ(empty, (SharedMap<QString, int>(none)));

    SharedMap<QString, int> one{{QStringLiteral("a"), 1}};
    SharedMap<QString, int> built;
    built[QStringLiteral("a")] = 1;
    EXPECT_EQ(one, built);
    built[QStringLiteral("a")] = 2;
    EXPECT_NE(one, built);
}
