/*
 * Drives the editor's bars, tabs, menus and views against a real workspace and checks the text,
 * sizes, flags and pixels they end up with. A test fills the project with open(), builds a widget
 * on the shared workspace and controllers, then changes state through a controller or with key and
 * mouse events and reads the result back from the other side. Searches, saves, focus changes and
 * background styling finish on the event loop, so spin_until or processEvents has to run before
 * their result is read. TextPos counts lines and columns from zero, while the counters, caret
 * labels and margin numbers shown to the user count from one.
 */
#include "app/core/app/prefs.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/conflict_banner.h"
#include "app/ui/workbench/editor_area.h"
#include "app/ui/workbench/file_tree.h"
#include "app/ui/workbench/find_bar.h"
#include "app/ui/workbench/status_bar.h"
#include "app/ui/workbench/symbol_bar.h"
#include "tests/app/editor/editor_fixture.h"

#include <Qsci/qscilexer.h>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRawFont>
#include <QStyleHints>
#include <QTextLayout>
#include <QToolTip>

namespace zrv::ui::workbench::test {
namespace {

using ViewsTest = EditorTest;

// The bar has no state of its own to set: its height and counter follow the FindController, so
// every step here acts on the controller and reads the bar.
TEST_F(ViewsTest, FindBarCountsMatchesAndGrowsForReplace)
{
    // Each line holds "item" once in lower case and once as "Item", so 17 lines give 34 matches
    // without case and 17 with it.
    QString text;
    for (int i = 0; i < 17; ++i)
        text += QStringLiteral("item%1 = Item;\n").arg(i);
    open({ { "a.js", text.toUtf8().constData() } });
    FindController& find = controllers->find_of("a.js");
    FindBar bar(find, false);
    EXPECT_EQ(bar.preferred_height(), 0);
    find.open_find();
    EXPECT_EQ(bar.preferred_height(), 48);
    controllers->of("a.js").set_selection({ { 2, 0 }, { 2, 0 } });
    find.set_query(u8("item"));
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    // The first match from the caret on is selected.
    EXPECT_EQ(bar.counter_text(), u8("5/34"));
    EXPECT_EQ(controllers->of("a.js").selected_text(), u8("item"));
    EXPECT_EQ(controllers->of("a.js").selection().start(), (TextPos { 2, 0 }));
    find.toggle_case();
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    // The place is kept when the matches change under other options.
    EXPECT_EQ(bar.counter_text(), u8("5/17"));
    find.previous();
    find.previous();
    EXPECT_EQ(bar.counter_text(), u8("3/17"));
    find.set_query(u8("nothing"));
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    EXPECT_EQ(bar.counter_text(), u8("无结果"));
    find.toggle_replace();
    // The replace row adds 40 to the 48 of the find row.
    EXPECT_EQ(bar.preferred_height(), 88);
    EXPECT_TRUE(bar.replace_row_shown());
    // A second bar on the same controller, built read-only: it stays at one row although the
    // controller is in replace mode.
    FindBar read_only(find, true);
    EXPECT_EQ(read_only.preferred_height(), 48);
    EXPECT_FALSE(read_only.replace_row_shown());
    find.close();
    EXPECT_EQ(bar.preferred_height(), 0);
}

// Groups are expanded per match, and text put in by one replacement is searched again by the next,
// which the expected strings rely on.
TEST_F(ViewsTest, RegexFindAndReplaceExpandsGroups)
{
    open({ { "a.js", "foo(1); foo(22);\nbar(3);" } });
    FindController& find = controllers->find_of("a.js");
    find.open_replace();
    find.toggle_regex();
    // The second parenthesis opens a group that is never closed. A pattern that does not compile
    // still settles, with the bad flag set and no matches, so the wait below ends.
    find.set_query(u8("foo\\(("));
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    EXPECT_TRUE(find.bad_pattern());
    EXPECT_TRUE(find.matches().empty());
    find.set_query(u8("(\\w+)\\((\\d+)\\)"));
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    ASSERT_EQ(find.matches().size(), 3u);
    // For foo(1), $2 is 1, $1 is foo, $& is the whole match and $$ is one dollar sign, which gives
    // "1:foo [foo(1)] $".
    find.set_replacement(u8("$2:$1 [$&] $$"));
    find.replace_current();
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    EXPECT_EQ(controllers->of("a.js").text(), u8("1:foo [foo(1)] $; foo(22);\nbar(3);"));
    find.set_replacement(u8("<$1>"));
    // The foo(1) that $& just inserted matches again, so three matches are replaced here and the
    // brackets end up holding <foo>.
    find.replace_all();
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    EXPECT_EQ(controllers->of("a.js").text(), u8("1:foo [<foo>] $; <foo>;\n<bar>;"));
    // One undo takes back all three replacements and leaves the earlier single replacement in
    // place.
    controllers->of("a.js").undo();
    EXPECT_EQ(controllers->of("a.js").text(), u8("1:foo [foo(1)] $; foo(22);\nbar(3);"));
}

// Trimming and rewriting line ends with a pattern keeps a Windows file's CR LF: a table of
// texts, patterns and what replacing every match leaves.
TEST_F(ViewsTest, RegexLineEndsInAWindowsFileKeepTheirCarriageReturns)
{
    open({ { "a.js", "" } });
    FindController& find = controllers->find_of("a.js");
    // Replace and regex mode are switched on once and hold for all the cases, which reuse the same
    // document and controller.
    find.open_replace();
    find.toggle_regex();
    struct Case {
        const char* text;
        const char* query;
        const char* replacement;
        size_t matches;
        const char* after;
    };
    const Case cases[] = {
        { "let a = 1;  \r\nlet b = 2;\t\r\n", "[ \\t]+$", "", 2, "let a = 1;\r\nlet b = 2;\r\n" },
        { "let a = 1;\r\nlet b = 2;\r\n", "=.*$", "= 0;", 2, "let a = 0;\r\nlet b = 0;\r\n" },
        // White space before a line end stops at the CR.
        { "x;  \r\ny;\t \r\nz;", "\\s+$", "", 2, "x;\r\ny;\r\nz;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        controllers->of("a.js").set_text(u8(c.text));
        // The query is set after the text, and the wait comes before the count, so the matches
        // belong to this case's text and not to the one before.
        find.set_query(u8(c.query));
        ASSERT_TRUE(spin_until([&] { return find.settled(); }));
        EXPECT_EQ(find.matches().size(), c.matches);
        find.set_replacement(u8(c.replacement));
        find.replace_all();
        ASSERT_TRUE(spin_until([&] { return find.settled(); }));
        EXPECT_EQ(controllers->of("a.js").text(), u8(c.after));
    }
}

// A file of many lines with wide characters: a new query selects the first match from the
// caret on, and replacing every match gives the text a plain substitution gives.
TEST_F(ViewsTest, FindFromTheCaretAndReplaceAllOverALongFile)
{
    QString text;
    for (int line = 0; line < 3000; ++line)
        text += u8("第 %1 行：foo(%1);\n").arg(line);
    const QByteArray utf8 = text.toUtf8();
    open({ { "a.js", utf8.constData() } });
    EditorDoc& doc = controllers->of("a.js");
    // Column 3 lies inside the number 2000, so the first match from there on is on the same line
    // and the 2000 matches above it must be passed over.
    doc.set_selection({ { 2000, 3 }, { 2000, 3 } });
    FindController& find = controllers->find_of("a.js");
    find.open_replace();
    find.set_query(u8("foo"));
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    ASSERT_EQ(find.matches().size(), 3000u);
    EXPECT_EQ(doc.selection().start(), (TextPos { 2000, 9 }));
    EXPECT_EQ(doc.selected_text(), u8("foo"));

    find.set_replacement(u8("条"));
    find.replace_all();
    ASSERT_TRUE(spin_until([&] { return find.settled(); }));
    // The substitution runs on a copy, because the unchanged text is needed to check the undo.
    EXPECT_EQ(doc.text(), QString(text).replace(u8("foo"), u8("条")));
    doc.undo();
    EXPECT_EQ(doc.text(), text);
}

// The bar follows the workspace's current file: opening another file changes the language and the
// caret label without a call on the bar.
TEST_F(ViewsTest, StatusBarShowsCaretLanguageAndFiles)
{
    open({ { "a.js", "ab\n\tcd" }, { "b.txt", "" } });
    workspace->create(u8("logo.png"), true);
    StatusBar bar(*workspace, *controllers, nullptr, {});
    EXPECT_EQ(bar.files_text(), u8("3 个文件"));
    EXPECT_EQ(bar.errors_text(), u8("0"));
    workspace->open("a.js");
    ASSERT_TRUE(bar.caret_shown());
    EXPECT_EQ(bar.caret()->text(), u8("行 1，列 1"));
    EXPECT_EQ(bar.language_text(), u8("JavaScript"));
    // An upward selection shows its moving end; a tab counts as one column.
    controllers->of("a.js").set_selection({ { 1, 3 }, { 1, 1 } });
    EXPECT_EQ(bar.caret()->text(), u8("行 2，列 2"));
    workspace->open("b.txt");
    EXPECT_EQ(bar.language_text(), u8("纯文本"));
    EXPECT_EQ(bar.caret()->text(), u8("行 1，列 1"));
}

// The badge's text and what a click does both come from the workspace's save state.
TEST_F(ViewsTest, SaveBadgeFollowsTheSaveState)
{
    open({ { "a.js", "" } });
    SaveBadge badge(*workspace);
    EXPECT_EQ(badge.text(), u8("已保存"));
    // A click with nothing to save starts no save, so the state stays Saved.
    badge.click();
    EXPECT_EQ(workspace->state(), project::SaveState::Saved);
    workspace->edit("a.js", u8("x"));
    EXPECT_EQ(badge.text(), u8("未保存"));
    // Without a service the save fails, and the badge offers to retry.
    badge.click();
    ASSERT_TRUE(spin_until([&] { return workspace->state() == project::SaveState::Failed; }));
    EXPECT_EQ(badge.text(), u8("保存失败 · 重试"));
    // The error is optional and is dereferenced on the next line, so its presence has to be
    // asserted first.
    ASSERT_TRUE(workspace->save_error());
    EXPECT_EQ(badge.toolTip(), *workspace->save_error());
}

// An opening bracket typed at a bare caret brings its partner and leaves the caret between the
// two; other input goes in as it is.
TEST_F(ViewsTest, SymbolBarPutsPairsAroundTheCaret)
{
    open({ { "a.js", "abc" } });
    EditorDoc& doc = controllers->of("a.js");
    SymbolBar bar(doc);
    EXPECT_EQ(SymbolBar::symbols().size(), 24);
    doc.set_selection({ { 0, 3 }, { 0, 3 } });
    bar.put(u8("("));
    EXPECT_EQ(doc.text(), u8("abc()"));
    EXPECT_EQ(doc.selection().caret, (TextPos { 0, 4 }));
    // Two braces are put in as given, without closing ones, at the caret between the parentheses.
    bar.put(u8("{{"));
    EXPECT_EQ(doc.text(), u8("abc({{)"));
    doc.set_selection({ { 0, 0 }, { 0, 3 } });
    // With a selection the symbol takes its place: abc goes, one parenthesis comes, and no closing
    // one is added, so "abc({{)" turns into "(({{)".
    bar.put(u8("("));
    EXPECT_EQ(doc.text(), u8("(({{)"));
}

TEST_F(ViewsTest, TabMenuEntriesFollowThePlaceOfTheTab)
{
    open({ { "a.js", "" }, { "b.js", "" }, { "c.js", "" } });
    // Turns the menu into a string with 1 for an enabled entry and 0 for a disabled one, in menu
    // order. The entry with value 6 is left out, which leaves nine flags.
    auto enabled = [&](const char* path) {
        QString out;
        for (const TabMenuEntry& e : tab_menu_entries(*workspace, u8(path))) {
            if (e.value != 6) out += e.enabled ? u'1' : u'0';
        }
        return out;
    };
    workspace->open("a.js");
    // With a single tab the second, third and fourth flags are off, as there is no other tab for
    // them to act on.
    EXPECT_EQ(enabled("a.js"), u8("100011111"));
    workspace->open("b.js");
    workspace->open("c.js");
    // The third flag needs a tab to the right and the fourth a tab to the left: the first tab
    // lacks the fourth, the last tab lacks the third, and the middle one has both.
    EXPECT_EQ(enabled("a.js"), u8("111011111"));
    EXPECT_EQ(enabled("b.js"), u8("111111111"));
    EXPECT_EQ(enabled("c.js"), u8("110111111"));
    for (const char* path : { "a.js", "b.js", "c.js" })
        workspace->edit(path, u8("dirty"));
    // The fifth flag goes off once every open tab has unsaved edits.
    EXPECT_EQ(enabled("b.js"), u8("111101111"));
    EXPECT_EQ(tab_menu_entries(*workspace, "a.js").front().keys, u8("Ctrl+W"));

    const QStringList tabs = workspace->tabs();
    // Value 2 closes the tabs to the right of b.js and value 3, below, those to its left. The tab
    // it is run on stays open in both cases.
    run_tab_menu_entry(*workspace, tabs, "b.js", 2, {});
    EXPECT_EQ(workspace->tabs(), QStringList({ "a.js", "b.js" }));
    run_tab_menu_entry(*workspace, workspace->tabs(), "b.js", 3, {});
    EXPECT_EQ(workspace->tabs(), QStringList({ "b.js" }));
}

// A press on the tab has two outcomes, chosen by how long it lasts: a short one opens the file, a
// held one asks for the menu through the callback and must not open the file on release.
TEST_F(ViewsTest, TabShowsTheFileIconHoldsForTheMenuAndTipsTheCloseButton)
{
    open({ { "a.js", "" }, { "b.wxml", "" } });
    workspace->open("a.js");
    workspace->open("b.wxml");
    std::optional<QPoint> menu_at;
    EditorTab tab(*workspace, u8("a.js"), [&](const QString&, QPoint at) { menu_at = at; });
    tab.resize(160, 35);
    tab.show();

    // The file's own mark, in its colour, where a plain glyph used to be.
    const QImage shot = tab.grab().toImage();
    const QColor mark = file_icon(u8("a.js"), false, IdeTheme::ide(&tab)).color;
    // If the icon's colour were the muted text colour, a plain glyph would pass the pixel check
    // below.
    ASSERT_NE(mark, IdeTheme::ide(&tab).text_muted);
    // Distance is the sum of the three channel differences, at most 765, so 1000 stands for no
    // pixel seen yet. The search takes the closest pixel around the icon, and the limit of 40
    // leaves room for edges blended with the background.
    int nearest = 1000;
    for (int y = 10; y < 25; ++y)
        for (int x = 11; x < 25; ++x) {
            const QColor px = shot.pixelColor(x, y);
            nearest = std::min(nearest,
                std::abs(px.red() - mark.red()) + std::abs(px.green() - mark.green())
                    + std::abs(px.blue() - mark.blue()));
        }
    EXPECT_LT(nearest, 40);

    // A held press opens the menu at the press point and its release opens nothing.
    QTest::mousePress(&tab, Qt::LeftButton, {}, QPoint(40, 12));
    ASSERT_TRUE(spin_until([&] { return menu_at.has_value(); }, 3000));
    EXPECT_EQ(*menu_at, tab.mapToGlobal(QPoint(40, 12)));
    QTest::mouseRelease(&tab, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(workspace->current(), u8("b.wxml"));
    // A short click opens the file and no menu.
    menu_at.reset();
    QTest::mouseClick(&tab, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(workspace->current(), u8("a.js"));
    // The condition never holds, so this only runs the event loop for a little longer than a held
    // press takes. A hold timer still running after the click would fire in that time and set
    // menu_at.
    spin_until(
        [] { return false; }, QGuiApplication::styleHints()->mousePressAndHoldInterval() + 100);
    EXPECT_FALSE(menu_at.has_value());

    // The close button's tip waits under the pointer.
    const QPoint close(tab.width() - 15, 17);
    QMouseEvent move(QEvent::MouseMove, close, tab.mapToGlobal(close), Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    // The event is delivered before sendEvent returns, so the check right after it shows that the
    // tip does not appear at once.
    QApplication::sendEvent(&tab, &move);
    EXPECT_FALSE(QToolTip::isVisible());
    ASSERT_TRUE(spin_until([] { return QToolTip::isVisible(); }, 3000));
    EXPECT_EQ(QToolTip::text(), u8("关闭"));
    // The tip belongs to the whole application, so it is taken down here and does not stay up for
    // the next test.
    QToolTip::hideText();
}

// Tabs and views are counted apart: a file whose view was dropped keeps its tab, and its text and
// undo live on in the controller.
TEST_F(ViewsTest, AreaKeepsFiveViewsAndHandsTheKeyboardOn)
{
    open({ { "f1.js", "1" }, { "f2.js", "2" }, { "f3.js", "3" }, { "f4.js", "4" }, { "f5.js", "5" },
        { "f6.js", "6" } });
    EditorArea area(*workspace, *controllers, {});
    area.resize(800, 600);
    area.show();
    // Tabs already open are closed first, so that f1 to f6 are the only files opened and their
    // order is known.
    for (const QString& tab : workspace->tabs())
        workspace->close(tab);
    EXPECT_EQ(area.body_kind(), u8("placeholder"));
    for (int i = 1; i <= 6; ++i)
        workspace->open(QStringLiteral("f%1.js").arg(i));
    QCoreApplication::processEvents();
    // Six files were opened and five views are kept, so the one opened longest ago, f1, has lost
    // its view.
    EXPECT_EQ(area.kept(), QStringList({ "f2.js", "f3.js", "f4.js", "f5.js", "f6.js" }));
    EXPECT_EQ(area.live_views(), 5);
    EXPECT_EQ(area.tabs().size(), 6);

    // Edits survive the view: back on f1 a new view shows the controller's text and undo.
    EditorDoc& doc = controllers->of("f1.js");
    doc.set_selection({ { 0, 1 }, { 0, 1 } });
    // f1 has no view at this point; the keys go to the editor its controller owns.
    QTest::keyClicks(doc.editor(), u8("x"));
    workspace->open("f1.js");
    QCoreApplication::processEvents();
    ASSERT_TRUE(area.current_view());
    EXPECT_EQ(area.current_view()->editor()->text(), u8("1x"));
    // Bringing f1 back makes a sixth view again, and this time f2 is the oldest and goes.
    EXPECT_FALSE(area.kept().contains(u8("f2.js")));

    // Typing in the editor: switching files takes the keyboard along.
    area.activateWindow();
    area.current_view()->editor()->setFocus();
    QCoreApplication::processEvents();
    workspace->open("f3.js");
    ASSERT_TRUE(spin_until(
        [&] { return area.view_of("f3.js") && area.view_of("f3.js")->editor()->hasFocus(); }));
    // With the keyboard out of the editor it is not pulled in.
    area.view_of("f3.js")->editor()->clearFocus();
    workspace->open("f4.js");
    // Gives a late focus change 50 ms to happen; without the wait the check below could pass too
    // early.
    spin_until([] { return false; }, 50);
    ASSERT_TRUE(area.view_of("f4.js"));
    EXPECT_FALSE(area.view_of("f4.js")->editor()->hasFocus());
}

// The body shown depends on the file's name and bytes and on the room the area has.
TEST_F(ViewsTest, AreaShowsPicturesNotesAndNothingWhenTooSmall)
{
    open({ { "a.js", "x" } });
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Zero bytes after the image data bring the file to 12600 bytes. It still decodes, and 12600 /
    // 1024 is 12.3, the size the caption shows.
    png.append(QByteArray(12600 - png.size(), '\0'));
    project::FileMap files = workspace->files();
    EditorArea area(*workspace, *controllers, {});
    area.resize(800, 600);
    area.show();
    struct Case {
        const char* path;
        QByteArray bytes;
        const char* kind;
    };
    // Both .png files are taken for pictures by name, but only the one that decodes is shown as an
    // image. The SVG counts as binary although its bytes are text.
    const Case cases[] = {
        { "logo.png", png, "image" },
        { "icon.svg", "<svg/>", "binary" },
        { "data.bin", "\x01\x02", "binary" },
        { "broken.png", "not a picture", "broken-image" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        workspace->apply_remote(u8(c.path), false, std::nullopt);
        project::FileMap add;
        add[u8(c.path)] = project::FileData::of_bytes(c.bytes);
        workspace->apply_server(workspace->project(), add, {});
        workspace->open(u8(c.path));
        ASSERT_TRUE(spin_until([&] { return area.body_kind() == u8(c.kind); }))
            << area.body_kind().toStdString();
    }
    workspace->open("logo.png");
    ASSERT_TRUE(spin_until([&] { return area.body_kind() == u8("image"); }));
    EXPECT_EQ(area.image_caption(), u8("logo.png · 12.3 KB"));

    workspace->open("a.js");
    EXPECT_EQ(area.body_kind(), u8("editor"));
    area.resize(800, 60);
    // At a height of 60 the area drops its views altogether, so none stays alive behind it; with
    // the height back, the editor has to be built again.
    ASSERT_TRUE(spin_until([&] { return area.body_kind() == u8("none"); }))
        << area.width() << "x" << area.height();
    EXPECT_EQ(area.live_views(), 0);
    area.resize(800, 600);
    ASSERT_TRUE(spin_until([&] { return area.body_kind() == u8("editor"); }));
}

TEST_F(ViewsTest, CaretLineNumberStandsOutAndNumbersFollowEdits)
{
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    open({ { "a.js", "" } });
    controllers->of("a.js").set_text(text);
    CodeEditorView view(u8("a.js"), *controllers, host.get());
    view.resize(600, 400);
    view.show();
    SciEditor& editor = *view.editor();
    // Scintilla is asked twice: with a null buffer it returns the length, then it fills the
    // buffer. The extra zero byte ends the string, since the text comes without a terminator.
    auto number = [&](long line) {
        const long length = editor.SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, line, 0L);
        QByteArray held(int(length) + 1, '\0');
        editor.SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, line, held.data());
        return QString::fromLatin1(held.constData());
    };
    auto style = [&](long line) {
        return int(editor.SendScintilla(QsciScintillaBase::SCI_MARGINGETSTYLE, line));
    };
    auto fore = [&](bool caret_line) {
        // Scintilla keeps colours with red in the lowest byte, so 0x0000ff is red, and the
        // channels are picked out in that order.
        const long bgr = editor.SendScintilla(
            QsciScintillaBase::SCI_STYLEGETFORE, view.number_style(caret_line));
        return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
    };
    const IdeColors& colors = IdeTheme::ide(&view);
    EXPECT_EQ(fore(true), colors.text);
    EXPECT_NE(fore(false), colors.text);

    controllers->of("a.js").set_selection({ { 2, 0 }, { 2, 0 } });
    QCoreApplication::processEvents();
    EXPECT_EQ(number(0), u8("1"));
    EXPECT_EQ(number(2), u8("3"));
    EXPECT_EQ(style(2), 1);
    EXPECT_EQ(style(1), 0);
    EXPECT_EQ(style(3), 0);

    // A line added above shifts every number below it.
    controllers->of("a.js").set_selection({ { 0, 0 }, { 0, 0 } });
    QTest::keyClick(&editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Scintilla stores margin text per line and moves it along with the line. The line that read 3
    // is now at index 3 and has to be rewritten as 4, and the new line needs a number too.
    EXPECT_EQ(number(1), u8("2"));
    EXPECT_EQ(number(3), u8("4"));
    EXPECT_EQ(style(1), 1);
    EXPECT_EQ(style(3), 0);

    // Lines far below are numbered once they scroll into view, not before.
    EXPECT_EQ(number(350), QString());
    controllers->of("a.js").set_selection({ { 350, 0 }, { 350, 0 } });
    controllers->of("a.js").scroll_to_caret();
    QCoreApplication::processEvents();
    EXPECT_EQ(number(350), u8("351"));
    EXPECT_EQ(style(350), 1);
    // Back at the top the old caret line is plain again.
    controllers->of("a.js").set_selection({ { 5, 0 }, { 5, 0 } });
    controllers->of("a.js").scroll_to_caret();
    QCoreApplication::processEvents();
    EXPECT_EQ(style(1), 0);
    EXPECT_EQ(style(5), 1);
}

TEST_F(ViewsTest, HighlightingStopsBeyondTheLimits)
{
    // A line may hold 1,048,576 units and no more. Four such lines and a short last one still
    // pass; one more short line in front takes them past the total, although no single line is too
    // long.
    QStringList ok(4, QString(1'048'576, u'a'));
    ok.append(QStringLiteral("last"));
    EXPECT_TRUE(within_highlight_limits(ok));
    QStringList long_line { QString(1'048'577, u'a') };
    EXPECT_FALSE(within_highlight_limits(long_line));
    // The joined text must give the same answer as the list of its lines.
    EXPECT_TRUE(within_highlight_limits(QStringView(ok.join(u'\n'))));
    ok.insert(0, QStringLiteral("x"));
    EXPECT_FALSE(within_highlight_limits(ok));
    EXPECT_FALSE(within_highlight_limits(QStringView(ok.join(u'\n'))));
    EXPECT_FALSE(within_highlight_limits(QStringView(long_line.front())));

    open({ { "a.js", "let a = 1;" } });
    CodeEditorView view("a.js", *controllers);
    EXPECT_TRUE(view.highlighted());
    // The limits are checked again on each change of text, so highlighting goes off and comes back
    // in the same view.
    controllers->of("a.js").set_text(QString(1'048'577, u'a'));
    EXPECT_FALSE(view.highlighted());
    controllers->of("a.js").set_text(u8("let b;"));
    EXPECT_TRUE(view.highlighted());
}

// The limits read from an editor's document agree with the same limits read from its text,
// whether a line is long in bytes only or in UTF-16 units too, and past the total limit.
TEST_F(ViewsTest, DocumentLimitsAgreeWithTheText)
{
    QString lines;
    for (int i = 0; i < 40'000; ++i)
        lines += QStringLiteral("const v%1 = 'line %1';\n").arg(i);
    const QString wide(400'000, QChar(0x4F60)); // three bytes to a unit
    struct Case {
        const char* name;
        QString text;
        bool within;
    };
    // Limits count UTF-16 units, not bytes. The wide line is 400,000 units but 1,200,000 bytes,
    // and four of them are about 1.6 million units but 4.8 million bytes, so both pass. Six lines
    // of 1,000,000 fail on the total alone, while the long line in the middle fails on its own
    // length, as that whole text stays below the total.
    const Case cases[] = {
        { "OrdinaryLines", lines, true },
        { "LongInBytesOnly", lines + wide + u'\n' + lines, true },
        { "LongLineInTheMiddle", lines + QString(1'048'577, u'a') + u'\n' + lines, false },
        { "LongLastLine", lines + QString(1'048'577, u'a'), false },
        { "LineAtTheLimit", lines + QString(1'048'576, u'a') + u'\n', true },
        { "PastTheTotal", (QString(1'000'000, u'a') + u'\n').repeated(6), false },
        { "PastTheTotalInBytesOnly", (wide + u'\n').repeated(4), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ { "a.js", "" } });
        workspace->set_text("a.js", c.text);
        EXPECT_EQ(within_highlight_limits(QStringView(c.text)), c.within);
        EXPECT_EQ(within_highlight_limits(*controllers->of("a.js").editor()), c.within);
    }
}

TEST_F(ViewsTest, LargeFileOpensWithoutStylingItAllAndPagesToItsEnd)
{
    QString text;
    for (int i = 0; i < 50'000; ++i)
        text += QStringLiteral("const v%1 = 'line %1'; // note\n").arg(i);
    open({ { "big.js", text.toUtf8().constData() } });
    workspace->open("big.js");
    EditorArea area(*workspace, *controllers, {});
    area.resize(900, 700);
    area.show();
    ASSERT_TRUE(area.current_view());
    SciEditor* editor = area.current_view()->editor();
    QCoreApplication::processEvents();
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    editor->repaint();
    EXPECT_TRUE(area.current_view()->highlighted());
    // Painting styles only what it needs; with half the document or more styled here, opening a
    // large file would cost time in proportion to its length.
    EXPECT_LT(editor->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), length / 2);
    editor->setFocus();
    // The limit of 3000 keys ends the loop even if the caret stops moving.
    for (int i = 0;
         i < 3000 && editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) < length - 1; ++i)
        QTest::keyClick(editor, Qt::Key_PageDown);
    EXPECT_EQ(controllers->of("big.js").selection().caret.line, 50'000);
    EXPECT_EQ(workspace->text("big.js"), text);
}

TEST_F(ViewsTest, TextBeyondTheViewIsStyledAfterPaintsAndAgainAfterAnEdit)
{
    QString text;
    for (int i = 0; i < 7'000; ++i)
        text += QStringLiteral("function f%1() {\n  return '%1';\n}\n").arg(i);
    open({ { "big.js", text.toUtf8().constData() } });
    CodeEditorView view("big.js", *controllers);
    view.resize(900, 700);
    view.show();
    SciEditor* editor = view.editor();
    // Scintilla remembers how far from the start the styling is valid; the document is done when
    // that point reaches its length.
    auto styled = [editor] {
        return editor->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED)
            == editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    };
    EXPECT_TRUE(spin_until(styled, 20'000));
    // The last function's fold header is known without anything asking for it.
    const int last = controllers->of("big.js").line_count() - 4;
    EXPECT_NE(editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, last)
            & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG,
        0);

    editor->setFocus();
    // The caret is still at the start, and an edit there takes the styled point back with it, so
    // nearly the whole text has to be styled again.
    QTest::keyClick(editor, Qt::Key_X);
    EXPECT_FALSE(styled());
    EXPECT_TRUE(spin_until(styled, 20'000));

    // A hidden view leaves the rest for when it is shown again.
    QTest::keyClick(editor, Qt::Key_Y);
    view.hide();
    QTest::qWait(100);
    EXPECT_FALSE(styled());
    view.show();
    EXPECT_TRUE(spin_until(styled, 20'000));
}

// Hidden lines are reached through their header, so a region that vanishes while collapsed has to
// show its lines again or nothing could open them.
TEST_F(ViewsTest, CollapsedRegionOpensWhenItsHeaderGoes)
{
    open({ { "a.js", "function f() {\n  a();\n  b();\n}\nc();\n" } });
    CodeEditorView view("a.js", *controllers);
    view.resize(600, 400);
    view.show();
    FoldController* fold = controllers->fold_of("a.js");
    ASSERT_TRUE(fold);
    ASSERT_EQ(fold->regions().size(), 1u);
    fold->collapse(0);
    EXPECT_EQ(fold->hidden_lines(), QList<int>({ 1, 2, 3 }));
    EditorDoc& doc = controllers->of("a.js");
    doc.set_selection({ { 0, 13 }, { 0, 14 } });
    doc.replace_selection({});
    EXPECT_TRUE(fold->regions().empty());
    EXPECT_EQ(fold->hidden_lines(), QList<int>());
}

TEST_F(ViewsTest, HighlightThemesAreBuiltOncePerLanguageAndBrightness)
{
    // The count covers the whole process, so only its growth is checked. It grows by two only if
    // no lua theme was asked for earlier in the run.
    const int before = highlight_themes_built();
    const HighlightTheme& dark = highlight_theme(u8("lua"), true);
    const HighlightTheme& light = highlight_theme(u8("lua"), false);
    EXPECT_EQ(highlight_themes_built(), before + 2);
    // Addresses are compared, not contents: the second request must return the same object, and a
    // reference taken earlier must stay valid when another theme is built.
    EXPECT_EQ(&highlight_theme(u8("lua"), true), &dark);
    EXPECT_EQ(highlight_themes_built(), before + 2);
    EXPECT_NE(dark.styles.value(1).color, light.styles.value(1).color);
    for (const QString& id : editor::highlight_modes()) {
        // The lexer is made without a parent, so the unique_ptr is its only owner and deletes it.
        std::unique_ptr<QsciLexer> lexer(make_lexer(id, nullptr));
        EXPECT_TRUE(lexer) << id.toStdString();
    }
}

TEST_F(ViewsTest, EnterKeepsTheLineIndentation)
{
    struct Case {
        const char* path;
        const char* line;
        const char* want;
    };
    // Enter repeats the depth of the line it leaves, and with no indentation adds none. In the
    // c.txt case two tabs come back as four spaces, two for each tab.
    const Case cases[] = {
        { "a.js", "    if (ok) {", "    if (ok) {\n    " }, // no block indent of its own
        { "b.wxml", "  <view>", "  <view>\n  " },
        // No lexer at all; the depth is kept in the file's spaces.
        { "c.txt", "\t\tplain", "\t\tplain\n    " },
        { "d.js", "flush", "flush\n" },
        // A file with Windows line ends keeps them.
        { "e.js", "x = 1;\r\ny = 2;", "x = 1;\r\n\r\ny = 2;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        open({ { c.path, c.line } });
        EditorArea area(*workspace, *controllers, {});
        area.resize(600, 400);
        area.show();
        workspace->open(u8(c.path));
        QCoreApplication::processEvents();
        ASSERT_TRUE(area.current_view());
        EditorDoc& doc = controllers->of(u8(c.path));
        const int end = static_cast<int>(QString::fromUtf8(c.line).size());
        doc.set_selection({ { 0, end }, { 0, end } });
        QTest::keyClick(doc.editor(), Qt::Key_Return);
        EXPECT_EQ(doc.editor()->text(), u8(c.want));
    }
}

// Changing the tab size in the settings reaches a file already open.
TEST_F(ViewsTest, TabSizeSettingReachesOpenFiles)
{
    app::Prefs& prefs = app::Prefs::instance();
    // The preferences are one instance shared by the whole process, so the old size is kept and
    // put back at the end.
    const int before = prefs.tab_size();
    // The file is opened under a size of 2, so the four spaces expected later can only come from
    // the change made while it was open.
    prefs.set_tab_size(2);
    open({ { "a.js", "x" } });
    EditorArea area(*workspace, *controllers, {});
    area.resize(600, 400);
    area.show();
    workspace->open(u8("a.js"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(area.current_view());
    EditorDoc& doc = controllers->of(u8("a.js"));
    prefs.set_tab_size(4);
    QCoreApplication::processEvents();
    doc.set_selection({ { 0, 0 }, { 0, 0 } });
    QTest::keyClick(doc.editor(), Qt::Key_Tab);
    EXPECT_EQ(doc.editor()->text(), u8("    x"));
    prefs.set_tab_size(before);
}

TEST_F(ViewsTest, CodeIsDrawnInAMonospaceFaceWithAPlainChineseFallback)
{
    open({ { "a.js", "const 名字 = 1;" } });
    EditorArea area(*workspace, *controllers, {});
    area.resize(600, 400);
    area.show();
    workspace->open(u8("a.js"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(area.current_view());
    SciEditor* editor = area.current_view()->editor();
    // The family Scintilla draws the default style in.
    char family[256] = {};
    editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, 0UL, family);
    const QFont font(QString::fromUtf8(family));
    // QFontInfo describes the face the system really picked. The next check, that its family
    // equals the requested name, shows that the font was not silently replaced by another.
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << family;
    EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(family));
    // Chinese falls back to a plain sans face, not the first face the system offers.
    if (!QFontDatabase::families().contains(u8("Noto Sans CJK SC")))
        GTEST_SKIP() << "Noto Sans CJK SC is not installed";
    // A glyph run carries the face its glyphs were taken from after fallback, which the requested
    // font would not tell. The layout needs a line before it has any runs.
    QTextLayout layout(u8("名"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.first().rawFont().familyName(), u8("Noto Sans CJK SC"));
}

// Escape has to work from either field, so each one is tried with the bar opened anew.
TEST_F(ViewsTest, EscapeClosesTheFindBarAndGivesTheKeyboardBack)
{
    open({ { "a.js", "item item" } });
    EditorArea area(*workspace, *controllers, {});
    area.resize(600, 400);
    area.show();
    area.activateWindow();
    workspace->open(u8("a.js"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(area.current_view());
    FindController& find = controllers->find_of(u8("a.js"));
    auto* bar = area.current_view()->findChild<FindBar*>();
    ASSERT_TRUE(bar);
    const QList<QLineEdit*> fields = bar->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2); // find and replace
    for (QLineEdit* field : fields) {
        find.open_find();
        // The replace row is shown only in replace mode, and a hidden field cannot take focus. The
        // mode is checked first because a toggle would switch it off if it was still on from the
        // round before.
        if (!find.replace_mode()) find.toggle_replace();
        QCoreApplication::processEvents();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(find.is_open());
        EXPECT_TRUE(spin_until([&] { return area.current_view()->editor()->hasFocus(); }));
    }
}

}
}
