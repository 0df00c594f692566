/*
 * Checks the search panel from the marked range in one excerpt up to whole searches over a
 * workspace. The fixture puts a panel in the test window and records its jumps as text. Searches
 * finish later than the typing that starts them, so tests wait for idle() before they read hits,
 * summary or the shown query.
 */
#include "app/ui/workbench/search_panel.h"

#include "tests/app/editor_nav/nav_test_support.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace zrv::ui::workbench::test {
namespace {

TEST(SearchMarks, RangeTable)
{
    struct Case {
        const char* excerpt;
        const char* query;
        std::optional<std::pair<int, int>> range;
    };
    // A range is start and length in the excerpt's own units: "Page" in "let Page = 1" gives 4 and
    // 4. For the dotted capitals the match is at 5 in the lower-cased text (two units each, then
    // the space) but at 3 in the excerpt.
    const Case cases[] = {
        { "let Page = 1", "page", std::make_pair(4, 4) },
        { "let Page = 1", "  page ", std::make_pair(4, 4) },
        { "let Page = 1", "", std::nullopt },
        { "let Page = 1", "zz", std::nullopt },
        // Lower-casing "İ" gives two units; the mark still lands on "abc" itself.
        { "İİ abc", "ABC", std::make_pair(3, 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.excerpt);
        EXPECT_EQ(mark_range(u8(c.excerpt), u8(c.query)), c.range);
    }
}

class SearchPanelTest : public NavTest {
public:
    void open(project::FileMap files)
    {
        make(std::move(files));
        panel = new SearchPanel(
            *workspace,
            [this](const QString& path, int line, int col, int length) {
                // One string per jump, as path, line, column and length, so a whole jump is
                // compared at once.
                jumps << QStringLiteral("%1 %2 %3 %4").arg(path).arg(line).arg(col).arg(length);
            },
            window.get());
        panel->resize(300, 500);
        panel->show();
    }

    void type(const QString& text)
    {
        panel->field()->setText(text);
        // A failed ASSERT here leaves type() but not the calling test, whose later checks still
        // run.
        ASSERT_TRUE(zrv::testing::spin_until([&] { return panel->idle(); }));
    }

    SearchPanel* panel { nullptr };
    QStringList jumps;
};

TEST_F(SearchPanelTest, SameHitsAsASynchronousRunWithSummary)
{
    project::FileMap files;
    files[u8("pages/index/index.js")]
        = project::FileData::of_text(u8("a\nb\nc\nPage({ data: {} })"));
    files[u8("pages/index/index.wxml")] = project::FileData::of_text(u8("<view>page</view>"));
    // Holds the word as bytes, not as text; the summary of two hits in two files shows that it is
    // not searched.
    files[u8("logo.png")] = project::FileData::of_bytes("page");
    open(files);
    type(u8("  page "));
    // The panel trims its query, so its hits equal those of a direct search for "page".
    EXPECT_EQ(panel->hits(), project::search_files(files, u8("page")));
    EXPECT_EQ(panel->summary()->text(), u8("2 处，2 个文件"));
    type(u8("nothing here"));
    EXPECT_TRUE(panel->hits().empty());
    EXPECT_EQ(panel->summary()->text(), u8("没有找到"));
    type(u8("   "));
    EXPECT_TRUE(panel->summary()->isHidden());
}

TEST_F(SearchPanelTest, NewestQueryWins)
{
    project::FileMap files;
    QString big;
    for (int i = 0; i < 2000; ++i)
        big += u8("nothing to see on this line\n");
    for (int i = 0; i < 200; ++i)
        files[QStringLiteral("f%1.js").arg(i, 3, 10, QChar(u'0'))]
            = project::FileData::of_text(big);
    files[u8("z.js")] = project::FileData::of_text(u8("needle"));
    open(files);
    // Attached before the first query, so that it counts each emission from both.
    QSignalSpy searched(panel, &SearchPanel::searched);
    // No event loop runs between these two calls, so the second query replaces the first before
    // any result can be delivered.
    panel->field()->setText(u8("absent"));
    panel->field()->setText(u8("needle"));
    ASSERT_TRUE(zrv::testing::spin_until([&] { return panel->idle(); }, 20000));
    // Only the newest query's hits are ever shown.
    EXPECT_EQ(searched.size(), 1);
    EXPECT_EQ(panel->shown_query(), u8("needle"));
    ASSERT_EQ(panel->hits().size(), 1u);
    EXPECT_EQ(panel->hits()[0].path, u8("z.js"));
}

TEST_F(SearchPanelTest, PickJumpsAndStaysMarkedAcrossSearches)
{
    project::FileMap files;
    QString text;
    for (int i = 1; i < 12; ++i)
        text += u8("x\n");
    text += u8("    data: {}");
    files[u8("pages/index/index.js")] = project::FileData::of_text(text);
    open(files);
    type(u8("data"));
    ASSERT_EQ(panel->hits().size(), 1u);
    panel->pick(panel->hits()[0]);
    EXPECT_EQ(jumps, QStringList { u8("pages/index/index.js 12 4 4") });
    EXPECT_EQ(panel->picked(), u8("pages/index/index.js:12:4"));
    // Results stay as they were while the files change; the next query sees the change.
    workspace->edit(u8("pages/index/index.js"), u8("gone"));
    EXPECT_EQ(panel->hits().size(), 1u);
    // The query has to differ from "data": QLineEdit sends no textChanged when the same text is
    // set again.
    type(u8("dat"));
    EXPECT_TRUE(panel->hits().empty());
}

} // namespace
} // namespace zrv::ui::workbench::test
