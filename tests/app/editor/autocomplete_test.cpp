/*
 * Types into a real editor view and checks the suggestion list and the text, caret and line ends
 * that accepting a suggestion leaves behind. start() opens a file, builds the view and places the
 * caret, and has to come before ac() or the typing helpers. The list opens some time after the
 * change, so tests wait for it before they press Tab, Return, Escape or an arrow key. Positions
 * are zero-based line and column pairs.
 */
#include "app/ui/workbench/autocomplete.h"
#include "tests/app/editor/editor_fixture.h"

#include <QInputMethodEvent>

namespace zrv::ui::workbench::test {
namespace {

// A code view in a window, the caret placed, keys typed as the user would.
class AutocompleteTest : public EditorTest {
protected:
    void TearDown() override
    {
        // The view was built on the controllers and the host window, so it goes before the base
        // class takes its turn. The completion switch is shared by the whole process and is set
        // back here even when a test stopped early at a failed ASSERT.
        view.reset();
        app::Prefs::instance().set_completion(true);
        EditorTest::TearDown();
    }

    EditorDoc& start(const char* path, const char* text, TextPos caret)
    {
        open({ { path, text } });
        // A test may call start() several times. The new view replaces the former one, and ac()
        // then refers to the new view's list.
        view = std::make_unique<CodeEditorView>(u8(path), *controllers, host.get());
        view->resize(700, 500);
        view->show();
        EditorDoc& doc = controllers->of(u8(path));
        // Both ends at the same position make a bare caret with nothing selected.
        doc.set_selection({ caret, caret });
        return doc;
    }
    EditorAutocomplete& ac() const { return *view->autocomplete(); }
    // Types and waits for the list the change asks for.
    bool type_and_wait(EditorDoc& doc, const char* keys)
    {
        QTest::keyClicks(doc.editor(), u8(keys));
        // False means that no list came within two seconds; callers ASSERT on it because the
        // checks that follow read the list's view.
        return spin_until([&] { return ac().is_open(); }, 2000);
    }
    // Whether a list opens after a typed change, given time for the delayed ask.
    bool opens_after(EditorDoc& doc, const char* keys)
    {
        QTest::keyClicks(doc.editor(), u8(keys));
        // A list that stays shut gives no event to wait for, so a fixed pause stands in for one.
        QTest::qWait(120);
        return ac().is_open();
    }
    QStringList shown_labels() const
    {
        QStringList out;
        for (const PromptRow& row : ac().view()->rows())
            out.append(row.suggestion.label);
        return out;
    }

    std::unique_ptr<CodeEditorView> view;
};

TEST_F(AutocompleteTest, PopupSizeFollowsTheRowCount)
{
    EditorDoc& doc = start("pages/a/a.wxss", ".a {\n  \n}", { 1, 2 });
    ASSERT_TRUE(type_and_wait(doc, "overflow-x:"));
    EXPECT_EQ(shown_labels(), QStringList({ u8("hidden"), u8("auto"), u8("scroll") }));
    // A row takes 26 pixels and the frame 10, so three rows give 3 * 26 + 10 = 88.
    EXPECT_EQ(ac().view()->height(), 88);
    EXPECT_EQ(ac().view()->width(), 380);
    // The list sits below the caret line, inside the window.
    const QRect caret_line = doc.editor()->viewport()->geometry();
    EXPECT_GT(ac().view()->y(),
        host->mapFromGlobal(doc.editor()->viewport()->mapToGlobal(caret_line.topLeft())).y());

    EditorDoc& js = start("pages/a/a.js", "\n", { 0, 0 });
    ASSERT_TRUE(type_and_wait(js, "wx."));
    EXPECT_EQ(ac().view()->rows().size(), 60u);
    // Sixty rows would need 60 * 26 + 10 = 1570, so the height stops at 244 and the list scrolls.
    // With the last row selected the offset is the remainder, 1326.
    EXPECT_EQ(ac().view()->height(), 244);
    // Up from the first row wraps to the last, Down from the last to the first; the
    // selected row stays in view.
    QTest::keyClick(js.editor(), Qt::Key_Up);
    EXPECT_EQ(ac().view()->selected(), 59);
    EXPECT_EQ(ac().view()->scroll_offset(), 60 * 26 + 10 - 244);
    QTest::keyClick(js.editor(), Qt::Key_Down);
    EXPECT_EQ(ac().view()->selected(), 0);
    EXPECT_EQ(ac().view()->scroll_offset(), 0);
    // Moving through the list must not touch the document.
    EXPECT_EQ(js.text(), u8("wx.\n"));
}

TEST_F(AutocompleteTest, TabAppliesOrIndentsAndEscChangesNothing)
{
    EditorDoc& doc = start("pages/a/a.wxml", "\n", { 0, 0 });
    ASSERT_TRUE(type_and_wait(doc, "<vi"));
    EXPECT_EQ(shown_labels().value(0), u8("view"));
    QTest::keyClick(doc.editor(), Qt::Key_Tab);
    EXPECT_FALSE(ac().is_open());
    EXPECT_EQ(doc.text(), u8("<view></view>\n"));
    // Column 6 is just after "<view>", between the two tags.
    EXPECT_EQ(doc.selection(), (TextSel { { 0, 6 }, { 0, 6 } }));

    // Without a list Tab indents as usual.
    EditorDoc& plain = start("pages/a/a.wxml", "x\n", { 0, 0 });
    QTest::keyClick(plain.editor(), Qt::Key_Tab);
    // The indent's form, tab or blanks, is left open; the text just has to grow in front of x.
    EXPECT_NE(plain.text(), u8("x\n"));
    EXPECT_TRUE(plain.text().endsWith(u8("x\n")));

    EditorDoc& esc = start("pages/a/a.wxml", "\n", { 0, 0 });
    ASSERT_TRUE(type_and_wait(esc, "<vi"));
    QTest::keyClick(esc.editor(), Qt::Key_Escape);
    EXPECT_FALSE(ac().is_open());
    EXPECT_EQ(esc.text(), u8("<vi\n"));
}

TEST_F(AutocompleteTest, EventsLeaveTheCaretBetweenTheQuotes)
{
    EditorDoc& doc = start("pages/a/a.wxml", "<view \n", { 0, 6 });
    ASSERT_TRUE(type_and_wait(doc, "bindta"));
    EXPECT_EQ(shown_labels().value(0), u8("bindtap"));
    QTest::keyClick(doc.editor(), Qt::Key_Return);
    EXPECT_EQ(doc.text(), u8("<view bindtap=\"\"\n"));
    // "<view bindtap=" takes 14 columns and the opening quote one more, so 15 lies between the
    // quotes.
    EXPECT_EQ(doc.selection(), (TextSel { { 0, 15 }, { 0, 15 } }));
}

TEST_F(AutocompleteTest, MultiLineSnippetKeepsTheIndentAndSelectsALaterPlaceholder)
{
    EditorDoc& doc = start("pages/a/a.js", "function f() {\n  \n}\n", { 1, 2 });
    ASSERT_TRUE(type_and_wait(doc, "if"));
    EXPECT_EQ(shown_labels().value(0), u8("iff"));
    QTest::keyClick(doc.editor(), Qt::Key_Return);
    // The caret may reach its place after the key press returns. The result of the wait is not
    // used, because the expectations below report a caret that did not arrive. Column 6 is inside
    // the parentheses of "  if (".
    spin_until([&] { return doc.selection().caret == TextPos { 1, 6 }; }, 2000);
    EXPECT_EQ(doc.text(), u8("function f() {\n  if () {\n    \n  }\n}\n"));
    EXPECT_EQ(doc.selection(), (TextSel { { 1, 6 }, { 1, 6 } }));

    EditorDoc& page = start("pages/a/a.js", "  \n", { 0, 2 });
    ASSERT_TRUE(type_and_wait(page, "setDat"));
    ASSERT_EQ(shown_labels().value(0), u8("setData"));
    QTest::keyClick(page.editor(), Qt::Key_Return);
    // The placeholder is on the second inserted line, indented like the caret line.
    spin_until([&] { return page.selection().caret.line == 1; }, 2000);
    EXPECT_EQ(page.text(), u8("  this.setData({\n    \n  })\n"));
    // Column 4 is two blanks from the caret line plus two from the snippet.
    EXPECT_EQ(page.selection(), (TextSel { { 1, 4 }, { 1, 4 } }));

    // A Windows file gets the snippet's lines with its own CR LF line ends.
    EditorDoc& windows = start("pages/a/a.js", "function f() {\r\n  \r\n}\r\n", { 1, 2 });
    ASSERT_TRUE(type_and_wait(windows, "if"));
    QTest::keyClick(windows.editor(), Qt::Key_Return);
    spin_until([&] { return windows.selection().caret == TextPos { 1, 6 }; }, 2000);
    EXPECT_EQ(windows.text(), u8("function f() {\r\n  if () {\r\n    \r\n  }\r\n}\r\n"));
    EXPECT_EQ(windows.selection(), (TextSel { { 1, 6 }, { 1, 6 } }));
}

TEST_F(AutocompleteTest, JsonKeyAfterAnAutoClosedQuote)
{
    // The caret starts between the two quotes that are already there, and the accepted key has to
    // take them over without doubling them. Column 14 of the result is between the two blanks
    // inside the braces.
    EditorDoc& doc = start("app.json", "{\n  \"\"\n}\n", { 1, 3 });
    ASSERT_TRUE(type_and_wait(doc, "wind"));
    EXPECT_EQ(shown_labels().value(0), u8("window"));
    QTest::keyClick(doc.editor(), Qt::Key_Return);
    spin_until(
        [&] { return !doc.text().contains(u8("\"\"")) && doc.selection().caret.column == 14; },
        2000);
    EXPECT_EQ(doc.text(), u8("{\n  \"window\": {  }\n}\n"));
    EXPECT_EQ(doc.selection(), (TextSel { { 1, 14 }, { 1, 14 } }));
}

TEST_F(AutocompleteTest, NoListWithASelectionCompletionOffOrPreedit)
{
    EditorDoc& doc = start("pages/a/a.wxml", "<vi\n", { 0, 3 });
    doc.set_selection({ { 0, 1 }, { 0, 3 } });
    // Asking directly checks the refusal itself, without the delay that follows typing.
    ac().ask();
    EXPECT_FALSE(ac().is_open());

    EditorDoc& off = start("pages/a/a.wxml", "\n", { 0, 0 });
    app::Prefs::instance().set_completion(false);
    EXPECT_FALSE(opens_after(off, "<vi"));
    // Switched on again so that the input method case below cannot pass merely because completion
    // is off.
    app::Prefs::instance().set_completion(true);

    EditorDoc& ime = start("pages/a/a.wxml", "<\n", { 0, 1 });
    ime.editor()->setFocus();
    // Preedit text is still being composed and is not in the document yet. Neither the delayed ask
    // nor a direct one may open a list meanwhile.
    QInputMethodEvent preedit(u8("vi"), {});
    QApplication::sendEvent(ime.editor(), &preedit);
    QTest::qWait(120);
    EXPECT_FALSE(ac().is_open());
    ac().ask();
    EXPECT_FALSE(ac().is_open());
    // Moving the caret closes an open list.
    EditorDoc& moved = start("pages/a/a.wxml", "\n", { 0, 0 });
    ASSERT_TRUE(type_and_wait(moved, "<vi"));
    moved.set_selection({ { 0, 0 }, { 0, 0 } });
    EXPECT_FALSE(ac().is_open());
}

} // namespace
} // namespace zrv::ui::workbench::test
