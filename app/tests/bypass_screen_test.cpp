// The bypass-rules page, its paste sheet and its add-as-type dialog over the real state graph:
// what the user sees after typing, pasting, switching, deleting and clearing, and what is stored.

#include "bypass/bypass_import.h"
#include "bypass_scene_fixture.h"
#include "data/appearance/view_mode_providers.h"
#include "i18n/text_catalogue.h"
#include "ui/routes/bypass_rules/bypass_paste_view_model.h"

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The values toastKind() is checked against. The same message can come with different kinds:
// "Already in the list" is kInfo after typing into the page's field but kSuccess after Add in the
// paste sheet.
constexpr int kInfo = 0;
constexpr int kSuccess = 1;
constexpr int kError = 2;

// A rule's key is its kind and its value in lower case, joined by a bar: suffix("Bank.example") is
// found as "domainSuffix|bank.example". The tests build object names from that key.
BypassRule suffix(const QString& value, bool enabled = true, std::optional<QString> note = std::nullopt) {
    return BypassRule{BypassKind::domainSuffix, value, enabled, std::move(note)};
}

class BypassPage : public test::ExclusionPagesTest {
protected:
    // Stores the rules before the page opens, so its first layout already has them. The ASSERT
    // inside ends only this helper, so the calling test runs on after a failed start.
    void startWith(bool advanced, QList<BypassRule> stored = {}) {
        start({capabilitiesProvider.overrideWithValue(
            resolveCapabilities(advanced ? ViewMode::advanced : ViewMode::simple))});
        if (!stored.isEmpty()) {
            ASSERT_EQ(test::await(rules()->addAll(stored)), stored.size());
            // Saves are counted from here, so a test sees only those it causes itself.
            rulesSaves->saves = 0;
        }
        open(QStringLiteral("BypassScreen"));
    }
    std::shared_ptr<BypassRulesNotifier> rules() { return container->notifier(bypassRulesProvider); }
    [[nodiscard]] QStringList storedValues() const {
        QStringList values;
        // This is the published state, not the file. While no list has been loaded the result is
        // empty, the same as for a stored empty list.
        const auto list = container->read(bypassRulesProvider).value();
        for (const BypassRule& rule : list.value_or(QList<BypassRule>())) {
            values << rule.value;
        }
        return values;
    }
    /// The values of the rows the list shows, top to bottom.
    [[nodiscard]] QStringList rowValues() const {
        // A hidden list counts as no rows, whatever delegates it still holds.
        auto* list = qobject_cast<QQuickItem*>(scene->object("bypass-list"));
        if (!list || !list->isVisible()) {
            return {};
        }
        // Qt keeps a list view's delegates as children of its content item, in no promised visual
        // order, which is why they are sorted by y below. Only rows in or near the viewport have a
        // delegate, so this suits short lists; the test with 40 rules uses rowAt instead.
        auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
        QList<QQuickItem*> rows;
        for (QQuickItem* child : content->childItems()) {
            if (child->isVisible() && child->objectName().startsWith(QStringLiteral("bypass-rule-"))) {
                rows << child;
            }
        }
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList values;
        for (QQuickItem* row : rows) {
            // The label is read rather than the key, because the key has lost the case: the row
            // with key "domainSuffix|bank.example" shows "Bank.example".
            values << textOf(QStringLiteral("bypass-rule-value-") + row->property("ruleKey").toString());
        }
        return values;
    }
    void typeInto(const QString& objectName, const QString& text) {
        QQuickItem* field = scene->item(objectName);
        ASSERT_NE(field, nullptr) << objectName.toStdString();
        // As a user would: select everything, erase it, type.
        scene->type(field, QString());
        // The key calls name no item and act on whatever has the focus, so the call above, which
        // types nothing, has to name the field first.
        scene->key(Qt::Key_A, Qt::ControlModifier);
        scene->key(Qt::Key_Backspace);
        scene->type(field, text);
    }
    // Returns once the page has settled, which may be before the save is done. Tests wait for the
    // toast or the stored list afterwards, and one holds the save back to look at the page in
    // between.
    void add(const QString& text) {
        typeInto(QStringLiteral("bypass-add-field"), text);
        scene->click(QStringLiteral("bypass-add-button"));
        settle();
    }
    // The menu has to be open before its entry can be clicked, hence the settle between the two
    // clicks. A missing entry ends only this helper, so a caller that needs the popup can check it
    // with popupOpen.
    void openMenuEntry(const QString& entry) {
        scene->click(QStringLiteral("bypass-menu"));
        settle();
        ASSERT_TRUE(shown(entry)) << entry.toStdString();
        scene->click(entry);
        settle();
    }
    // Qt's "opened" is true only when the popup is visible with no enter or exit transition
    // running, so a closing popup already counts as closed. One that does not exist counts as
    // closed too.
    [[nodiscard]] bool popupOpen(const QString& objectName) const {
        QObject* popup = scene->object(objectName);
        return popup && popup->property("opened").toBool();
    }
    /// Sets the paste sheet's text as a paste would, and waits for its reading.
    void paste(const QString& text) {
        // Setting the property replaces the old text in a single change, where typing would give
        // the sheet a new text to read with every key.
        QQuickItem* field = scene->item(QStringLiteral("bypass-paste-field"));
        ASSERT_NE(field, nullptr);
        field->setProperty("text", text);
        settle();
    }
};

TEST_F(BypassPage, SearchAppearsFromNineRulesAndLooksAtValuesOnly) {
    // Eight is the largest list without a search field. The ninth rule is added while the page is
    // open, so the field has to appear on a live page.
    QList<BypassRule> eight;
    for (int i = 1; i <= 8; ++i) {
        eight << suffix(QStringLiteral("site%1.example").arg(i));
    }
    startWith(true, eight);
    EXPECT_FALSE(shown("bypass-search")) << "8 rules: no search";
    EXPECT_EQ(rowValues().size(), 8);

    // The capital letter tests matching without regard to case, and the note is there to be
    // searched for in vain.
    ASSERT_EQ(test::await(rules()->addAll({suffix(QStringLiteral("Bank.example"), true, QStringLiteral("money"))})), 1);
    settle();
    ASSERT_TRUE(shown("bypass-search")) << "9 rules: search";

    const struct {
        const char* query;
        QStringList rows;
    } cases[] = {
        {"  BANK ", {"Bank.example"}},
        {"site1", {"site1.example"}},
        // The note and the kind are not searched.
        {"money", {}},
        {"DOMAIN", {}},
        {"", {"site1.example", "site2.example", "site3.example", "site4.example", "site5.example", "site6.example",
              "site7.example", "site8.example", "Bank.example"}},
    };
    // "  BANK " finds "Bank.example", so the query is trimmed and case is ignored. "site1" finds a
    // single row because the sites stop at 8; a "site10.example" would match as well. The last,
    // empty query brings back all nine rows in stored order.
    for (const auto& c : cases) {
        typeInto(QStringLiteral("bypass-search"), QString::fromUtf8(c.query));
        settle();
        EXPECT_EQ(rowValues(), c.rows) << c.query;
        EXPECT_EQ(textOf("bypass-count"), "Addresses: 9") << c.query << ": the count covers the whole list";
    }

    // A query left over when the list drops to 8 would hide rows with no field to clear it.
    typeInto(QStringLiteral("bypass-search"), QStringLiteral("bank"));
    settle();
    ASSERT_EQ(rowValues(), QStringList{"Bank.example"});
    // Deleting the only match takes the list from nine to eight while the query is still set,
    // which is the case this part is after. The object name uses the lower-case key.
    scene->click(QStringLiteral("bypass-rule-delete-domainSuffix|bank.example"));
    ASSERT_TRUE(test::spinUntil([&] { return storedValues().size() == 8; }));
    settle();
    EXPECT_FALSE(shown("bypass-search"));
    EXPECT_EQ(rowValues().size(), 8) << "the query went with the field";
    EXPECT_TRUE(textOf("bypass-search").isEmpty());
}

TEST_F(BypassPage, TypedEntriesAreStoredInOrderAndReported) {
    startWith(false, {suffix(QStringLiteral("stored.example"))});
    // The rows build on each other: the list one row expects is the state the next one starts
    // from.
    const struct {
        const char* typed;
        const char* toast;
        int kind;
        const char* fieldAfter;
        QStringList stored;
    } cases[] = {
        {"Stored.example", "Already in the list", kInfo, "", {"stored.example"}},
        {"new-b.example  %%junk%%  https://new-a.example/path", "Added 2, skipped 1", kSuccess, "",
         {"stored.example", "new-b.example", "new-a.example"}},
        {"%%junk%%", "Not a valid domain or IP", kError, "%%junk%%", {"stored.example", "new-b.example", "new-a.example"}},
        {"10.0.0.0/8", "Added 1", kSuccess, "", {"stored.example", "new-b.example", "new-a.example", "10.0.0.0/8"}},
    };
    // The second entry splits at blanks into a domain, a piece of junk and a link that is cut down
    // to its host, hence 2 added and 1 skipped. The first differs from a stored value only in case
    // and adds nothing, yet the field is emptied. The entry with nothing usable in it keeps its
    // text, so that it can be corrected.
    for (const auto& c : cases) {
        // Without this the wait below could end on the toast of the entry before.
        dropToast();
        add(QString::fromUtf8(c.typed));
        ASSERT_TRUE(test::spinUntil([&] { return !toast().isEmpty(); })) << c.typed;
        // A row added in place is laid out with the next frame.
        settle();
        EXPECT_EQ(toast(), QString::fromUtf8(c.toast)) << c.typed;
        EXPECT_EQ(toastKind(), c.kind) << c.typed;
        EXPECT_EQ(textOf("bypass-add-field"), QString::fromUtf8(c.fieldAfter)) << c.typed;
        EXPECT_EQ(storedValues(), c.stored) << c.typed;
        EXPECT_EQ(rowValues(), c.stored) << c.typed;
    }
    // Submitting the field itself adds too.
    typeInto(QStringLiteral("bypass-add-field"), QStringLiteral("enter.example"));
    // Return goes to whatever has the focus, so the field just typed into must still have it.
    scene->key(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return storedValues().contains("enter.example"); }));
}

TEST_F(BypassPage, TheRussianPageCountsAndReportsInRussian) {
    // The file must be there before the graph starts, since the view models take their language
    // from the stored settings.
    folder.writeJson(QStringLiteral("app_settings.json"), Json{{"locale", "ru"}});
    startWith(true, {suffix(QStringLiteral("a.example")), suffix(QStringLiteral("b.example"), false)});
    // The root hands the stored language to the views' catalogue; the view models read it themselves.
    TextCatalogue::of(scene->engine())->setLocale(AppLocale(QStringLiteral("ru")));
    settle();
    EXPECT_EQ(textOf("fitted-title"), QStringLiteral("В\u00A0обход VPN"));
    // The total of 2 includes the rule that is off, which is then counted again after the dot. The
    // no-break spaces in these texts are compared exactly.
    EXPECT_EQ(textOf("bypass-count"), QStringLiteral("Адресов: 2 · 1 выкл."));
    const struct {
        const char* typed;
        QString toast;
    } cases[] = {
        {"a.example", QStringLiteral("Уже в\u00A0списке")},
        {"c.example d.example %%", QStringLiteral("Добавлено: 2, пропущено 1")},
        {"e.example", QStringLiteral("Добавлено: 1")},
        {"%%", QStringLiteral("Не\u00A0похоже на\u00A0домен или IP")},
    };
    // The skipped part is left out when nothing was skipped: "e.example" gives the count alone,
    // while "c.example d.example %%" gives 2 added and 1 skipped.
    for (const auto& c : cases) {
        dropToast();
        add(QString::fromUtf8(c.typed));
        ASSERT_TRUE(test::spinUntil([&] { return !toast().isEmpty(); })) << c.typed;
        EXPECT_EQ(toast(), c.toast) << c.typed;
    }
}

TEST_F(BypassPage, AFailedSaveKeepsTheTextAndLetsTheUserTryAgain) {
    startWith(false);
    // The gate holds the save back until it is opened, which lets the test look at the page while
    // it is saving. Waiting for one held save, not just settling, proves that the add got that
    // far.
    rulesSaves->hold = test::AnswerGate();
    add(QStringLiteral("bank.example"));
    ASSERT_TRUE(test::spinUntil([&] { return rulesSaves->hold->waiting() == 1; }));
    settle();
    EXPECT_FALSE(enabled("bypass-add-button")) << "while the save runs";
    EXPECT_TRUE(scene->object("bypass-add-field")->property("readOnly").toBool());

    // Set while the save is still held, so this same save is the one that fails.
    rulesSaves->fail = true;
    rulesSaves->hold->open(true);
    ASSERT_TRUE(test::spinUntil([&] { return !toast().isEmpty(); }));
    settle();
    EXPECT_EQ(toast(), "Could not save changes. Try again.");
    EXPECT_EQ(toastKind(), kError);
    EXPECT_EQ(textOf("bypass-add-field"), "bank.example");
    EXPECT_TRUE(enabled("bypass-add-button"));
    EXPECT_FALSE(scene->object("bypass-add-field")->property("readOnly").toBool());
    // A failed add leaves nothing in the published list, so the page still shows its empty state.
    EXPECT_TRUE(storedValues().isEmpty());
    EXPECT_TRUE(shown("bypass-empty"));

    // The gate has to go as well as the failure, or the second save would wait for somebody to
    // open it.
    rulesSaves->hold.reset();
    rulesSaves->fail = false;
    dropToast();
    // Nothing is typed again: the text kept in the field is what gets added.
    scene->click(QStringLiteral("bypass-add-button"));
    ASSERT_TRUE(test::spinUntil([&] { return toast() == "Added 1"; }));
    EXPECT_EQ(storedValues(), QStringList{"bank.example"});
}

TEST_F(BypassPage, RowsSwitchDeleteAndClearAfterAsking) {
    startWith(true, {suffix(QStringLiteral("a.example")), suffix(QStringLiteral("b.example")),
                     suffix(QStringLiteral("c.example"))});
    EXPECT_EQ(textOf("bypass-count"), "Addresses: 3");
    const QString b = QStringLiteral("domainSuffix|b.example");
    EXPECT_EQ(scene->item("bypass-rule-" + b)->opacity(), 1.0);

    scene->click("bypass-rule-switch-" + b);
    // Switching off changes only the second part of the count; the total stays at 3 because the
    // rule is still in the list.
    ASSERT_TRUE(test::spinUntil([&] { return textOf("bypass-count") == "Addresses: 3 · 1 off"; }));
    settle();
    EXPECT_EQ(scene->item("bypass-rule-" + b)->opacity(), 0.5);
    EXPECT_FALSE(scene->object("bypass-rule-switch-" + b)->property("checked").toBool());
    // The rule keeps its place: b is still at index 1, between a and c.
    EXPECT_FALSE(container->read(bypassRulesProvider).value()->at(1).enabled);

    // Delete asks nothing.
    scene->click(QStringLiteral("bypass-rule-delete-domainSuffix|a.example"));
    ASSERT_TRUE(test::spinUntil([&] { return storedValues() == QStringList{"b.example", "c.example"}; }));
    settle();
    EXPECT_EQ(rowValues(), (QStringList{"b.example", "c.example"}));
    EXPECT_EQ(textOf("bypass-count"), "Addresses: 2 · 1 off");

    // Clear asks first; Cancel keeps everything.
    openMenuEntry(QStringLiteral("bypass-menu-clear"));
    ASSERT_TRUE(popupOpen("bypass-clear-dialog"));
    EXPECT_EQ(textOf("bypass-clear-question"), "Remove all bypass entries?");
    EXPECT_EQ(textOf("bypass-clear-cancel"), "Cancel");
    scene->click(QStringLiteral("bypass-clear-cancel"));
    settle();
    EXPECT_FALSE(popupOpen("bypass-clear-dialog"));
    EXPECT_EQ(storedValues().size(), 2);

    // Taken after the cancelled question, so the difference covers the confirmed clear alone. Both
    // rules go in one save, not in one save each.
    const int saves = rulesSaves->saves;
    openMenuEntry(QStringLiteral("bypass-menu-clear"));
    scene->click(QStringLiteral("bypass-clear-confirm"));
    ASSERT_TRUE(test::spinUntil([&] { return storedValues().isEmpty(); }));
    settle();
    EXPECT_EQ(rulesSaves->saves, saves + 1);
    EXPECT_TRUE(shown("bypass-empty"));
    EXPECT_FALSE(shown("bypass-count"));
    EXPECT_TRUE(toast().isEmpty()) << "a clear reports nothing";
    // An unreadable file turns into a null value, for which contains() is false, so the check
    // fails without throwing. contains() has to come first, because reading a missing key of a
    // const Json with [] is undefined. A cleared list is stored as an empty array, not by leaving
    // the key out.
    const Json file = folder.readJson(QStringLiteral("bypass_rules.json")).value_or(Json());
    EXPECT_TRUE(file.contains("rules") && file["rules"].is_array() && file["rules"].empty()) << file.dump();

    // With nothing to clear the menu does not offer it.
    scene->click(QStringLiteral("bypass-menu"));
    settle();
    EXPECT_TRUE(shown("bypass-menu-paste"));
    EXPECT_FALSE(shown("bypass-menu-clear"));
}

// A list read while it changes: rules come and go (a paste in another window, a deep link) while
// the user has scrolled halfway and a row's switch has the focus. The row keeps its place and the
// focus, the first visible row stays, and Space still switches the focused rule.
TEST_F(BypassPage, RulesComingAndGoingKeepTheFocusedRowTheFocusAndTheFirstVisibleRow) {
    // Padding to two digits gives site-00 to site-39. Forty rows leave some above and some below
    // the viewport once it is scrolled halfway, so changes on both sides can be tried.
    QList<BypassRule> stored;
    for (int i = 0; i < 40; ++i) {
        stored << suffix(QStringLiteral("site-%1.example").arg(i, 2, 10, QLatin1Char('0')));
    }
    startWith(false, stored);
    auto* list = scene->item(QStringLiteral("bypass-list"));
    ASSERT_NE(list, nullptr);
    scrollHalfway(list);
    // A QPointer turns null when its row is destroyed, so a row that was kept can be told from one
    // made again. The 1 is a point just inside the top edge.
    QPointer<QQuickItem> top = rowAt(list, 1);
    QPointer<QQuickItem> focused = rowAt(list, list->height() / 2);
    ASSERT_TRUE(top && focused && top != focused);
    const QString key = focused->property("ruleKey").toString();
    QPointer<QQuickItem> toggle = focused->findChild<QQuickItem*>(QStringLiteral("bypass-rule-switch-") + key);
    ASSERT_NE(toggle, nullptr);
    toggle->forceActiveFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(toggle->hasActiveFocus());
    auto* model = qobject_cast<QAbstractItemModel*>(list->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    // A model reset makes the view drop its rows and build new ones, and the focus would go with
    // them. The count must stay at zero, so changes have to arrive as single inserts, removals and
    // data changes.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);

    // Two rules are added at the end, one is removed near the start, one is removed at the old end
    // and one near the start is switched. Removing site-01 is the demanding step: the content
    // above gets shorter, so the scroll position has to move with it or the visible rows would
    // slide.
    const std::function<void()> updates[] = {
        [&] { test::await(rules()->addAll({suffix(QStringLiteral("new-1.example")), suffix(QStringLiteral("new-2.example"))})); },
        [&] { test::await(rules()->remove(QStringLiteral("domainSuffix|site-01.example"))); },
        [&] { test::await(rules()->remove(QStringLiteral("domainSuffix|site-39.example"))); },
        [&] { test::await(rules()->toggle(QStringLiteral("domainSuffix|site-02.example"), false)); },
    };
    for (std::size_t step = 0; step < std::size(updates); ++step) {
        SCOPED_TRACE(step);
        updates[step]();
        settle();
        // An ASSERT, because the next line already dereferences toggle.
        ASSERT_TRUE(focused && toggle) << "the focused row was made again";
        EXPECT_TRUE(toggle->hasActiveFocus());
        EXPECT_EQ(rowAt(list, 1), top.data()) << "the first visible row stays";
        EXPECT_EQ(rowAt(list, list->height() / 2), focused.data());
    }
    // Two rules came and two went, so the 40 is reached again.
    EXPECT_EQ(list->property("count").toInt(), 40);
    EXPECT_EQ(resets.count(), 0);

    // The focus is where the keyboard acts: Space switches that rule off.
    scene->key(Qt::Key_Space);
    // The rule is looked up by key, not by index, because the removals have moved the rules.
    ASSERT_TRUE(test::spinUntil([&] {
        const auto now = container->read(bypassRulesProvider).value().value_or(QList<BypassRule>());
        return std::any_of(now.begin(), now.end(), [&](const BypassRule& r) { return r.key() == key && !r.enabled; });
    }));
    settle();
    // This time the row's own data has changed, and it is still the same item with the same focus.
    EXPECT_EQ(focused->opacity(), 0.5);
    EXPECT_TRUE(toggle->hasActiveFocus());
}

TEST_F(BypassPage, TheSimpleViewHasNoMenuKindLabelsOrPasteButton) {
    // Both views go through the same steps, each on a graph of its own, so a difference comes down
    // to the view mode.
    for (const bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "advanced" : "simple");
        startWith(advanced);
        EXPECT_EQ(textOf("fitted-title"), "Bypass VPN");
        EXPECT_EQ(textOf("bypass-empty-title"), "Your exception list is empty");
        // The empty state's icon follows the scale.
        EXPECT_DOUBLE_EQ(scene->item(QStringLiteral("bypass-empty-icon"))->width(), 44);
        // The icon's 44 times 1.5 is 66. The scale is set back so that the rest of the pass runs
        // at 1.
        scene->themeInputs().setUiScale(1.5);
        settle();
        EXPECT_DOUBLE_EQ(scene->item(QStringLiteral("bypass-empty-icon"))->width(), 66);
        scene->themeInputs().setUiScale(1);
        settle();
        EXPECT_EQ(shown("bypass-menu"), advanced);
        EXPECT_EQ(shown("bypass-empty-paste"), advanced);
        ASSERT_EQ(test::await(rules()->addAll({BypassRule{BypassKind::domainKeyword, QStringLiteral("bank"), true, {}}})), 1);
        settle();
        EXPECT_EQ(shown("bypass-rule-kind-domainKeyword|bank"), advanced);
        // The label carries its text in the simple view too; there it is only hidden, so this
        // holds in both passes.
        EXPECT_EQ(textOf("bypass-rule-kind-domainKeyword|bank"), "DOMAIN-KEYWORD");
        // The stored list is emptied for the next pass, which expects the empty state. Then the
        // binding and the scene go before the container, so that no view is left reading from a
        // disposed one.
        test::await(rules()->clear());
        binding.reset();
        scene.reset();
        container->dispose();
        container.reset();
    }
}

TEST_F(BypassPage, ThePasteSheetPreviewsAndAddsWhatWasPasted) {
    startWith(true, {suffix(QStringLiteral("stored.example"))});
    openMenuEntry(QStringLiteral("bypass-menu-paste"));
    ASSERT_TRUE(popupOpen("bypass-paste-sheet"));
    EXPECT_EQ(textOf("bypass-paste-title"), "Paste a list");

    const struct {
        const char* text;
        bool preview;
        const char* line;
        bool addEnabled;
    } readings[] = {
        {"\n   \n# a comment\n! another\n// and one more\n", false, "", false},
        {"junk!!", true, "Add 0? 1 skipped", false},
        // Repeated entries count once; stored ones count too.
        {"fresh.example\nFRESH.example\nstored.example\n0.0.0.0 ads.example tracker.example # hosts\njunk!!", true,
         "Add 4? 1 skipped", true},
    };
    // In the last text the names are fresh, stored, ads and tracker: "FRESH.example" repeats the
    // first, and the hosts line gives its two names but neither its address nor its comment. That
    // makes 4, with "junk!!" as the 1 skipped. Blank lines and comment lines do not count as
    // skipped, so the first text has nothing to preview.
    for (const auto& r : readings) {
        paste(QString::fromUtf8(r.text));
        ASSERT_TRUE(test::spinUntil([&] { return enabled("bypass-paste-add") == r.addEnabled; })) << r.text;
        EXPECT_EQ(shown("bypass-paste-preview"), r.preview) << r.text;
        if (r.preview) {
            EXPECT_EQ(textOf("bypass-paste-preview"), QString::fromUtf8(r.line)) << r.text;
        }
    }
    scene->click(QStringLiteral("bypass-paste-add"));
    ASSERT_TRUE(test::spinUntil([&] { return !popupOpen("bypass-paste-sheet"); }));
    ASSERT_TRUE(test::spinUntil([&] { return !toast().isEmpty(); }));
    // The preview said 4 because it counts readable entries whether stored or not. stored.example
    // was already there, so 3 are new.
    EXPECT_EQ(toast(), "Added 3");
    EXPECT_EQ(toastKind(), kSuccess);
    EXPECT_EQ(storedValues(), (QStringList{"stored.example", "fresh.example", "ads.example", "tracker.example"}));

    // Everything already stored: the sheet still offers it, and says so after Add.
    dropToast();
    openMenuEntry(QStringLiteral("bypass-menu-paste"));
    paste(QStringLiteral("stored.example\nfresh.example"));
    EXPECT_EQ(textOf("bypass-paste-preview"), "Add 2? 0 skipped");
    scene->click(QStringLiteral("bypass-paste-add"));
    ASSERT_TRUE(test::spinUntil([&] { return !toast().isEmpty(); }));
    EXPECT_FALSE(popupOpen("bypass-paste-sheet"));
    EXPECT_EQ(toast(), "Already in the list");
    EXPECT_EQ(toastKind(), kSuccess);
    EXPECT_EQ(storedValues().size(), 4);

    // The empty list's button opens the same sheet; Cancel closes it and reports nothing.
    test::await(rules()->clear());
    settle();
    dropToast();
    scene->click(QStringLiteral("bypass-empty-paste"));
    settle();
    ASSERT_TRUE(popupOpen("bypass-paste-sheet"));
    scene->click(QStringLiteral("bypass-paste-cancel"));
    settle();
    EXPECT_FALSE(popupOpen("bypass-paste-sheet"));
    // An absence cannot be waited for, so a late toast gets 20 ms to show up before the check.
    test::spinFor(20ms);
    EXPECT_TRUE(toast().isEmpty());
}

TEST_F(BypassPage, TheNewestPastedTextIsTheOneRead) {
    startWith(true);
    openMenuEntry(QStringLiteral("bypass-menu-paste"));
    // Thirty thousand lines are meant to keep a reading busy while the next text comes in.
    QString large;
    for (int i = 0; i < 30000; ++i) {
        large += QStringLiteral("host%1.example\n").arg(i);
    }
    // A whole hosts file, then at once a short text: the long reading must not win.
    QQuickItem* field = scene->item(QStringLiteral("bypass-paste-field"));
    field->setProperty("text", large);
    // The event loop does not run between the two assignments, so the first reading cannot be
    // delivered before the second text is set.
    field->setProperty("text", QStringLiteral("one.example\ntwo.example"));
    ASSERT_TRUE(test::spinUntil([&] { return enabled("bypass-paste-add"); }));
    EXPECT_EQ(textOf("bypass-paste-preview"), "Add 2? 0 skipped");
    // Once the long reading has come back too, the short text's result still stands.
    auto* sheet = qobject_cast<BypassPasteViewModel*>(
        scene->object(QStringLiteral("bypass-paste-sheet"))->property("viewModel").value<QObject*>());
    ASSERT_NE(sheet, nullptr);
    // The page does not show when an outdated reading ends, so the view model's own counter is
    // asked. At zero both readings are back; while the long one was still under way, the check
    // below would prove little.
    ASSERT_TRUE(test::spinUntil([&] { return sheet->readingsUnderWay() == 0; }, 60s));
    settle();
    EXPECT_EQ(textOf("bypass-paste-preview"), "Add 2? 0 skipped");

    // The same long text, now the newest, is read to the end, so above it lost for being older and
    // not for its length. All its names differ, so the count equals the number of lines.
    field->setProperty("text", large);
    ASSERT_TRUE(test::spinUntil([&] { return textOf("bypass-paste-preview") == "Add 30000? 0 skipped"; }, 60s));
}

TEST_F(BypassPage, AFailedSaveInTheSheetOrDialogStaysInsideWithTheInput) {
    startWith(true);
    // The failure stays on for both views, so neither save gets through and the stored list is
    // empty throughout.
    rulesSaves->fail = true;
    const struct {
        const char* menu;
        const char* popup;
        const char* field;
        const char* add;
        const char* failure;
    } views[] = {
        {"bypass-menu-paste", "bypass-paste-sheet", "bypass-paste-field", "bypass-paste-add", "bypass-paste-failure"},
        {"bypass-menu-type", "bypass-type-dialog", "bypass-type-value", "bypass-type-add", "bypass-type-failure"},
    };
    for (const auto& v : views) {
        openMenuEntry(QString::fromUtf8(v.menu));
        ASSERT_TRUE(popupOpen(v.popup)) << v.popup;
        if (QByteArray(v.field) == "bypass-paste-field") {
            paste(QStringLiteral("bank.example"));
        } else {
            typeInto(QString::fromUtf8(v.field), QStringLiteral("bank.example"));
        }
        ASSERT_TRUE(test::spinUntil([&] { return enabled(v.add); })) << v.popup;
        scene->click(QString::fromUtf8(v.add));
        // The failure box has its own name in each view, while the message inside goes by one name
        // in both, so the box is what ties the failure to this view.
        ASSERT_TRUE(test::spinUntil([&] { return shown(v.failure); })) << v.popup;
        settle();
        EXPECT_EQ(textOf("exclusion-failure-message"), "Could not save changes. Try again.")
            << v.popup;
        EXPECT_TRUE(popupOpen(v.popup)) << v.popup;
        EXPECT_EQ(textOf(v.field), "bank.example") << v.popup;
        EXPECT_TRUE(enabled(v.add)) << v.popup << ": the user may try again";
        EXPECT_TRUE(toast().isEmpty()) << v.popup << ": shown inside, not as a floating message";
        EXPECT_TRUE(storedValues().isEmpty());
        // The popup stays open after a failure, so it is closed here before the next pass opens
        // the other one.
        QMetaObject::invokeMethod(scene->object(v.popup), "close");
        settle();
    }
}

TEST_F(BypassPage, CancelWhileSavingClosesSilentlyAndTheRulesStillLand) {
    startWith(true);
    // One gate serves both passes: open() lets the waiting save through, and the next save is held
    // again.
    rulesSaves->hold = test::AnswerGate();
    const struct {
        const char* menu;
        const char* popup;
        const char* value;
        const char* add;
        const char* cancel;
    } views[] = {
        {"bypass-menu-paste", "bypass-paste-sheet", "pasted.example", "bypass-paste-add", "bypass-paste-cancel"},
        {"bypass-menu-type", "bypass-type-dialog", "typed.example", "bypass-type-add", "bypass-type-cancel"},
    };
    QStringList expected;
    for (const auto& v : views) {
        openMenuEntry(QString::fromUtf8(v.menu));
        if (QByteArray(v.popup) == "bypass-paste-sheet") {
            paste(QString::fromUtf8(v.value));
        } else {
            typeInto(QStringLiteral("bypass-type-value"), QString::fromUtf8(v.value));
        }
        scene->click(QString::fromUtf8(v.add));
        // The save must have reached the gate before Cancel is clicked, or the test would cancel
        // an add that had not begun.
        ASSERT_TRUE(test::spinUntil([&] { return rulesSaves->hold->waiting() == 1; })) << v.popup;
        settle();
        EXPECT_FALSE(enabled(v.add)) << v.popup << ": not while saving";
        scene->click(QString::fromUtf8(v.cancel));
        settle();
        EXPECT_FALSE(popupOpen(v.popup)) << v.popup;
        // Opened only after the popup has closed, so the answer comes when the view that asked for
        // the save is gone. The rules must land all the same.
        rulesSaves->hold->open(true);
        // The list grows over the passes: pasted.example alone first, then pasted.example and
        // typed.example.
        expected << QString::fromUtf8(v.value);
        ASSERT_TRUE(test::spinUntil([&] { return storedValues() == expected; })) << v.popup;
        settle();
        EXPECT_EQ(rowValues(), expected) << v.popup;
        test::spinFor(20ms);
        EXPECT_TRUE(toast().isEmpty()) << v.popup;
    }
}

TEST_F(BypassPage, InAShortWindowTheAddAsTypeDialogStaysInsideAndItsContentScrolls) {
    startWith(true);
    resize(800, 240);
    openMenuEntry(QStringLiteral("bypass-menu-type"));
    ASSERT_TRUE(popupOpen("bypass-type-dialog"));
    // Positions are measured below, so the opening animation has to be over first.
    scene->stepAnimations(400);
    const QRectF window(QPointF(0, 0), QSizeF(scene->window().size()));
    // The frame the dialog draws fills it.
    auto* dialog = qobject_cast<QQuickItem*>(scene->object("bypass-type-dialog")->property("background").value<QObject*>());
    ASSERT_NE(dialog, nullptr);
    // A Qt popup is not an item itself, so its background is measured instead, in scene
    // coordinates so that it can be compared with the window.
    const QRectF box = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
    EXPECT_GE(box.top(), 0);
    EXPECT_LE(box.bottom(), window.bottom());
    // Checked before anything is scrolled: the button must be in view from the start.
    EXPECT_TRUE(window.contains(rectOf(QStringLiteral("bypass-type-add")))) << "the actions stay reachable";
    QQuickItem* scroll = item(QStringLiteral("bypass-type-scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->property("contentHeight").toReal(), scroll->height()) << "the rest is a scroll away";
    // The value field below is reached by scrolling.
    scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
    settle();
    EXPECT_TRUE(box.contains(rectOf(QStringLiteral("bypass-type-value")).center()));
}

TEST_F(BypassPage, AddAsTypeAddsOnlyValuesThatSuitTheChosenKind) {
    startWith(true);
    const struct {
        const char* kind;
        const char* value;
        bool added;
        BypassKind storedKind;
        const char* storedValue;
    } cases[] = {
        {"DOMAIN-WILDCARD", "example.com", false, {}, ""},
        // A comma would add a policy of the user's choosing to the compiled rule.
        {"DOMAIN-KEYWORD", "a,REJECT", false, {}, ""},
        {"DOMAIN-KEYWORD", "bank", true, BypassKind::domainKeyword, "bank"},
        {"DOMAIN-WILDCARD", "*.shop.example", true, BypassKind::domainWildcard, "*.shop.example"},
        {"IP-CIDR", "10.1.2.3", true, BypassKind::ipCidr, "10.1.2.3/32"},
        {"DOMAIN", "exact.example", true, BypassKind::domainExact, "exact.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.value);
        dropToast();
        openMenuEntry(QStringLiteral("bypass-menu-type"));
        ASSERT_TRUE(popupOpen("bypass-type-dialog"));
        // From the second pass on, this also shows that the kind chosen in the pass before is not
        // carried over.
        EXPECT_EQ(textOf("bypass-type-kind"), "DOMAIN-SUFFIX") << "every dialog starts at the suffix kind";
        scene->click(QStringLiteral("bypass-type-kind"));
        settle();
        scene->click(QStringLiteral("bypass-type-kind-") + QString::fromUtf8(c.kind));
        settle();
        EXPECT_EQ(textOf("bypass-type-kind"), QString::fromUtf8(c.kind));
        typeInto(QStringLiteral("bypass-type-value"), QString::fromUtf8(c.value));
        // For a refused value the number must not move: it has to be caught before a save is
        // tried, not by a save that fails.
        const int saves = rulesSaves->saves;
        scene->click(QStringLiteral("bypass-type-add"));
        settle();
        if (!c.added) {
            EXPECT_TRUE(popupOpen("bypass-type-dialog"));
            EXPECT_TRUE(shown("bypass-type-failure"));
            EXPECT_EQ(textOf("exclusion-failure-message"), "Not a valid domain or IP");
            EXPECT_EQ(rulesSaves->saves, saves) << "nothing saved";
            // A refusal leaves the dialog open, so it is closed before the next pass goes to the
            // menu.
            scene->click(QStringLiteral("bypass-type-cancel"));
            settle();
            continue;
        }
        ASSERT_TRUE(test::spinUntil([&] { return !toast().isEmpty(); }));
        EXPECT_FALSE(popupOpen("bypass-type-dialog"));
        EXPECT_EQ(toast(), "Added 1");
        // New rules go to the end of the list, so the last one is the one just added.
        const auto stored = container->read(bypassRulesProvider).value().value_or(QList<BypassRule>());
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.last().kind, c.storedKind);
        EXPECT_EQ(stored.last().value, QString::fromUtf8(c.storedValue));
    }
    // Looks at the list as a whole, so a comma would be found even if a refused value had been
    // stored after all.
    for (const QString& value : storedValues()) {
        EXPECT_FALSE(value.contains(QLatin1Char(','))) << value.toStdString();
    }
}

} // namespace
} // namespace tarvel
