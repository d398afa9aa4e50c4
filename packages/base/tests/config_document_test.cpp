#include "base/config_document.h"

#include "test_support/async.h"

#include <gtest/gtest.h>

using namespace tarvel;

TEST(ConfigDocument, ReadsOnceOnAWorkerAndCopiesShareTheTree) {
    const auto before = yamlParseCount();
    const ConfigDocument document = test::await(ConfigDocument::read(QStringLiteral("mode: rule\nrules: [MATCH,DIRECT]\n")));
    EXPECT_EQ(yamlParseCount() - before, 1u);
    ASSERT_TRUE(document.isParsed());
    ASSERT_NE(document.root(), nullptr);
    EXPECT_EQ(document.root()->at("mode"), "rule");
    EXPECT_TRUE(document.error().empty());

    const ConfigDocument copy = document;
    const ConfigDocument again = copy.parsed();
    EXPECT_EQ(copy.root(), document.root());
    EXPECT_EQ(again.root(), document.root()) << "a read document is not read again";
    EXPECT_EQ(yamlParseCount() - before, 1u);

    // Taking the tree to change it copies it while another copy shares it, and moves it out of the last.
    ConfigDocument first = document;
    ConfigDocument last = document;
    const Json expected = *document.root();
    EXPECT_EQ(std::move(first).takeRoot(), expected);
    EXPECT_EQ(*last.root(), expected);
    ConfigDocument sole = test::await(ConfigDocument::read(QStringLiteral("mode: rule\nrules: [MATCH,DIRECT]\n")));
    EXPECT_EQ(std::move(sole).takeRoot(), expected);
    EXPECT_EQ(ConfigDocument().takeRoot(), Json());
}

TEST(ConfigDocument, UnreadTextsAndUnreadableOnes) {
    struct Case {
        const char* text;
        bool root;
        bool null;
    };
    for (const Case& c : {Case{"", true, true}, Case{"proxies: [unclosed", false, false}, Case{"- a\n- b\n", true, false}}) {
        SCOPED_TRACE(c.text);
        const ConfigDocument unread(QString::fromUtf8(c.text));
        EXPECT_FALSE(unread.isParsed());
        EXPECT_EQ(unread.root(), nullptr);
        const ConfigDocument read = test::await(ConfigDocument::read(unread.text()));
        EXPECT_TRUE(read.isParsed());
        EXPECT_EQ(read.text(), unread.text());
        ASSERT_EQ(read.root() != nullptr, c.root);
        EXPECT_EQ(read.error().empty(), c.root);
        if (c.root) {
            EXPECT_EQ(read.root()->is_null(), c.null);
        }
    }
}
