/*
 * Checks the diff dialog against a source whose cache and answers the tests control. Showing a
 * dialog either finds its pair in that cache or asks for a fetch, which stays parked until the
 * test runs it, so the loading and the finished state can both be observed. A successful fetch
 * also fills the cache, and a second dialog for the same version and path opens from there.
 */
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/diff_dialog.h"
#include "tests/app/editor/editor_fixture.h"

#include <QSignalSpy>

namespace zrv::ui::workbench::test {
namespace {

// A fake versions client: a cache, and fetches answered when the test says so.
class FakeSource final : public DiffSource {
public:
    std::optional<FileDiff> cached(int seq, const QString& path) const override
    {
        const auto it = cache.find({ seq, path });
        if (it == cache.end()) return std::nullopt;
        return it->second;
    }
    void diff(
        int seq, const QString& path, std::function<void(Result<FileDiff, QString>)> done) override
    {
        ++fetches;
        // Parking the call keeps done from running inside diff. Only the latest call is kept, and
        // fail and answer are read when it runs, not when it was asked for.
        pending = [this, seq, path, done] {
            if (fail) {
                done(*fail);
                return;
            }
            // Filled before done runs, so the cache already holds the pair when the dialog hears
            // of it; a failure returns above and caches nothing.
            cache[{ seq, path }] = answer;
            done(answer);
        };
    }

    std::map<std::pair<int, QString>, FileDiff> cache;
    FileDiff answer;
    std::optional<QString> fail;
    std::function<void()> pending;
    int fetches { 0 };
};

using DiffDialogTest = EditorTest;

// Both sides are present and neither is binary; the binary cases below clear the first or second
// flag for the side that is missing and set the third.
FileDiff text_diff(const QString& before, const QString& after)
{
    return FileDiff { before, after, true, true, false, false };
}

TEST_F(DiffDialogTest, FetchesOnceThenOpensFromTheCache)
{
    FakeSource source;
    source.answer = text_diff(u8("a\nb\nc"), u8("a\nB\nc"));
    DiffDialog* first = show_diff_dialog(host.get(), source, 12, u8("pages/a/a.js"));
    EXPECT_EQ(first->version_text(), u8("版本 #12"));
    EXPECT_EQ(first->body_text(), u8("读取中…"));
    // Attached before the answer is released, since a small pair is diffed within that call and
    // ready has already fired when it returns.
    QSignalSpy ready(first, &DiffDialog::ready);
    source.pending();
    ASSERT_EQ(ready.count(), 1);
    ASSERT_TRUE(first->rows());
    // Lines a and c give one row each and the changed line gives two, b and B.
    EXPECT_EQ(first->rows()->size(), 4u);
    EXPECT_EQ(first->body_text(), QString());
    first->close();

    DiffDialog* second = show_diff_dialog(host.get(), source, 12, u8("pages/a/a.js"));
    EXPECT_FALSE(second->loading());
    ASSERT_TRUE(second->rows());
    EXPECT_EQ(second->rows()->size(), 4u);
    EXPECT_EQ(source.fetches, 1);
    second->close();
}

TEST_F(DiffDialogTest, BodiesForFailuresBinariesAndSameTexts)
{
    struct Case {
        const char* name;
        // Sequence 0 is shown as uncommitted changes, while 3 is shown by its number.
        int seq;
        std::optional<FileDiff> cached;
        std::optional<QString> fail;
        const char* version;
        const char* body;
    };
    const Case cases[] = {
        { "failed fetch", 0, std::nullopt, u8("网络断了"), "未提交的改动", "读不到改动：网络断了" },
        { "binary deleted", 3, FileDiff { u8("PNG 2 KB"), {}, true, false, true, false },
            std::nullopt, "版本 #3", "PNG 2 KB → （已删除）" },
        { "binary added", 3, FileDiff { {}, u8("PNG 3 KB"), false, true, true, false },
            std::nullopt, "版本 #3", "（无） → PNG 3 KB" },
        { "same texts", 0, text_diff(u8("x\ny"), u8("x\ny")), std::nullopt, "未提交的改动",
            "内容一样" },
        { "two empty texts", 0, text_diff({}, {}), std::nullopt, "未提交的改动", "内容一样" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source;
        if (c.cached) source.cache[{ c.seq, u8("a.png") }] = *c.cached;
        source.fail = c.fail;
        DiffDialog* dialog = show_diff_dialog(host.get(), source, c.seq, u8("a.png"));
        // With a cached pair no fetch need have been parked, and calling an empty std::function
        // would throw.
        if (source.pending) source.pending();
        EXPECT_EQ(dialog->version_text(), u8(c.version));
        EXPECT_EQ(dialog->body_text(), u8(c.body));
        dialog->close();
    }
    // An answer after the dialog closed is dropped.
    FakeSource late;
    late.answer = text_diff(u8("a"), u8("b"));
    DiffDialog* dialog = show_diff_dialog(host.get(), late, 1, u8("a.js"));
    dialog->close();
    // Delivers pending deferred deletions now, so a dialog that deletes itself on close is gone
    // before the answer arrives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    late.pending();
    EXPECT_EQ(late.cache.size(), 1u);
}

// The IDE installs its theme on a widget inside the top-level window: the dialog, a window of
// its own over that one, takes the light theme from where it was opened, not the dark default.
TEST_F(DiffDialogTest, TakesTheThemeOfWhereItWasOpened)
{
    QWidget window;
    auto* root = new QWidget(&window);
    IdeTheme::install(*root, IdeColors::light());
    auto* panel = new QWidget(root);
    window.resize(900, 700);
    root->resize(900, 700);
    window.show();
    FakeSource source;
    source.cache[{ 1, u8("a.js") }] = text_diff(u8("a\nb"), u8("a\nc"));
    DiffDialog* dialog = show_diff_dialog(panel, source, 1, u8("a.js"));
    const QImage shot = dialog->grab().toImage();
    // The header's path is written in the light theme's text colour, #3B3B3B.
    int darkest = 255;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 120; ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    EXPECT_LT(darkest, 0x80);
    dialog->close();
}

TEST_F(DiffDialogTest, LargePairsAreDiffedOffTheUiThread)
{
    QStringList before;
    for (int k = 0; k < 3000; ++k)
        before.append(u8("line %1").arg(k));
    QStringList after = before;
    after[1500] = u8("changed\twith a tab");
    after.append(QString(1 << 20, u'x')); // a megabyte line
    FakeSource source;
    source.cache[{ 0, u8("big.js") }] = text_diff(before.join(u'\n'), after.join(u'\n'));
    DiffDialog* dialog = show_diff_dialog(host.get(), source, 0, u8("big.js"));
    // Attaching the spy after the dialog is shown misses nothing: the finished rows are taken in
    // only once the wait below runs the event loop.
    QSignalSpy ready(dialog, &DiffDialog::ready);
    // The work is under way elsewhere: the dialog answers "loading" meanwhile.
    EXPECT_EQ(dialog->body_text(), u8("读取中…"));
    EXPECT_FALSE(dialog->rows());
    ASSERT_TRUE(ready.wait(20000));
    ASSERT_TRUE(dialog->rows());
    EXPECT_EQ(dialog->body_text(), QString());
    // Paints at once, so that painting with a line of 1,048,576 characters among the rows happens
    // inside the test.
    dialog->repaint();
    dialog->close();
}

} // namespace
} // namespace zrv::ui::workbench::test
