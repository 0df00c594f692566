/*
 * Checks the editor commands from the table that lists them to their effect on a document.
 * Commands are reached through the palette, the context menu, key presses, run_command and the
 * dialogs they open. A test opens files in the fixture's workspace, gets the document from the
 * controllers and passes ctx(path) to say which file is meant. It then compares text, selection,
 * clipboard, toasts or the recorded AI requests. Wider behaviour is laid out in case tables and in
 * golden files read from the fixtures folder.
 */
#include "app/core/editor/key_label.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/workbench/editor_menu.h"
#include "tests/app/editor/editor_fixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>

namespace zrv::ui::workbench::test {
namespace {

using CommandsTest = EditorTest;

TEST(CommandTable, HasEveryCommandOnceWithLabelsAndKeys)
{
    zrv::testing::qt_app();
    const auto& commands = editor_commands();
    ASSERT_EQ(commands.size(), 31u);
    QSet<QString> ids;
    for (const EditorCmd& c : commands) {
        ids.insert(QString::fromLatin1(c.id));
        EXPECT_FALSE(c.text().isEmpty()) << c.id;
    }
    // A repeated id would collapse in the set and leave fewer than 31.
    EXPECT_EQ(ids.size(), 31);
    // Redo reads the same here as on the keyboard page.
    EXPECT_EQ(editor::key_label(QString::fromUtf8(cmd("redo").keys), editor::KeyStyle::Other),
        u8("Ctrl+Shift+Z"));
    EXPECT_EQ(editor::key_label(QString::fromUtf8(cmd("gotoLine").keys), editor::KeyStyle::Other),
        u8("Ctrl+G"));
    // A command without a shortcut holds an empty string and not a null pointer, which
    // EXPECT_STREQ would tell apart.
    for (const char* id : { "aiExplain", "run", "upper", "copyPath" })
        EXPECT_STREQ(cmd(id).keys, "") << id;
}

TEST(CommandPalette, FiltersByLabelOrId)
{
    // The second argument brings in four more rows. Even then one of the 31 commands is not
    // listed, so a new command changes these counts as well as the table size.
    EXPECT_EQ(palette_rows({}, false).size(), 26u);
    EXPECT_EQ(palette_rows({}, true).size(), 30u);
    auto ids = [](const std::vector<const EditorCmd*>& rows) {
        QStringList out;
        for (const EditorCmd* c : rows)
            out.append(QString::fromLatin1(c->id));
        return out;
    };
    // The blank at the end and the letter case of the query do not matter. "selectall" finds its
    // row through the id, 注释 through the label.
    EXPECT_EQ(ids(palette_rows(u8("FOLD "), false)), QStringList({ "foldAll", "unfoldAll" }));
    EXPECT_EQ(ids(palette_rows(u8("selectall"), false)), QStringList({ "selectAll" }));
    EXPECT_EQ(ids(palette_rows(u8("注释"), false)), QStringList({ "comment", "blockComment" }));
    EXPECT_TRUE(palette_rows(u8("zz"), true).empty());
}

TEST_F(CommandsTest, PaletteKeysMoveWithinTheListAndEnterRuns)
{
    open({ { "a.js", "abc" } });
    PaletteDialog* palette = show_palette(ctx("a.js"));
    ASSERT_TRUE(palette);
    std::optional<QString> chosen;
    bool closed = false;
    // The palette reports its end here with the chosen id. The flag is kept apart from the id
    // because done can also carry an empty optional.
    QObject::connect(palette, &PaletteDialog::done, host.get(), [&](std::optional<QString> id) {
        chosen = id;
        closed = true;
    });
    QLineEdit* field = palette->field();
    // Up on the first row stays there, and so does Down on the last one further on: two presses
    // among two rows end on row 1. This list does not wrap.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(palette->highlighted(), 0);
    QTest::keyClicks(field, u8("fold"));
    ASSERT_EQ(palette->row_ids(), QStringList({ "foldAll", "unfoldAll" }));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette->highlighted(), 1);
    // Editing the query rebuilds the rows and puts the highlight back on the first.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(palette->highlighted(), 0);
    field->clear();
    QTest::keyClicks(field, u8("zz"));
    EXPECT_TRUE(palette->showing_empty());
    // With no row to run, Return leaves the palette open.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(closed);
    field->clear();
    QTest::keyClicks(field, u8("selectall"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(closed);
    EXPECT_EQ(chosen, u8("selectAll"));
    // The palette runs the command as well as naming it: the whole text is now selected.
    EXPECT_EQ(controllers->of("a.js").selected_text(), u8("abc"));
}

TEST_F(CommandsTest, ContextMenuDisablesSelectionCommandsWithoutOne)
{
    open({ { "a.js", "abc" } });
    // Without a window that takes ask-AI requests the two AI entries and the separator
    // below them are left out.
    struct Case {
        const char* name;
        bool ai;
        bool selected;
        int commands, enabled, actions;
    };
    // The cases without AI come first because set_actions stays in force for the rest of the loop.
    // Without a selection cut and copy are disabled, so 11 commands leave 9 enabled and 13 leave
    // 11. The last count includes separators: 11 + 4 = 15 and 13 + 5 = 18.
    const Case cases[] = {
        { "NoAiNoSelection", false, false, 11, 9, 15 },
        { "NoAiSelection", false, true, 11, 11, 15 },
        { "AiNoSelection", true, false, 13, 11, 18 },
        { "AiSelection", true, true, 13, 13, 18 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ai)
            controllers->set_actions({ [](const QString&, const AiCodeRef&, const QString&) {} });
        EditorDoc& doc = controllers->of("a.js");
        // The selection is set in both cases, since the same document is used again and would keep
        // the one from the case before.
        doc.set_selection({ { 0, 0 }, { 0, c.selected ? 2 : 0 } });
        QMenu* menu = show_editor_menu(ctx("a.js"), QPoint(10, 10));
        ASSERT_TRUE(menu);
        int enabled = 0;
        int commands = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            ++commands;
            // The bool counts as 0 or 1.
            enabled += action->isEnabled();
            if (action->data() == "cut" || action->data() == "copy") {
                EXPECT_EQ(action->isEnabled(), c.selected);
            }
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(menu->actions().size(), c.actions);
        // Leaving out the AI entries must not leave their separator at the top of the menu.
        EXPECT_FALSE(menu->actions().front()->isSeparator());
        menu->close();
    }
}

TEST_F(CommandsTest, CopyPathAndAskAi)
{
    open({ { "pages/index/index.js", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj" } });
    run_command("copyPath", ctx("pages/index/index.js"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u8("pages/index/index.js"));

    std::vector<std::tuple<QString, AiCodeRef, QString>> asked;
    controllers->set_actions(
        { [&](const QString& prompt, const AiCodeRef& ref, const QString& mode) {
            asked.emplace_back(prompt, ref, mode);
        } });
    run_command("aiExplain", ctx("pages/index/index.js"));
    EditorDoc& doc = controllers->of("pages/index/index.js");
    // The selection runs backwards, from line index 8 up to 3. The request still has its lines in
    // document order, and the label counts from 1, which gives 4 to 9 for the text d to i.
    doc.set_selection({ { 8, 1 }, { 3, 0 } });
    run_command("aiFix", ctx("pages/index/index.js"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(std::get<1>(asked[0]).label, u8("pages/index/index.js 第 1–10 行"));
    EXPECT_EQ(std::get<1>(asked[0]).language, u8("javascript"));
    EXPECT_EQ(std::get<2>(asked[0]), u8("chat"));
    EXPECT_EQ(std::get<1>(asked[1]).label, u8("pages/index/index.js 第 4–9 行"));
    EXPECT_EQ(std::get<1>(asked[1]).code, u8("d\ne\nf\ng\nh\ni"));
    EXPECT_EQ(std::get<2>(asked[1]), u8("agent"));
}

TEST_F(CommandsTest, GotoLineChecksTheRange)
{
    open({ { "a.js", "1\n2\n3\n4" } });
    // One below the range, one above it, and text that is no number. Valid input for this file is
    // 1 to 4.
    for (const char* bad : { "0", "5", "x" }) {
        SCOPED_TRACE(bad);
        PromptDialog* dialog = goto_line(ctx("a.js"));
        ASSERT_TRUE(dialog);
        dialog->field()->setText(u8(bad));
        dialog->submit();
        // A refused number keeps the dialog up with the message, so the loop cancels it before
        // opening the next.
        EXPECT_EQ(dialog->error_text(), u8("填 1 到 4 之间的行号"));
        dialog->cancel();
    }
    PromptDialog* dialog = goto_line(ctx("a.js"));
    dialog->field()->setText(u8("4"));
    dialog->submit();
    // The dialog counts lines from 1 and TextPos from 0, so 4 becomes line index 3.
    EXPECT_EQ(controllers->of("a.js").selection().caret, (TextPos { 3, 0 }));
}

TEST_F(CommandsTest, BindingsReachTheTableBeforeScintilla)
{
    open({ { "a.js", "a();\nb();" } });
    EditorDoc& doc = controllers->of("a.js");
    CodeEditorView view("a.js", *controllers);
    view.resize(400, 300);
    view.show();
    doc.set_selection({ { 0, 0 }, { 0, 0 } });
    // The keys go to the editor widget itself, so they pass through the same handling as a user's.
    // The first one comments the caret line, the second removes that line whole.
    QTest::keyClick(doc.editor(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(doc.text(), u8("// a();\nb();"));
    QTest::keyClick(doc.editor(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(doc.text(), u8("b();"));
    // The save key is left to the window.
    QTest::keyClick(doc.editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(doc.text(), u8("b();"));
}

TEST_F(CommandsTest, FormatReplacesTheTextOrSaysWhy)
{
    auto* toasts = new ToastHost(*host);
    struct Case {
        const char* name;
        const char* path;
        const char* text;
        const char* formatted; // nullptr: the text stays
        const char* toast; // a prefix; nullptr: none
        bool quiet;
    };
    const Case cases[] = {
        { "json", "app.json", "{\"a\":1,\"b\":[]}", "{\n  \"a\": 1,\n  \"b\": []\n}\n", nullptr,
            true },
        { "already tidy", "app.json", "{}\n", nullptr, "已经是规整的了", false },
        { "broken json", "app.json", "{\n\"a\": 1,\n}", nullptr, "JSON 第 3 行写得不对：", false },
        { "not formattable", "README.md", "#  x  ", nullptr, "这种文件不能格式化", false },
        { "text file", "notes.txt", "  x", nullptr, "这种文件不能格式化", false },
        { "style sheet", "pages/a/a.WXSS", ".a{color:red}", ".a {\n  color: red;\n}\n", nullptr,
            true },
        { "markup", "pages/a/a.wxml", "<view><text>hi</text></view>",
            "<view>\n  <text>hi</text>\n</view>\n", nullptr, true },
        { "script", "pages/a/a.js", "if (a) {\nb()\n}", "if (a) {\n  b()\n}\n", nullptr, true },
        // A Windows file keeps its CR LF line ends, and once tidy it stays as it is.
        { "script with CR LF", "pages/a/a.js", "if (a) {\r\nb()\r\n}", "if (a) {\r\n  b()\r\n}\r\n",
            nullptr, true },
        { "tidy with CR LF", "app.json", "{\r\n  \"a\": 1\r\n}\r\n", nullptr, "已经是规整的了",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool quiet : { false, true }) {
            // Opened again for both rounds, so the quiet round starts from the unformatted text
            // too.
            open({ { c.path, c.text } });
            // A toast left from the round before would make showing() true for the wrong reason.
            toasts->dismiss();
            EditorDoc& doc = controllers->of(u8(c.path));
            if (quiet) {
                // The quiet form returns true when it changed the text. Tidy, broken and
                // unsupported files all give false, and none of them shows a toast.
                EXPECT_EQ(format_quiet(ctx(u8(c.path))), c.quiet);
                EXPECT_FALSE(toasts->showing());
            } else {
                run_command("format", ctx(u8(c.path)));
                EXPECT_EQ(toasts->showing(), c.toast != nullptr);
                if (c.toast) {
                    // A prefix is enough because the JSON message goes on with the parser's own
                    // detail.
                    EXPECT_TRUE(toasts->message().startsWith(u8(c.toast)))
                        << toasts->message().toStdString();
                }
            }
            const QString expected = u8(c.formatted ? c.formatted : c.text);
            EXPECT_EQ(doc.text(), expected);
            // The workspace's copy has to follow the document, also when nothing was changed.
            EXPECT_EQ(workspace->text(u8(c.path)), expected);
            if (c.formatted) {
                // One edit: a single undo brings the text back.
                doc.undo();
                EXPECT_EQ(doc.text(), u8(c.text));
            }
        }
    }
}

TEST_F(CommandsTest, FormatPutsTheCaretOnTheLineItEndedOn)
{
    QString text;
    for (int k = 0; k < 20; ++k)
        text += u8("a();\n\n\n");
    open({ { "a.js", text.toUtf8().constData() } });
    EditorDoc& doc = controllers->of("a.js");
    doc.set_selection({ { 10, 0 }, { 50, 0 } });
    run_command("format", ctx("a.js"));
    // 20 statements with an empty line between them, and the final line break.
    ASSERT_EQ(doc.line_count(), 40);
    EXPECT_EQ(doc.selection().caret, (TextPos { 39, 0 }));
    EXPECT_FALSE(doc.has_selection());
    doc.set_selection({ { 5, 2 }, { 5, 2 } });
    doc.set_text(text);
    doc.set_selection({ { 7, 0 }, { 7, 0 } });
    EXPECT_TRUE(format_quiet(ctx("a.js")));
    EXPECT_EQ(doc.selection().caret, (TextPos { 7, 0 }));
}

// Commands that write lines keep a Windows file's CR LF line ends instead of mixing in LF.
TEST_F(CommandsTest, LineCommandsKeepWindowsLineEnds)
{
    struct Case {
        const char* command;
        const char* expected;
    };
    // Copying down and copying up give the same text, since a doubled block reads alike whichever
    // copy is the new one.
    const Case cases[] = {
        { "comment", "// a();\r\n// b();\r\nc();\r\n" },
        { "blockComment", "/* a(); */\r\n/* b(); */\r\nc();\r\n" },
        { "copyDown", "a();\r\nb();\r\na();\r\nb();\r\nc();\r\n" },
        { "copyUp", "a();\r\nb();\r\na();\r\nb();\r\nc();\r\n" },
        { "moveDown", "c();\r\na();\r\nb();\r\n" },
        { "deleteLine", "c();\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        open({ { "a.js", "a();\r\nb();\r\nc();\r\n" } });
        EditorDoc& doc = controllers->of("a.js");
        doc.set_selection({ { 0, 1 }, { 1, 2 } });
        run_command(QString::fromUtf8(c.command), ctx("a.js"));
        // As std::string a mismatch is printed with \r and \n spelled out, which makes a wrong
        // line end visible.
        EXPECT_EQ(doc.text().toStdString(), std::string(c.expected));
    }
}

// Command goldens: each file holds the path, the selection, the command and the texts.
struct Golden {
    QString name;
    QString path;
    QString command;
    TextSel selection;
    QString input;
    QString expected;
    // Empty when the file has no folded section, and then folding is not checked. A section
    // without text is different: it expects that no line is hidden.
    std::optional<QString> folded;
};

TextPos parse_pos(const QString& text)
{
    const QStringList parts = text.split(u':');
    return { parts.value(0).toInt(), parts.value(1).toInt() };
}

// Reads the golden files in name order. The lines before the first "--- " heading are the header
// with path, command and selection; after that, a heading names the section its following lines
// belong to.
std::vector<Golden> load_goldens()
{
    std::vector<Golden> out;
    const QDir dir(QStringLiteral(ZRV_FIXTURES_DIR "/editor/commands"));
    for (const QString& name :
        dir.entryList({ QStringLiteral("*.txt") }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(file.readAll());
        Golden g;
        g.name = name;
        QString section;
        QStringList body;
        // Stores the collected lines under the section that is ending. At the first heading the
        // section name is still empty and nothing is stored; lines under an unknown name are
        // dropped.
        auto flush = [&] {
            QString const joined = body.join(u'\n');
            if (section == u"input")
                g.input = joined;
            else if (section == u"expected")
                g.expected = joined;
            else if (section == u"folded")
                g.folded = joined;
            body.clear();
        };
        for (const QString& line : text.split(u'\n')) {
            // The flush has to come before the name changes, or the lines would go to the new
            // section. A text in a golden file therefore cannot contain a line that starts with
            // "--- ".
            if (line.startsWith(QLatin1String("--- "))) {
                flush();
                section = line.mid(4).trimmed();
                continue;
            }
            if (section.isEmpty()) {
                if (line.startsWith(QLatin1String("path: ")))
                    g.path = line.mid(6).trimmed();
                else if (line.startsWith(QLatin1String("command: ")))
                    g.command = line.mid(9).trimmed();
                else if (line.startsWith(QLatin1String("selection: "))) {
                    // Both ends have to be written, as in "1:0-1:0" for a bare caret. With "1:0"
                    // alone the second end would become 0:0 and select back to the start.
                    const QStringList ends = line.mid(11).trimmed().split(u'-');
                    g.selection = { parse_pos(ends.value(0)), parse_pos(ends.value(1)) };
                }
                continue;
            }
            body.append(line);
        }
        // A file's last line break ends the last section, not its text.
        if (!body.isEmpty() && body.last().isEmpty()) body.removeLast();
        // The last section has no heading after it to store its lines.
        flush();
        out.push_back(g);
    }
    return out;
}

TEST_F(CommandsTest, GoldenCommandResults)
{
    const std::vector<Golden> goldens = load_goldens();
    // A wrong folder or an empty one would give no goldens, and the loop would then pass without
    // checking anything.
    ASSERT_GE(goldens.size(), 20u);
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.name.toStdString());
        open({ { g.path.toUtf8().constData(), g.input.toUtf8().constData() } });
        workspace->open(g.path);
        CodeEditorView view(g.path, *controllers);
        view.resize(600, 400);
        view.show();
        EditorDoc& doc = controllers->of(g.path);
        doc.set_selection(g.selection);
        // Several commands separated by blanks run in order on the same document, so a golden can
        // build on the state an earlier command left. A second blank between them would yield an
        // empty command name.
        for (const QString& command : g.command.split(u' '))
            run_command(command, ctx(g.path));
        // For a copy the expected section holds the clipboard text. This applies when copy is the
        // sole command of the file.
        if (g.command == u"copy") {
            // Copying changes nothing but the clipboard.
            EXPECT_EQ(QGuiApplication::clipboard()->text(), g.expected);
            EXPECT_EQ(doc.text(), g.input);
            continue;
        }
        EXPECT_EQ(doc.text(), g.expected);
        if (g.folded) {
            QStringList hidden;
            for (int line : controllers->fold_of(g.path)->hidden_lines())
                hidden.append(QString::number(line));
            EXPECT_EQ(hidden.join(u' '), g.folded->trimmed());
        }
    }
}

}
}
