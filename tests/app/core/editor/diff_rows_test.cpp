/*
 * Checks line diffs at two levels: the edit script, whose entries are marked ' ', '-' or '+', and
 * the display rows built from it, where long unchanged runs fold into skip rows. Row tests mostly
 * go through shown(), which turns each row into one string so that a whole diff compares with a
 * literal list. The script test instead rebuilds both texts from the entries. The last test
 * requires the forms that work from places in the texts to yield the same rows as the copying
 * form.
 */
#include "app/core/editor/diff_rows.h"

#include <gtest/gtest.h>

namespace zrv::editor {
namespace {

// No newline follows the last line, so lines(1, 3) is three lines. A trailing newline would count
// as a further, empty line in the diffs below.
QString lines(int from, int to, const char* mark = "line ")
{
    QStringList out;
    for (int k = from; k <= to; ++k)
        out.append(QString::fromLatin1(mark) + QString::number(k));
    return out.join(u'\n');
}

// Rows as "kind old new text" with "." for an absent number.
QStringList shown(const std::vector<DiffRow>& rows)
{
    QStringList out;
    for (const DiffRow& r : rows) {
        const char* kind = r.kind == DiffRow::Kind::Skip ? "skip"
            : r.kind == DiffRow::Kind::Added             ? "+"
            : r.kind == DiffRow::Kind::Removed           ? "-"
                                                         : " ";
        out.append(
            QStringLiteral("%1 %2 %3 %4")
                .arg(QString::fromLatin1(kind),
                    r.old_line ? QString::number(*r.old_line) : QStringLiteral("."),
                    r.new_line ? QString::number(*r.new_line) : QStringLiteral("."), r.text));
    }
    return out;
}

TEST(DiffRows, OneEditedLineShowsItsContextAndTwoSkips)
{
    const QString before = lines(1, 30);
    QString after = before;
    after.replace(QStringLiteral("line 10\n"), QStringLiteral("line ten\n"));
    EXPECT_EQ(shown(diff_rows(line_diff(before, after))),
        QStringList({ "skip . . 6", "  7 7 line 7", "  8 8 line 8", "  9 9 line 9",
            "- 10 . line 10", "+ . 10 line ten", "  11 11 line 11", "  12 12 line 12",
            "  13 13 line 13", "skip . . 17" }));
}

TEST(DiffRows, NearbyChangesShareABlock)
{
    auto entries = [](int second) {
        std::vector<DiffEntry> out;
        for (int k = 0; k < 30; ++k)
            out.push_back({ k == 10 || k == second ? '+' : ' ', QString::number(k) });
        return out;
    };
    // Changes at 10 and 17 have six unchanged entries between them, just the three of context each
    // one shows, so only the runs before and after fold. With the second at 18 there are seven,
    // and the middle one becomes a skip row.
    const std::vector<DiffRow> joined = diff_rows(entries(17));
    EXPECT_EQ(std::count_if(joined.begin(), joined.end(),
                  [](const DiffRow& r) { return r.kind == DiffRow::Kind::Skip; }),
        2);
    const QStringList apart = shown(diff_rows(entries(18)));
    EXPECT_TRUE(apart.contains(QStringLiteral("skip . . 1")));
}

TEST(DiffRows, AddedFilesAgainstTheEmptyText)
{
    // An empty text is one empty line. Against "a\nb\n" it matches the empty piece after the last
    // newline and stays as old 1, new 3; against "a\nb" it has no match and is removed.
    EXPECT_EQ(shown(diff_rows(line_diff(QString(), QStringLiteral("a\nb\n")))),
        QStringList({ "+ . 1 a", "+ . 2 b", "  1 3 " }));
    EXPECT_EQ(shown(diff_rows(line_diff(QString(), QStringLiteral("a\nb")))),
        QStringList({ "- 1 . ", "+ . 1 a", "+ . 2 b" }));
    EXPECT_EQ(shown(diff_rows(line_diff(QStringLiteral("a\nb"), QString()))),
        QStringList({ "- 1 . a", "- 2 . b", "+ . 1 " }));
    // Nothing changed: one skip row, no change rows.
    EXPECT_EQ(shown(diff_rows(line_diff(lines(1, 5), lines(1, 5)))), QStringList({ "skip . . 5" }));
    EXPECT_EQ(shown(diff_rows(line_diff(QString(), QString()))), QStringList({ "skip . . 1" }));
}

// The script turns the old text into the new one, whatever the texts.
TEST(DiffRows, LineDiffRebuildsBothTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        { "a\nb\nc\nd", "a\nx\nc\ny\nd" },
        { "a\nb\nc", "c\nb\na" },
        { "", "x" },
        { "same", "same" },
        { "a\na\na\nb", "b\na\na\na" },
        { "1\n2\n3\n4\n5\n6", "0\n2\n3\n5\n6\n7" },
    };
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(a);
        const QString before = QString::fromLatin1(a);
        const QString after = QString::fromLatin1(b);
        // Both caps must give a script that rebuilds the texts. How short the script is gets
        // checked only further down, with the default cap.
        for (const int cap : { 2000, 1 }) {
            QStringList old_side;
            QStringList new_side;
            for (const DiffEntry& e : line_diff(before, after, cap)) {
                if (e.kind != '+') old_side.append(e.text);
                if (e.kind != '-') new_side.append(e.text);
            }
            EXPECT_EQ(old_side.join(u'\n'), before);
            EXPECT_EQ(new_side.join(u'\n'), after);
        }
    }
    // The shortest script: one removal and one addition for one changed line.
    const auto script = line_diff(
        lines(1, 100), lines(1, 100).replace(QStringLiteral("line 50"), QStringLiteral("x")));
    EXPECT_EQ(std::count_if(
                  script.begin(), script.end(), [](const DiffEntry& e) { return e.kind != ' '; }),
        2);
}

// The diff dialog's rows come from the lines' places in the texts: the same rows as from the
// lines' copies, removed lines read from the old text and added ones from the new.
TEST(DiffRows, PlacesInTheTextsGiveTheSameRows)
{
    const std::pair<QString, QString> cases[] = {
        { lines(1, 30), lines(1, 30).replace(QStringLiteral("line 10\n"), QStringLiteral("x\n")) },
        { lines(1, 12), lines(3, 40, "new ") },
        { QString(), QStringLiteral("a\nb\n") },
        { QStringLiteral("a\r\nb"), QStringLiteral("b\na\r\n") },
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(qPrintable(before));
        // Spans carry places and not text, so diff_rows needs both texts here; diff_texts starts
        // from the texts alone and has to agree too.
        EXPECT_EQ(shown(diff_rows(project::line_diff_spans(before, after), before, after)),
            shown(diff_rows(line_diff(before, after))));
        EXPECT_EQ(shown(diff_texts(before, after)), shown(diff_rows(line_diff(before, after))));
    }
}

} // namespace
} // namespace zrv::editor
