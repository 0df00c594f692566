/*
 * Checks quick open at two levels: the ranking as a plain function over a file map and a tab list,
 * then the dialog driven by key events. The dialog tests open it over a small workspace, send keys
 * to its text field and read back the selected row and the value passed to the callback.
 */
#include "app/ui/workbench/quick_open.h"

#include "tests/app/editor_nav/nav_test_support.h"

#include <QTest>

namespace zrv::ui::workbench::test {
namespace {

TEST(QuickMatches, RankingTable)
{
    const project::FileMap files = texts({ "app.js", "app.json", "app.wxss", "pages/app/app.wxml",
        "pages/index/index.js", "pages/index/index.wxml", "utils/util.js" });
    struct Case {
        const char* query;
        QStringList first;
    };
    // Letters match in order but need not be adjacent, so "ix" finds "index"; case and blanks
    // inside the query do not count. Each row names just the leading results to compare.
    const Case cases[] = {
        { "index", { u8("pages/index/index.js"), u8("pages/index/index.wxml") } },
        { "app", { u8("app.js"), u8("app.json"), u8("app.wxss"), u8("pages/app/app.wxml") } },
        { "APP", { u8("app.js"), u8("app.json"), u8("app.wxss"), u8("pages/app/app.wxml") } },
        { "in dex", { u8("pages/index/index.js"), u8("pages/index/index.wxml") } },
        { "ix", { u8("pages/index/index.js"), u8("pages/index/index.wxml") } },
        { "zzz", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(quick_matches(files, {}, u8(c.query)).mid(0, c.first.size()), c.first);
    }
}

TEST(QuickMatches, BlankQueryListsTabsLastFirstThenTheRestCutToSixty)
{
    project::FileMap files;
    // Two-digit padding gives f00.js to f79.js, so sorting by name equals sorting by number, and
    // 80 files exceed the limit of sixty.
    for (int i = 0; i < 80; ++i)
        files[QStringLiteral("f%1.js").arg(i, 2, 10, QChar(u'0'))] = project::FileData::of_text({});
    const QStringList tabs { u8("f70.js"), u8("f05.js") };
    const QStringList got = quick_matches(files, tabs, u8("   "));
    ASSERT_EQ(got.size(), kQuickOpenMax);
    EXPECT_EQ(
        got.mid(0, 4), (QStringList { u8("f05.js"), u8("f70.js"), u8("f00.js"), u8("f01.js") }));
    // An open tab is moved to the front, not listed again among the rest.
    EXPECT_EQ(got.count(u8("f05.js")), 1);
    // Matches are cut to sixty too.
    EXPECT_EQ(quick_matches(files, {}, u8("f")).size(), kQuickOpenMax);
}

class QuickOpenTest : public NavTest {
public:
    void open(project::FileMap files)
    {
        make(std::move(files));
        dialog = show_quick_open(window.get(), *workspace,
            [this](std::optional<QString> path) { chosen = std::move(path); });
    }
    void key(Qt::Key k) { QTest::keyClick(dialog->field(), k); }

    QuickOpen* dialog { nullptr };
    // The outer optional is empty until the callback runs; the inner one is empty when the dialog
    // was dismissed without a choice.
    std::optional<std::optional<QString>> chosen;
};

TEST_F(QuickOpenTest, ArrowsWrapAndEnterChooses)
{
    open(texts({ "a.js", "b.js", "c.js" }));
    EXPECT_EQ(dialog->matches().size(), 3);
    // Three rows: Up from row 0 wraps to 2, and Down from 2 wraps back to 0.
    key(Qt::Key_Up);
    EXPECT_EQ(dialog->selected(), 2);
    key(Qt::Key_Down);
    EXPECT_EQ(dialog->selected(), 0);
    // Moves to row 1 first, so that the return to row 0 on typing can be seen.
    key(Qt::Key_Down);
    QTest::keyClicks(dialog->field(), u8("c"));
    EXPECT_EQ(dialog->selected(), 0) << "typing selects the first match";
    key(Qt::Key_Return);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, u8("c.js"));
}

TEST_F(QuickOpenTest, NoMatchEnterDoesNothingAndEscapeDismisses)
{
    open(texts({ "a.js" }));
    QTest::keyClicks(dialog->field(), u8("zzz"));
    EXPECT_TRUE(dialog->matches().isEmpty());
    // With no rows, Down leaves the index at 0 and Enter leaves the callback uncalled.
    key(Qt::Key_Down);
    EXPECT_EQ(dialog->selected(), 0);
    key(Qt::Key_Return);
    EXPECT_FALSE(chosen);
    key(Qt::Key_Escape);
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(*chosen);
}

} // namespace
} // namespace zrv::ui::workbench::test
