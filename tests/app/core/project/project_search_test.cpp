/*
 * Checks text search over a project's file map, the rule that tells text uploads from binary ones,
 * and uploading into a ProjectWorkspace. The search and text-rule cases are plain calls on data
 * built in memory. The upload cases go through a fixture helper that waits for the callback-based
 * upload to finish and returns its outcome. The fixture also records the path of each overwrite
 * question, so a test can tell whether the user would have been asked.
 */
#include "app/core/project/project_search.h"
#include "app/core/project/workspace.h"

#include "tests/app/core/project/project_test_support.h"

#include <QSignalSpy>

namespace zrv::project::test {
namespace {

FileMap one(const QString& path, const QString& text)
{
    FileMap files;
    files[path] = FileData::of_text(text);
    return files;
}

TEST(ProjectSearch, MatchesTable)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        std::vector<std::pair<int, int>> hits; // (line, col)
    };
    const Case cases[] = {
        { "AnyCase", u8("page\nPAGE\nPage\npa ge"), u8("Page"), { { 1, 0 }, { 2, 0 }, { 3, 0 } } },
        { "FirstOccurrenceOnly", u8("a foo b foo"), u8("foo"), { { 1, 2 } } },
        { "EmptyQuery", u8("abc"), QString(), {} },
        { "NoMatch", u8("abc"), u8("zz"), {} },
        { "LastLineWithoutNewline", u8("x\n\nend foo"), u8("FOO"), { { 3, 4 } } },
        { "LineFeedInQueryNeverMatches", u8("a\nb"), u8("a\nb"), {} },
        // Lower-casing "İ" gives two units: a column taken from the lower-cased line would
        // land three units late.
        { "ColumnOnTheLineItself", u8("İİİ abc"), u8("ABC"), { { 1, 4 } } },
        { "CarriageReturnsStayInTheLine", u8("one\r\ntwo foo\r\n"), u8("foo"), { { 2, 4 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hits = search_files(one(u8("a.js"), c.text), c.query);
        std::vector<std::pair<int, int>> got;
        for (const SearchHit& hit : hits)
            got.emplace_back(hit.line, hit.col);
        EXPECT_EQ(got, c.hits);
    }
}

TEST(ProjectSearch, ExcerptCutsFortyBeforeAndEightyAfter)
{
    // The match starts at column 100, so the excerpt keeps columns 60 to 99, the match, and 80 of
    // the 200 characters after it. An ellipsis marks the cut in front; the cut at the end has no
    // mark.
    const QString line = QString(100, u'x') + u8("needle") + QString(200, u'y');
    const auto hits = search_files(one(u8("a.js"), line), u8("needle"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].col, 100);
    EXPECT_EQ(hits[0].text, QChar(0x2026) + QString(40, u'x') + u8("needle") + QString(80, u'y'));

    // Near the start nothing is cut and surrounding blanks go.
    const auto early = search_files(one(u8("a.js"), u8("   let needle = 1;  ")), u8("needle"));
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].text, u8("let needle = 1;"));
}

TEST(ProjectSearch, VisitsTextFilesInPathOrderAndStopsAtThreeHundred)
{
    // b.js goes into the map before a.js and holds 400 matching lines, so both the visiting order
    // and the cap show in the result. The picture's bytes also spell the query, but binary entries
    // are not searched.
    FileMap files;
    QString many;
    for (int i = 0; i < 400; ++i)
        many += u8("hit\n");
    files[u8("b.js")] = FileData::of_text(many);
    files[u8("a.js")] = FileData::of_text(u8("hit"));
    files[u8("img.png")] = FileData::of_bytes("hit");
    const auto hits = search_files(files, u8("hit"));
    ASSERT_EQ(hits.size(), 300u);
    EXPECT_EQ(hits.front().path, u8("a.js"));
    EXPECT_EQ(hits[1].path, u8("b.js"));
    EXPECT_EQ(hits.back().line, 299);

    int asked = 0;
    // The stop callback answers false the first time and true the second. The one hit from a.js is
    // still returned: stopping keeps what was found so far.
    const auto stopped = search_files(files, u8("hit"), [&] { return ++asked > 1; });
    EXPECT_EQ(stopped.size(), 1u);
}

TEST(ProjectSearch, AsTextTable)
{
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        bool text;
    };
    // A picture ending decides before the content is looked at, and in either letter case. For the
    // other names the bytes decide: a zero byte or invalid UTF-8 means binary, whatever the
    // ending. The explicit length 3 is needed because a plain C string would end at the zero byte.
    const Case cases[] = {
        { "PngEvenWhenUtf8", u8("photo.PNG"), "plain", false },
        { "ZeroByte", u8("notes.txt"), QByteArray("a\0b", 3), false },
        { "UnknownEndingUtf8", u8("data.bin"), "hello", true },
        { "NotUtf8", u8("a.txt"), "\xff\xfe", false },
        { "Chinese", u8("a.md"), "中文", true },
        { "NoExtension", u8("Makefile"), "all:", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(as_text(c.file, c.bytes).has_value(), c.text);
    }
}

class UploadTest : public ::testing::Test {
public:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        FileMap files;
        files[u8("pages/a.js")] = FileData::of_text(u8("old"));
        ws = std::make_unique<ProjectWorkspace>(
            Project(Json { { "id", "p1" }, { "name", "P" } }), files, ProjectWorkspace::Options {});
    }

    // Uploads the items and gives the same answer to each overwrite question. If no outcome
    // arrives in time, the expectation fails and an empty outcome is returned, so the caller never
    // reads an empty optional.
    UploadOutcome upload(const QString& folder, std::vector<UploadItem> items, bool yes)
    {
        std::optional<UploadOutcome> out;
        upload_files(
            *ws, folder, std::move(items),
            [&](const QString& path, std::function<void(bool)> answer) {
                asked << path;
                answer(yes);
            },
            [&](UploadOutcome outcome) { out = std::move(outcome); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        return out.value_or(UploadOutcome {});
    }

    std::unique_ptr<ProjectWorkspace> ws;
    QStringList asked;
};

TEST_F(UploadTest, StoresTextAndBytesAndSkipsHiddenAndLargeFiles)
{
    const QByteArray png("\x89PNG", 4);
    std::vector<UploadItem> items;
    // Only the part after the last backslash becomes the file name, so this item is stored as
    // pages/b.js.
    items.push_back(UploadItem::of(u8("C:\\Users\\me\\b.js"), "let b"));
    items.push_back(UploadItem::of(u8("logo.png"), png));
    items.push_back(UploadItem::of(u8(".DS_Store"), "x"));
    // The size is given apart from the bytes, so the limit can be tested without a large buffer.
    // One byte over the limit is refused; exactly the limit is accepted.
    items.push_back(UploadItem { u8("huge.mp4"), kMaxUploadBytes + 1, {} });
    items.push_back(UploadItem { u8("edge.txt"), kMaxUploadBytes, QByteArray(10, 'a') });
    QSignalSpy external(ws.get(), &ProjectWorkspace::external);
    const UploadOutcome outcome = upload(u8("pages"), std::move(items), true);

    // The three are b.js, logo.png and edge.txt. The hidden file is dropped without a message,
    // while the oversized one is reported by name.
    EXPECT_EQ(outcome.added, 3);
    EXPECT_EQ(outcome.messages, QStringList { u8("huge.mp4 超过 10MB，没有上传") });
    EXPECT_EQ(ws->text(u8("pages/b.js")), u8("let b"));
    EXPECT_EQ(ws->files().at(u8("pages/logo.png")).bytes, png);
    EXPECT_TRUE(ws->is_dirty(u8("pages/logo.png")));
    EXPECT_FALSE(ws->has_file(u8("pages/.DS_Store")));
    // An upload adds the file but opens no tab for it.
    EXPECT_FALSE(ws->tabs().contains(u8("pages/b.js")));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(wait_until([&] { return external.size() >= 1; }));
}

TEST_F(UploadTest, OverwriteOnlyWhenTheAnswerIsYes)
{
    std::vector<UploadItem> declined { UploadItem::of(u8("a.js"), "new") };
    EXPECT_EQ(upload(u8("pages"), std::move(declined), false).added, 0);
    // The question carries the full project path, not the bare name of the item. It is checked
    // before the second upload, because asked keeps growing within a test.
    EXPECT_EQ(asked, QStringList { u8("pages/a.js") });
    EXPECT_EQ(ws->text(u8("pages/a.js")), u8("old"));

    std::vector<UploadItem> accepted { UploadItem::of(u8("a.js"), "new") };
    EXPECT_EQ(upload(u8("pages"), std::move(accepted), true).added, 1);
    EXPECT_EQ(ws->text(u8("pages/a.js")), u8("new"));
}

} // namespace
} // namespace zrv::project::test
