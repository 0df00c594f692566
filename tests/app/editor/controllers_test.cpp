#include "app/core/app/prefs.h"
#include "tests/app/editor/editor_fixture.h"

#include <QInputMethodEvent>

namespace zrv::ui::workbench::test {
namespace {

using ControllersTest = EditorTest;

// Types into a file's editor as a user would, key by key.
void type(EditorDoc& doc, const QString& text)
{
    QTest::keyClicks(doc.editor(), text);
}

void caret_at_end(EditorDoc& doc)
{
    const int last = doc.line_count() - 1;
    const int column = int(doc.line(last).size());
    doc.set_selection({ { last, column }, { last, column } });
}

TEST_F(ControllersTest, TypingGoesToTheWorkspaceAndOutsideChangesComeBack)
{
    open({ { "a.js", "let a = 1;\n" }, { "b.js", "old\ntext" } });
    EditorDoc& doc = controllers->of("a.js");
    EXPECT_EQ(doc.text(), u8("let a = 1;\n"));
    caret_at_end(doc);
    type(doc, "x");
    EXPECT_EQ(workspace->text("a.js"), u8("let a = 1;\nx"));
    EXPECT_TRUE(workspace->is_dirty("a.js"));

    // An outside change replaces the editor's text without being written back as an edit.
    EditorDoc& other = controllers->of("b.js");
    caret_at_end(other);
    workspace->apply_remote("b.js", false, u8("new"));
    ASSERT_TRUE(spin_until([&] { return other.text() == u8("new"); }));
    EXPECT_FALSE(workspace->is_dirty("b.js"));
    // The caret stays inside the new text.
    EXPECT_EQ(other.selection().caret, (TextPos { 0, 3 }));

    // A deletion from outside drops the file's controllers.
    workspace->apply_remote("b.js", true, std::nullopt);
    ASSERT_TRUE(spin_until([&] { return !controllers->has("b.js"); }));
}

TEST_F(ControllersTest, ClosedTabsLoseTheirControllersAndUndoHistory)
{
    open({ { "a.js", "one" }, { "b.js", "two" } });
    workspace->open("a.js");
    workspace->open("b.js");
    EditorDoc* doc = &controllers->of("a.js");
    caret_at_end(*doc);
    type(*doc, "!");
    workspace->close("a.js");
    controllers->sync();
    EXPECT_FALSE(controllers->has("a.js"));
    EXPECT_TRUE(controllers->has("b.js") || !controllers->existing("b.js"));
    workspace->open("a.js");
    doc = &controllers->of("a.js");
    EXPECT_EQ(doc->text(), u8("one!"));
    doc->undo();
    EXPECT_EQ(doc->text(), u8("one!"));
}

TEST_F(ControllersTest, JumpClampsLineAndColumn)
{
    open({ { "a.js", "first line\nsecond\nlast line here" } });
    struct Case {
        const char* name;
        int line, column, len;
        TextSel expected;
    };
    const Case cases[] = {
        { "LineZeroIsFirst", 0, 2, 0, { { 0, 2 }, { 0, 2 } } },
        { "NegativeLineIsFirst", -4, 0, 0, { { 0, 0 }, { 0, 0 } } },
        { "BeyondEndIsLast", 99, 1, 0, { { 2, 1 }, { 2, 1 } } },
        { "SelectsLen", 3, 4, 5, { { 2, 4 }, { 2, 9 } } },
        // Columns from an older snapshot stay inside the line.
        { "ColumnClamped", 2, 50, 0, { { 1, 6 }, { 1, 6 } } },
        { "LenClamped", 2, 3, 50, { { 1, 3 }, { 1, 6 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controllers->jump("a.js", c.line, c.column, c.len);
        EXPECT_EQ(controllers->of("a.js").selection(), c.expected);
    }
}

// Auto-close: each case types its keys between the head and the rest of a line.
TEST_F(ControllersTest, ClosesWxmlStartTagsAsTheyAreTyped)
{
    struct Case {
        const char* name;
        const char* path;
        const char* head;
        const char* rest;
        const char* typed;
        const char* after;
        bool pref = true;
    };
    const Case cases[] = {
        { "PlainTag", "a.wxml", "", "", "<view>", "<view></view>" },
        { "WithAttributes", "a.wxml", "  <view class=\"a\"", "", ">",
            "  <view class=\"a\"></view>" },
        { "SelfClosing", "a.wxml", "<image/", "", ">", "<image/>" },
        { "BindingComparison", "a.wxml", "<view hidden=\"{{a>b && c", "", ">",
            "<view hidden=\"{{a>b && c>" },
        // A ">" typed inside a binding is a comparison; one inside a finished binding does not
        // keep the tag from closing.
        { "ComparisonTypedInABinding", "a.wxml", "<view wx:if=\"{{count ", "", ">",
            "<view wx:if=\"{{count >" },
        { "TagHoldingAComparison", "a.wxml", "<view wx:if=\"{{n > 0}}\"", "", ">",
            "<view wx:if=\"{{n > 0}}\"></view>" },
        { "AtColumnZero", "a.wxml", "", "<view", ">", "><view" },
        { "NotWxml", "a.html", "<view", "", ">", "<view>" },
        { "PreferenceOff", "a.wxml", "<view", "", ">", "<view>", false },
        { "ClosedAlready", "a.wxml", "<view", "  </view>", ">", "<view>  </view>" },
        { "LongerNameCounts", "a.wxml", "<view", "</viewer>", ">", "<view></viewer>" },
        // The schema (loaded by the controllers) marks these as written self-closing.
        { "SchemaSelfClosingImage", "a.wxml", "<image src=\"a.png\"", "", ">",
            "<image src=\"a.png\">" },
        { "SchemaSelfClosingInput", "a.wxml", "<input", "", ">", "<input>" },
        { "TagTheSchemaDoesNotList", "a.wxml", "<my-card", "", ">", "<my-card></my-card>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Prefs::instance().set_auto_close_tag(c.pref);
        open({ { c.path, (std::string(c.head) + c.rest).c_str() } });
        EditorDoc& doc = controllers->of(c.path);
        const int column = int(u8(c.head).size());
        doc.set_selection({ { 0, column }, { 0, column } });
        type(doc, c.typed);
        QCoreApplication::processEvents();
        EXPECT_EQ(doc.text(), u8(c.after));
        EXPECT_EQ(workspace->text(c.path).value_or(QString()), u8(c.after));
    }
    app::Prefs::instance().set_auto_close_tag(true);
}

TEST_F(ControllersTest, AutoCloseKeepsTheCaretAndWritesTheWorkspaceTwice)
{
    open({ { "a.wxml", "" } });
    EditorDoc& doc = controllers->of("a.wxml");
    type(doc, "<view");
    // What the workspace holds after each change the editor reports.
    QStringList seen;
    QObject::connect(&doc, &EditorDoc::content_changed, host.get(),
        [&] { seen.append(workspace->text("a.wxml").value_or(QString())); });
    type(doc, ">");
    EXPECT_EQ(doc.text(), u8("<view></view>"));
    EXPECT_EQ(doc.selection(), (TextSel { { 0, 6 }, { 0, 6 } }));
    seen.removeDuplicates();
    EXPECT_EQ(seen, QStringList({ u8("<view>"), u8("<view></view>") }));
    // Pasting a whole tag inserts nothing.
    doc.set_selection({ { 0, 13 }, { 0, 13 } });
    doc.replace_selection(u8("<text>"));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc.text(), u8("<view></view><text>"));
}

TEST_F(ControllersTest, ComposedTextReachesTheWorkspaceOnlyWhenCommitted)
{
    open({ { "a.js", "x" } });
    EditorDoc& doc = controllers->of("a.js");
    caret_at_end(doc);
    doc.editor()->setFocus();
    QInputMethodEvent preedit(u8("ni"), {});
    QApplication::sendEvent(doc.editor(), &preedit);
    EXPECT_TRUE(doc.text().contains(u8("ni")));
    EXPECT_EQ(workspace->text("a.js"), u8("x"));
    QInputMethodEvent more(u8("nihao"), {});
    QApplication::sendEvent(doc.editor(), &more);
    EXPECT_EQ(workspace->text("a.js"), u8("x"));
    QInputMethodEvent commit;
    commit.setCommitString(u8("你好"));
    QApplication::sendEvent(doc.editor(), &commit);
    EXPECT_EQ(doc.text(), u8("x你好"));
    EXPECT_EQ(workspace->text("a.js"), u8("x你好"));
    // Columns count UTF-16 units: the caret stands after both characters.
    EXPECT_EQ(doc.selection().caret, (TextPos { 0, 3 }));
}

// The text a document hands out is kept in step with Scintilla's own by each change; every
// kind of change, on ASCII and on text with CJK and astral characters, must leave both equal.
TEST_F(ControllersTest, KeptTextFollowsEveryChange)
{
    struct Case {
        const char* name;
        const char* start;
    };
    const Case cases[] = {
        { "Ascii", "let a = 1;\nlet b = 2;\n" },
        { "Cjk", "你好，世界\nlet 名字 = '值';\n" },
        { "Astral", "a😀b\n😀😀\nc\n" },
        { "BecomesWide", "plain\ntext" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ { "a.js", c.start } });
        EditorDoc& doc = controllers->of("a.js");
        auto same = [&](const char* step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(doc.text(), doc.editor()->text());
            EXPECT_EQ(workspace->text("a.js"), doc.editor()->text());
        };
        same("open");
        doc.set_selection({ { 0, 1 }, { 0, 1 } });
        type(doc, "xy");
        same("typed");
        doc.editor()->SendScintilla(QsciScintillaBase::SCI_DELETEBACK);
        same("backspace");
        doc.set_selection({ { 0, 0 }, { 1, 2 } });
        doc.replace_selection(u8("中😀\n"));
        same("replaced across lines");
        doc.set_selection({ { 1, 0 }, { 1, 0 } });
        doc.delete_lines();
        same("line deleted");
        doc.move_lines_down();
        same("line moved");
        doc.indent();
        same("indented");
        doc.undo();
        doc.undo();
        same("undone");
        doc.redo();
        same("redone");
        doc.select_all();
        doc.cut();
        same("cut");
        doc.paste();
        same("pasted");
        doc.set_text(u8("全部\n新的 text😀"));
        same("set");
        caret_at_end(doc);
        type(doc, "z");
        same("typed at the end");
        doc.editor()->setFocus();
        QInputMethodEvent preedit(u8("ni"), {});
        QApplication::sendEvent(doc.editor(), &preedit);
        EXPECT_EQ(doc.text(), doc.editor()->text());
        QInputMethodEvent commit;
        commit.setCommitString(u8("你"));
        QApplication::sendEvent(doc.editor(), &commit);
        same("committed");
        while (doc.editor()->isUndoAvailable())
            doc.undo();
        same("undone to the start");
        EXPECT_EQ(doc.text(), u8(c.start));
    }

    // A NUL character does not end the text early.
    open({ { "n.js", "" } });
    const QString with_nul = u8("a") + QChar(0) + u8("b\nc");
    workspace->set_text("n.js", with_nul);
    EditorDoc& nul = controllers->of("n.js");
    EXPECT_EQ(nul.editor()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), 5);
    EXPECT_EQ(nul.text(), with_nul);
    EXPECT_EQ(nul.line_count(), 2);

    // An unpaired surrogate does not reach the document as it is; the text handed out is the
    // document's, and typing after it stays in step.
    open({ { "s.js", "" } });
    workspace->set_text("s.js", u8("a") + QChar(0xD800) + u8("b"));
    EditorDoc& lone = controllers->of("s.js");
    EXPECT_EQ(lone.text(), lone.editor()->text());
    EXPECT_TRUE(lone.text().isValidUtf16());
    caret_at_end(lone);
    type(lone, "c");
    EXPECT_EQ(lone.text(), lone.editor()->text());
}

// A long file goes into its document in pieces; whatever falls on the seams between pieces
// (a surrogate pair, a CR LF pair, a NUL, a CJK character) arrives whole, opening leaves
// nothing to undo, and typing afterwards is reported and stays in step.
TEST_F(ControllersTest, LongFilesLoadWholeAcrossPieces)
{
    // The seam between the first two pieces.
    constexpr qsizetype kSeam = 32 * 1024;
    auto around_seam = [](const QString& tail, const QString& head) {
        QString text(kSeam - tail.size(), u'a');
        for (qsizetype i = 80; i < text.size(); i += 81)
            text[i] = u'\n';
        return text + tail + head + QString(kSeam, u'b') + u8("\n末行");
    };
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        { "SurrogatePair", around_seam(QString(QChar(0xD83D)), QString(QChar(0xDE00))) },
        { "CrLf", around_seam(u8("\r"), u8("\nz")) },
        { "Nul", around_seam(QString(QChar(0)), u8("z")) },
        { "Cjk", around_seam(u8("你好"), u8("世界")) },
        { "UnpairedSurrogate", around_seam(QString(QChar(0xD800)), u8("z")) },
        { "UnpairedLowSurrogate", around_seam(u8("z"), QString(QChar(0xDC00))) },
        { "UnpairedAtTheEnd", around_seam(u8("z"), u8("z")) + QChar(0xD83D) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({ { "big.js", "" } });
        workspace->set_text("big.js", c.text);
        int changes = 0;
        EditorDoc& doc = controllers->of("big.js");
        // The whole document: QsciScintilla::text() would end at a NUL.
        auto document = [&] { return doc.editor()->bytes(0, doc.editor()->length()).chopped(1); };
        QObject::connect(&doc, &EditorDoc::content_changed, [&] { ++changes; });
        const QString expected = c.text.isValidUtf16() ? c.text : QString::fromUtf8(document());
        EXPECT_TRUE(document() == c.text.toUtf8());
        EXPECT_EQ(doc.text(), expected);
        EXPECT_EQ(doc.line_count(), int(c.text.count(u'\n')) + 1);
        EXPECT_FALSE(doc.editor()->isUndoAvailable());
        caret_at_end(doc);
        type(doc, "x");
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(doc.text(), QString::fromUtf8(document()));
        EXPECT_EQ(workspace->text("big.js"), expected + u8("x"));
        doc.undo();
        EXPECT_EQ(doc.text(), expected);
        EXPECT_FALSE(doc.editor()->isUndoAvailable());
    }
}

}
}
