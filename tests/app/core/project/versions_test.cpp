/*
 * Tests the line diff and the client of a project's version history. The diff tests check two
 * properties on fixed and random texts: the entries rebuild both inputs, and the number of edits
 * is the smallest possible, as counted by lcs_edits or by the installed diff program. Past a cap
 * on edits they expect a plain block of removals followed by additions instead. The history tests
 * run against a fake service: SetUp records three versions, helper methods turn the callbacks into
 * waiting calls, and queued responses and request counts show when the client asks the service and
 * when it uses its cache.
 */
#include "app/core/project/line_diff.h"
#include "app/core/project/versions.h"

#include "tests/app/core/project/project_test_support.h"
#include "tests/support/cloud_fake/project_versions.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>

namespace zrv::project::test {
namespace {

// "-a" style: each entry's kind and text, for comparing with a table.
QStringList shown(const std::vector<DiffEntry>& entries)
{
    QStringList out;
    for (const DiffEntry& e : entries)
        out.append(QChar::fromLatin1(e.kind) + e.text);
    return out;
}

TEST(LineDiff, SmallPairs)
{
    // Texts are split at line feeds, so a final feed adds an empty last line: "a\nb\n" has three
    // lines, and the third shows as a lone space. For the same reason an empty text is one empty
    // line, shown as a lone "-" when removed.
    const struct {
        const char* name;
        const char* before;
        const char* after;
        QStringList expected;
    } cases[] = {
        { "two lines for one", "x\ny", "z", { "-x", "-y", "+z" } },
        { "one line replaced", "a\nx\nb", "a\ny\nb", { " a", "-x", "+y", " b" } },
        { "removed and added", "a\nb\nc\nd", "a\nc\nd\ne", { " a", "-b", " c", " d", "+e" } },
        { "swapped", "a\nb", "b\na", { "-a", " b", "+a" } },
        { "empty against one line", "", "a", { "-", "+a" } },
        { "equal", "a\nb\n", "a\nb\n", { " a", " b", " " } },
        { "carriage return kept", "a\r\nb", "a\nb", { "-a\r", "+a", " b" } },
        { "final line feed", "a", "a\n", { " a", "+" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            shown(line_diff(QString::fromUtf8(c.before), QString::fromUtf8(c.after))), c.expected);
    }
}

QString join_lines(const QStringList& lines)
{
    return lines.join(u'\n');
}

// Both texts as the entries rebuild them.
std::pair<QString, QString> rebuilt(const std::vector<DiffEntry>& entries)
{
    // Unchanged entries go to both lists, removals only to the first and additions only to the
    // second. Any lost, repeated or misplaced line therefore shows up as a difference from an
    // input.
    QStringList a;
    QStringList b;
    for (const DiffEntry& e : entries) {
        if (e.kind != '+') a.append(e.text);
        if (e.kind != '-') b.append(e.text);
    }
    return { join_lines(a), join_lines(b) };
}

int edits(const std::vector<DiffEntry>& entries)
{
    return int(std::count_if(
        entries.begin(), entries.end(), [](const DiffEntry& e) { return e.kind != ' '; }));
}

// The fewest insertions and deletions, from the longest common subsequence (O(nm)).
int lcs_edits(const QStringList& a, const QStringList& b)
{
    // One row of the table is enough. After pass i, row[j] is the length of the longest common
    // subsequence of the first i lines of a and the first j lines of b. Column 0 stays 0.
    std::vector<int> row(size_t(b.size() + 1), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = 0;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // This column's value from the previous pass is saved before it is overwritten,
            // because the next column needs it as its diagonal.
            const int up = row[size_t(j)];
            row[size_t(j)] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(up, row[size_t(j - 1)]);
            diagonal = up;
        }
    }
    // A line outside the common subsequence is either deleted from a or inserted from b. For "a,
    // b" against "b, a" the subsequence is one line long, so 2 + 2 - 2 gives 2 edits, as in the
    // "swapped" case above.
    return int(a.size() + b.size()) - 2 * row[size_t(b.size())];
}

TEST(LineDiff, RandomPairsAreMinimalAndRebuildBothTexts)
{
    // The fixed seed makes each run draw the same texts, so a failing round can be repeated.
    QRandomGenerator rng(73);
    for (int round = 0; round < 300; ++round) {
        auto text = [&rng](int lines) {
            QStringList out;
            for (int k = 0; k < lines; ++k)
                out.append(QString(QChar(u'a' + int(rng.bounded(4)))));
            return out;
        };
        // Up to 39 lines drawn from four letters: lines repeat often, so many different alignments
        // compete and a script that is not minimal is likely to show.
        const QStringList a = text(int(rng.bounded(40)));
        const QStringList b = text(int(rng.bounded(40)));
        SCOPED_TRACE(round);
        const auto entries = line_diff(join_lines(a), join_lines(b));
        const auto [ra, rb] = rebuilt(entries);
        EXPECT_EQ(ra, join_lines(a));
        EXPECT_EQ(rb, join_lines(b));
        // An empty list still splits into one empty line.
        EXPECT_EQ(edits(entries),
            lcs_edits(a.isEmpty() ? QStringList { QString() } : a,
                b.isEmpty() ? QStringList { QString() } : b));
    }
}

// Pairs whose shortest scripts lie on both sides of the 2,000-edit cap: below it the script
// is minimal, above it the middle between the common head and tail is the block form.
TEST(LineDiff, RandomPairsAroundTheCap)
{
    QRandomGenerator rng(2000);
    // Random edits of a text, or (no edits) a second text of the same length drawn afresh:
    // two random texts of n lines over four lines are about 0.69 n edits apart.
    const struct {
        int lines;
        int changes;
    } cases[] = { { 3000, 400 }, { 3000, 1500 }, { 2600, 0 }, { 3200, 0 }, { 4000, 0 } };
    // Counts how many pairs fell on each side of the cap. The first two rows are surely below it,
    // since 400 or 1500 single-line changes can never need more edits than that. By the estimate
    // above, 2600 fresh lines need about 1794 edits, 3200 about 2208 and 4000 about 2760.
    int below = 0;
    int above = 0;
    auto text = [&rng](int lines) {
        QStringList out;
        for (int k = 0; k < lines; ++k)
            out.append(QString(QChar(u'a' + int(rng.bounded(4)))));
        return out;
    };
    for (const auto& c : cases) {
        const QStringList a = text(c.lines);
        QStringList b = c.changes > 0 ? a : text(c.lines);
        for (int k = 0; k < c.changes; ++k) {
            // b cannot become empty here, which bounded() relies on: it starts at 3000 lines and
            // loses at most 1500.
            const int at = int(rng.bounded(quint32(b.size())));
            if (rng.bounded(2) == 0)
                b.removeAt(at);
            else
                b.insert(at, QString(QChar(u'a' + int(rng.bounded(4)))));
        }
        SCOPED_TRACE(c.changes);
        const auto entries = line_diff(join_lines(a), join_lines(b));
        const auto [ra, rb] = rebuilt(entries);
        EXPECT_EQ(ra, join_lines(a));
        EXPECT_EQ(rb, join_lines(b));
        const int fewest = lcs_edits(a, b);
        SCOPED_TRACE(fewest);
        // A script of exactly 2000 edits still counts as below the cap and must be minimal.
        if (fewest <= 2000) {
            ++below;
            EXPECT_EQ(edits(entries), fewest);
            continue;
        }
        ++above;
        qsizetype head = 0;
        while (head < a.size() && head < b.size() && a[head] == b[head])
            ++head;
        // The tail may use only lines that the head has not taken. For "a, a" against "a" the head
        // is 1, which leaves no line of the shorter text for a tail.
        qsizetype tail = 0;
        while (tail < a.size() - head && tail < b.size() - head
            && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
            ++tail;
        const qsizetype removed = a.size() - head - tail;
        // The size is checked first, and fatally, because the loop below derives each expected
        // kind from its index.
        ASSERT_EQ(qsizetype(entries.size()), head + removed + (b.size() - head - tail) + tail);
        // Index ranges in order: common head, all removed lines, all added lines, common tail.
        // Lines that happen to match inside the middle are still removed and added again.
        for (qsizetype k = 0; k < qsizetype(entries.size()); ++k) {
            const char kind = k < head                 ? ' '
                : k < head + removed                   ? '-'
                : k < qsizetype(entries.size()) - tail ? '+'
                                                       : ' ';
            ASSERT_EQ(entries[size_t(k)].kind, kind) << k;
        }
    }
    // The table reaches both sides of the cap.
    EXPECT_GT(below, 1);
    EXPECT_GT(above, 0);
}

TEST(LineDiff, CapSwitchesToTheBlockFormBetweenHeadAndTail)
{
    QStringList a { QStringLiteral("head") };
    QStringList b { QStringLiteral("head") };
    for (int k = 0; k < 1100; ++k) {
        a.append(QStringLiteral("old %1").arg(k));
        b.append(QStringLiteral("new %1").arg(k));
    }
    a.append(QStringLiteral("tail"));
    b.append(QStringLiteral("tail"));
    const auto entries = line_diff(join_lines(a), join_lines(b));
    // Head and tail plus 1100 removals and 1100 additions. The removals take indices 1 to 1100 and
    // the additions 1101 to 2200, which is what the loop reads.
    ASSERT_EQ(entries.size(), 2 + 2200u);
    EXPECT_EQ(shown({ entries.front() }), QStringList { " head" });
    EXPECT_EQ(shown({ entries.back() }), QStringList { " tail" });
    for (int k = 0; k < 1100; ++k) {
        EXPECT_EQ(entries[size_t(1 + k)].kind, '-');
        EXPECT_EQ(entries[size_t(1101 + k)].kind, '+');
    }
    // Below the cap the same shape is a real script.
    const auto capped = line_diff(join_lines(a), join_lines(b), 2200);
    EXPECT_EQ(edits(capped), 2200);
}

// The number of changed lines GNU diff reports for two files in minimal mode.
int gnu_minimal_edits(const QString& a, const QString& b)
{
    QTemporaryDir dir;
    write_file(dir.path(), QStringLiteral("a"), a.toUtf8());
    write_file(dir.path(), QStringLiteral("b"), b.toUtf8());
    QProcess diff;
    diff.start(QStringLiteral("diff"),
        { QStringLiteral("--minimal"), dir.filePath(QStringLiteral("a")),
            dir.filePath(QStringLiteral("b")) });
    // A timeout or a program that did not start gives -1, which no edit count can equal, so the
    // caller's comparison fails. The exit code is not looked at, because diff exits with 1
    // whenever the files differ.
    if (!diff.waitForFinished(60'000)) return -1;
    int count = 0;
    // Only lines marked as removed or added count; headers such as "3c3" and the "---" separator
    // do not. An empty line may appear as the marker alone, so the bare forms are accepted as
    // well.
    for (const QByteArray& line : diff.readAllStandardOutput().split('\n'))
        if (line.startsWith("< ") || line.startsWith("> ") || line == "<" || line == ">") ++count;
    return count;
}

TEST(LineDiff, CountsMatchGnuDiffMinimalOnEditedFiles)
{
    if (QStandardPaths::findExecutable(QStringLiteral("diff")).isEmpty())
        GTEST_SKIP() << "diff is not installed";
    QRandomGenerator rng(7373);
    // A real source file of the repository edited at random, and generated code.
    QFile corpus(QStringLiteral(ZRV_SOURCE_DIR "/app/core/project/workspace.cpp"));
    ASSERT_TRUE(corpus.open(QIODevice::ReadOnly));
    QStringList source = QString::fromUtf8(corpus.readAll()).split(u'\n');
    // A file that ends with a line feed splits into a last empty string. It is dropped here
    // because the feed is added again when the texts are joined below.
    if (source.last().isEmpty()) source.removeLast();
    QStringList generated;
    // The text repeats after 37 * 11 = 407 lines: k = 0 and k = 407 both give value_0 =
    // compute(0). The 800 lines thus hold many duplicates that could be matched wrongly.
    for (int k = 0; k < 800; ++k)
        generated.append(QStringLiteral("    value_%1 = compute(%2);").arg(k % 37).arg(k % 11));
    for (const QStringList& base : { source, generated }) {
        for (int round = 0; round < 6; ++round) {
            QStringList edited = base;
            // From 1 to 40 changes in the first round and up to 240 in the last. A changed line
            // costs two edits, so even 480 edits stay well under the cap, where the result must be
            // minimal.
            const int changes = 1 + int(rng.bounded(40 * (round + 1)));
            // The empty check keeps bounded() from being called with 0 in case every line was
            // removed.
            for (int k = 0; k < changes && !edited.isEmpty(); ++k) {
                const int at = int(rng.bounded(quint32(edited.size())));
                switch (rng.bounded(3)) {
                case 0:
                    edited.removeAt(at);
                    break;
                case 1:
                    edited.insert(at, QStringLiteral("inserted %1").arg(k));
                    break;
                default:
                    // An altered line is unequal to the old one, so it counts as one removal and
                    // one addition.
                    edited[at] = edited[at] + QStringLiteral(" // x");
                    break;
                }
            }
            // Both files end with a line feed, so diff has no missing final newline to report,
            // while line_diff sees the same empty last line on both sides.
            const QString a = join_lines(base) + u'\n';
            const QString b = join_lines(edited) + u'\n';
            SCOPED_TRACE(round);
            EXPECT_EQ(edits(line_diff(a, b)), gnu_minimal_edits(a, b));
        }
    }
}

// Lines moved within a file: every edit is a line both sides share, so the search does all the
// work, once with line numbers of 16 bits and once with more distinct lines than those hold.
TEST(LineDiff, MovedLinesMatchGnuDiffMinimal)
{
    if (QStandardPaths::findExecutable(QStringLiteral("diff")).isEmpty())
        GTEST_SKIP() << "diff is not installed";
    QRandomGenerator rng(1900);
    for (const int lines : { 3000, 80'000 }) {
        QStringList base;
        for (int k = 0; k < lines; ++k)
            base.append(k % 7 == 0 ? QStringLiteral("}") : QStringLiteral("line %1").arg(k));
        QStringList moved = base;
        // Moving a line costs at most one removal and one addition, so 300 moves need no more than
        // 600 edits and the cap is not reached.
        for (int k = 0; k < 300; ++k)
            moved.move(int(rng.bounded(quint32(lines))), int(rng.bounded(quint32(lines))));
        const QString a = join_lines(base) + u'\n';
        const QString b = join_lines(moved) + u'\n';
        SCOPED_TRACE(lines);
        const auto entries = line_diff(a, b);
        const auto [ra, rb] = rebuilt(entries);
        EXPECT_EQ(ra, a);
        EXPECT_EQ(rb, b);
        EXPECT_EQ(edits(entries), gnu_minimal_edits(a, b));
    }
}

// One project of the fake with an "init" version, an "ai" version and an "auto" version,
// and a client of its history.
class VersionsTest : public FakeServiceTest {
public:
    void SetUp() override
    {
        FakeServiceTest::SetUp();
        // The order of the three records matters: each builds on the state left by the one before.
        // The ai version changes pages/a.js and adds pages/b.js, and the autosave then deletes
        // app.json, which the nullopt stands for.
        id = fake.projects().add(uid, u8("V"), u8("blank"),
            { { u8("app.json"), { false, "{}" } }, { u8("pages/a.js"), { false, "a\n" } } });
        ai = fake.projects().record_version(uid, id, u8("ai"), u8("加了页面"),
            { { u8("pages/b.js"), FakeProjectStore::File { false, "b\n" } },
                { u8("pages/a.js"), FakeProjectStore::File { false, "a2\n" } } });
        autosave = fake.projects().record_version(
            uid, id, u8("auto"), u8("自动保存"), { { u8("app.json"), std::nullopt } });
        versions = std::make_unique<Versions>(*api, id);
    }

    // Waits for the answer and returns its value. Failures are recorded with EXPECT, because
    // ASSERT cannot be used in a function that returns a value, and the caller then gets an empty
    // list.
    VersionList list()
    {
        // Two levels are kept apart: the optional tells whether the callback ran, and the result
        // inside it whether the request succeeded.
        std::optional<ServiceResult<VersionList>> out;
        versions->list([&](ServiceResult<VersionList> r) { out = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        EXPECT_TRUE(out && *out) << (out && !*out ? out->error().message.toStdString() : "");
        return out && *out ? out->value() : VersionList {};
    }
    // The callback carries no result and also runs after a failed request, so a caller has to look
    // at cached() to learn whether anything arrived.
    void prefetch(qint64 seq)
    {
        bool done = false;
        versions->prefetch(seq, [&] { done = true; });
        EXPECT_TRUE(wait_until([&] { return done; }));
    }
    ServiceResult<FileDiff> diff(qint64 seq, const QString& path)
    {
        std::optional<ServiceResult<FileDiff>> out;
        versions->diff(seq, path, [&](ServiceResult<FileDiff> r) { out = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
        // If no answer came in time, the caller gets a default error in place of a result.
        return out ? *out : ServiceResult<FileDiff>(cloud::ApiError {});
    }
    QString base() const { return u8("/api/projects/") + id; }
    // Writes straight into the fake's current files without recording a version, so the change
    // counts as uncommitted work. The project must already exist, as the result of find is
    // dereferenced.
    void edit(const char* path, const char* text)
    {
        fake.projects().find(uid, id)->files[u8(path)] = { false, text };
    }

    QString id;
    qint64 ai { 0 };
    qint64 autosave { 0 };
    std::unique_ptr<Versions> versions;
};

TEST_F(VersionsTest, ListsVersionsNewestFirstWithTheWorkingChanges)
{
    edit("pages/c.js", "c\n");
    const VersionList got = list();
    ASSERT_EQ(got.versions.size(), 3u);
    EXPECT_EQ(got.versions[0].seq, autosave);
    EXPECT_EQ(got.versions[0].source, u8("auto"));
    EXPECT_EQ(got.versions[0].changes, (std::vector<VChange> { { u8("del"), u8("app.json") } }));
    EXPECT_TRUE(got.versions[1].undoable());
    EXPECT_EQ(got.versions[2].source, u8("init"));
    EXPECT_FALSE(got.versions[2].undoable());
    // pages/c.js is in no recorded version, so it shows as an addition, and the count of 1 matches
    // this one working change.
    EXPECT_EQ(got.working, (std::vector<VChange> { { u8("add"), u8("pages/c.js") } }));
    EXPECT_EQ(got.count, 1);
}

TEST_F(VersionsTest, FailedStatusCountsNoneAndFailedVersionsFail)
{
    edit("pages/c.js", "c\n");
    // The queued answer replaces the next one for this address. A failed status request does not
    // fail the list: the helper still expects success, and the count is 0 although one file is
    // uncommitted.
    fake.queue("GET", base() + u8("/status"), FakeResponse::json({ { "error", "忙" } }, 500));
    EXPECT_EQ(list().count, 0);

    // Here the versions request itself fails, so the callback gets the error with the service's
    // status and message. The helper is not used because it would record that failure.
    fake.queue("GET", base() + u8("/versions"), FakeResponse::json({ { "error", "读不到" } }, 503));
    std::optional<ServiceResult<VersionList>> out;
    versions->list([&](ServiceResult<VersionList> r) { out = std::move(r); });
    ASSERT_TRUE(wait_until([&] { return out.has_value(); }));
    ASSERT_FALSE(*out);
    EXPECT_EQ(out->error().status, 503);
    EXPECT_EQ(out->error().message, u8("读不到"));
}

TEST_F(VersionsTest, ListForgetsTheWorkingCopyOnly)
{
    edit("pages/a.js", "a3\n");
    // Sequence number 0 stands for the working copy; the other numbers are recorded versions.
    prefetch(0);
    prefetch(ai);
    ASSERT_TRUE(versions->cached(0, u8("pages/a.js")));
    EXPECT_EQ(versions->cached(0, u8("pages/a.js"))->after, u8("a3\n"));
    list();
    EXPECT_FALSE(versions->cached(0, u8("pages/a.js")));
    EXPECT_FALSE(versions->prefetching(0));
    // A recorded version does not change, so its entries survive the list, while those of the
    // working copy may be out of date by then.
    ASSERT_TRUE(versions->cached(ai, u8("pages/a.js")));
    const FileDiff d = *versions->cached(ai, u8("pages/a.js"));
    EXPECT_EQ(d.before, u8("a\n"));
    EXPECT_EQ(d.after, u8("a2\n"));
    EXPECT_TRUE(d.has_before && d.has_after);
    // A second prefetch of 0 after the list asks again.
    prefetch(0);
    EXPECT_EQ(fake.count(base() + u8("/versions/0/diffs")), 2);
}

TEST_F(VersionsTest, PrefetchIsSharedAndRetriedAfterFailure)
{
    int finished = 0;
    // The second call comes while the first is still waiting. Both callbacks must run, yet the
    // count below allows one request in total, even after a third call that follows the answer.
    versions->prefetch(ai, [&] { ++finished; });
    versions->prefetch(ai, [&] { ++finished; });
    ASSERT_TRUE(wait_until([&] { return finished == 2; }));
    prefetch(ai);
    const QString diffs = base() + u8("/versions/%1/diffs").arg(autosave);
    EXPECT_EQ(fake.count(base() + u8("/versions/%1/diffs").arg(ai)), 1);

    fake.queue("GET", diffs, FakeResponse::json({ { "error", "忙" } }, 500));
    // The queued error still completes the prefetch but leaves nothing cached and no mark of a
    // running one, so the next call sends a new request. That makes two for this address.
    prefetch(autosave);
    EXPECT_FALSE(versions->prefetching(autosave));
    EXPECT_FALSE(versions->cached(autosave, u8("app.json")));
    prefetch(autosave);
    EXPECT_EQ(fake.count(diffs), 2);
    EXPECT_TRUE(versions->cached(autosave, u8("app.json")));
}

TEST_F(VersionsTest, DiffFallsBackToTheOneFileAndSkipsBigOnesInThePrefetch)
{
    // Two mebibytes, large enough for the prefetch to leave the file out, while the small binary
    // file is cached with its bin flag.
    const QByteArray big(1 << 21, 'x');
    const qint64 seq = fake.projects().record_version(uid, id, u8("ai"), u8("大文件"),
        { { u8("big.txt"), FakeProjectStore::File { false, big } },
            { u8("img.png"), FakeProjectStore::File { true, QByteArray("\x89PNG", 4) } } });
    prefetch(seq);
    EXPECT_FALSE(versions->cached(seq, u8("big.txt")));
    ASSERT_TRUE(versions->cached(seq, u8("img.png")));
    EXPECT_TRUE(versions->cached(seq, u8("img.png"))->bin);
    // With no cache entry after the prefetch, diff asks for this one file. The service answers
    // with a success marked big, not with an error.
    const auto got = diff(seq, u8("big.txt"));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->big);
    EXPECT_EQ(fake.count(base() + u8("/versions/%1/diff").arg(seq)), 1);

    // A failed prefetch: the one file is asked for instead, with its path encoded.
    fake.queue("GET", base() + u8("/versions/%1/diffs").arg(ai),
        FakeResponse::json({ { "error", "忙" } }, 500));
    // No prefetch of ai was made before, so diff starts one itself, meets the queued error and
    // then falls back to the single file. The version added pages/b.js, hence there is no text
    // before it.
    const auto one = diff(ai, u8("pages/b.js"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->after, u8("b\n"));
    EXPECT_FALSE(one->has_before);
    const auto asked = fake.requests_to(base() + u8("/versions/%1/diff").arg(ai));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query.queryItemValue(u8("path"), QUrl::FullyDecoded), u8("pages/b.js"));
    // From the cache now.
    EXPECT_TRUE(diff(ai, u8("pages/b.js")));
    EXPECT_EQ(fake.requests_to(base() + u8("/versions/%1/diff").arg(ai)).size(), 1u);

    // A path the version did not touch is neither cached nor known to the service, and the error
    // of the single request reaches the caller unchanged.
    const auto missing = diff(ai, u8("nope.js"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, 404);
}

TEST_F(VersionsTest, TheCacheKeepsTheNewest600)
{
    std::map<QString, std::optional<FakeProjectStore::File>> files;
    // Names are padded to four digits so that the map's text order equals the number order.
    // Without padding, f/10 would sort before f/2 and the check on which entry goes first would
    // not hold.
    for (int k = 0; k < 601; ++k)
        files[u8("f/%1.txt").arg(k, 4, 10, QChar(u'0'))] = FakeProjectStore::File { false, "x" };
    const qint64 seq = fake.projects().record_version(uid, id, u8("ai"), u8("很多"), files);
    // The order of the two prefetches matters: the two files of ai are stored first and are
    // therefore the oldest. With 601 more, three entries exceed the limit of 600.
    prefetch(ai);
    prefetch(seq);
    EXPECT_EQ(versions->cache_size(), Versions::kCacheLimit);
    EXPECT_FALSE(versions->cached(ai, u8("pages/a.js")));
    EXPECT_FALSE(versions->cached(ai, u8("pages/b.js")));
    // 603 stored in order: the two older ones and the first of the new version went.
    EXPECT_FALSE(versions->cached(seq, u8("f/0000.txt")));
    EXPECT_TRUE(versions->cached(seq, u8("f/0001.txt")));
    EXPECT_TRUE(versions->cached(seq, u8("f/0600.txt")));
}

TEST_F(VersionsTest, CommitTrimsAndRevertAnswersTheRestoredPaths)
{
    edit("pages/a.js", "mine\n");
    std::optional<ServiceResult<void>> committed;
    versions->commit(u8("  改了 a  "), [&](ServiceResult<void> r) { committed = r; });
    ASSERT_TRUE(wait_until([&] { return committed.has_value(); }));
    ASSERT_TRUE(*committed);
    // Only the outer spaces are removed before sending; the one inside the message stays.
    EXPECT_EQ(fake.requests_to(base() + u8("/versions")).back().json()["message"], "改了 a");
    const VersionList after = list();
    EXPECT_TRUE(after.working.empty());
    EXPECT_EQ(after.versions[0].source, u8("commit"));
    EXPECT_EQ(after.versions[0].message, u8("改了 a"));

    std::optional<ServiceResult<QStringList>> reverted;
    versions->revert(ai, [&](ServiceResult<QStringList> r) { reverted = r; });
    ASSERT_TRUE(wait_until([&] { return reverted.has_value(); }));
    ASSERT_TRUE(*reverted);
    // Undoing ai restores pages/a.js to its text before that version, even though a later commit
    // changed it to "mine", and removes pages/b.js, which ai had added. Both paths are reported,
    // the removed one too.
    EXPECT_EQ(reverted->value(), (QStringList { u8("pages/a.js"), u8("pages/b.js") }));
    const auto& files = fake.projects().find(uid, id)->files;
    EXPECT_EQ(files.at(u8("pages/a.js")).bytes, "a\n");
    EXPECT_FALSE(files.count(u8("pages/b.js")));
    // A revert is recorded as a new version on top; it does not shorten the history.
    EXPECT_EQ(list().versions[0].source, u8("revert"));

    std::optional<ServiceResult<QStringList>> unknown;
    // No version has this number, so the callback must deliver an error.
    versions->revert(999, [&](ServiceResult<QStringList> r) { unknown = r; });
    ASSERT_TRUE(wait_until([&] { return unknown.has_value(); }));
    EXPECT_FALSE(*unknown);
}

} // namespace
} // namespace zrv::project::test
