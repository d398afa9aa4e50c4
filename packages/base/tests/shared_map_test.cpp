#include "base/shared_map.h"

#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <optional>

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

// A map handed to a release keeps its entries (taken from its sole holder, copied from a shared
// one), and the release frees it once, when its last copy goes; a write makes a copy of its own.
TEST(SharedMap, AReleasedMapIsFreedByItsReleaseOnceTheLastCopyGoes) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "sole");
        SharedMap<QString, int> built{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
        const SharedMap<QString, int> other = shared ? built : SharedMap<QString, int>();
        int releases = 0;
        std::optional<SharedMap<QString, int>> held =
            std::move(built).releasedBy([&releases](std::map<QString, int>* map) {
                ++releases;
                delete map;
            });
        EXPECT_EQ(held->size(), 2U);
        EXPECT_EQ(held->at(QStringLiteral("b")), 2);
        EXPECT_EQ(other.size(), shared ? 2U : 0U);
        {
            SharedMap<QString, int> copy = *held;
            SharedMap<QString, int> written = *held;
            written[QStringLiteral("a")] = 10;
            held.reset();
            EXPECT_EQ(releases, 0) << "a copy still holds the map";
            EXPECT_EQ(copy.at(QStringLiteral("a")), 1);
            EXPECT_EQ(written.at(QStringLiteral("a")), 10);
        }
        EXPECT_EQ(releases, 1);
    }
    SharedMap<QString, int> empty;
    int releases = 0;
    const SharedMap<QString, int> none = std::move(empty).releasedBy([&releases](std::map<QString, int>* map) {
        ++releases;
        delete map;
    });
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(releases, 0);
}
