/*
 * Feeds raw terminal bytes to a TermScreen and compares the cells, row text and outgoing bytes
 * with fixed values. Program output goes in through write(); answers to it come out of the reply
 * signal, keys and pastes out of typed. Both are gathered by lambdas connected before the input is
 * sent. The changed signal comes from the event loop instead, so its test has to run one.
 */
#include "app/core/terminal/term_screen.h"

#include "tests/app/core/terminal/term_test_support.h"

#include <vterm_keycodes.h>

#include <gtest/gtest.h>

namespace zrv::terminal {
namespace {

// The visible rows as text, one per line, trailing empty rows dropped.
QString dump(const TermScreen& screen)
{
    QStringList rows;
    for (int row = 0; row < screen.rows(); ++row)
        rows << screen.row_text(row);
    // Empty rows above or between text stay, so an expected "\n中" means an empty first row.
    while (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast();
    return rows.join(u'\n');
}

TEST(TermScreen, ByteFixturesGiveTheirCells)
{
    testing::core_app();
    struct Case {
        const char* name;
        QByteArray bytes;
        QString want;
    };
    // Positions in the sequences count from 1: "\x1b[2;5H" puts x after four blanks on the second
    // row. In the scroll region case a bare line feed keeps the column and scrolls rows 2 and 3: a
    // moves up and then out, b ends on row 2 after one blank, c on row 3 after two, and "top"
    // outside the region stays.
    const std::vector<Case> cases = {
        { "cursor moves", "abc\x1b[2;5Hx\x1b[1;2Hy", "ayc\n    x" },
        { "carriage return overwrite", "hello\rHE", "HEllo" },
        { "insert and delete lines", "1\r\n2\r\n3\x1b[2;1H\x1b[L\x1b[3;1H\x1b[M", "1\n\n3" },
        { "scroll region", "\x1b[2;3r\x1b[1;1Htop\x1b[3;1Ha\nb\nc", "top\n b\n  c" },
        { "erase in line", "abcdef\x1b[1;3H\x1b[K", "ab" },
        { "wide character at the right edge wraps", "\x1b[1;10H中", "\n中" },
    };
    for (const Case& c : cases) {
        TermScreen screen(10, 4);
        screen.write(c.bytes);
        EXPECT_EQ(dump(screen), c.want) << c.name;
    }
}

TEST(TermScreen, ColoursAndAttributes)
{
    TermScreen screen(20, 2);
    // The letters a to g land in columns 0 to 6, so cell(0, n) shows the attributes in force when
    // that letter came. Codes 31 and 44 give the palette entries 1 and 4.
    screen.write("\x1b[31ma\x1b[38;5;202mb\x1b[38;2;1;2;3mc\x1b[0;1;3;4;9;7md\x1b[0;4:3me\x1b["
                 "21mf\x1b[0;44mg");
    EXPECT_EQ(screen.cell(0, 0).fg, (TermColor { TermColor::Kind::Indexed, 1, 0, 0, 0 }));
    EXPECT_EQ(screen.cell(0, 1).fg, (TermColor { TermColor::Kind::Indexed, 202, 0, 0, 0 }));
    EXPECT_EQ(screen.cell(0, 2).fg, (TermColor { TermColor::Kind::Rgb, 0, 1, 2, 3 }));
    const TermCell d = screen.cell(0, 3);
    EXPECT_TRUE(d.bold && d.italic && d.strike && d.reverse);
    EXPECT_EQ(d.underline, 1);
    EXPECT_EQ(d.fg.kind, TermColor::Kind::Default);
    EXPECT_EQ(screen.cell(0, 4).underline, 3); // curly
    EXPECT_EQ(screen.cell(0, 5).underline, 2); // double
    EXPECT_EQ(screen.cell(0, 6).bg, (TermColor { TermColor::Kind::Indexed, 4, 0, 0, 0 }));
}

TEST(TermScreen, ConcealedTextWhereverTheSequenceIsCut)
{
    // "a" plain, "bc" concealed, "d" revealed, "e" in colour 8 (not concealed), "f"
    // concealed again, "g" after a reset.
    const QByteArray bytes = "a\x1b[8mbc\x1b[28md\x1b[38;5;8me\x1b[1;8mf\x1b[0mg";
    const QString want = QStringLiteral(".**..*.");
    // Both ends of the range are included, which gives an empty first or second write. A cut
    // inside "\x1b[38;5;8m" can leave a lone 8 for the second write, which must still be read as a
    // palette index and not as the conceal code.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        TermScreen screen(20, 2);
        screen.write(bytes.left(cut));
        screen.write(bytes.mid(cut));
        QString got;
        for (int col = 0; col < 7; ++col)
            got += screen.cell(0, col).concealed ? u'*' : u'.';
        EXPECT_EQ(got, want) << "cut at " << cut;
        // Concealing marks the cells but keeps their characters, so the row still reads in full.
        EXPECT_EQ(screen.row_text(0), QStringLiteral("abcdefg")) << "cut at " << cut;
        EXPECT_EQ(screen.cell(0, 4).fg, (TermColor { TermColor::Kind::Indexed, 8, 0, 0, 0 }));
    }
}

TEST(TermScreen, ScrollbackKeepsTenThousandLinesAndComesBackOnGrowth)
{
    TermScreen screen(10, 5);
    QByteArray bytes;
    // The last line break leaves the cursor on an empty fifth row, so rows 0 to 3 show 10096 to
    // 10099 and the 10096 lines before them have scrolled off.
    for (int i = 0; i < 10100; ++i)
        bytes += QByteArray::number(i) + "\r\n";
    screen.write(bytes);
    EXPECT_EQ(screen.scrollback(), TermScreen::kScrollbackLines);
    EXPECT_EQ(screen.row_text(-TermScreen::kScrollbackLines), "96"); // lines 0..95 fell off
    // Negative rows count back from the top visible row, -1 being the newest line in the
    // scroll-back.
    EXPECT_EQ(screen.row_text(-1), "10095");
    EXPECT_EQ(screen.row_text(0), "10096");

    screen.resize(10, 8); // taller: lines come back from the scroll-back
    EXPECT_EQ(screen.scrollback(), TermScreen::kScrollbackLines - 3);
    EXPECT_EQ(screen.row_text(0), "10093");
}

TEST(TermScreen, AlternateScreenKeepsTheMainOne)
{
    TermScreen screen(10, 3);
    screen.write("shell$ ");
    screen.write("\x1b[?1049h\x1b[Hfull");
    EXPECT_TRUE(screen.alternate_screen());
    EXPECT_EQ(screen.row_text(0), "full");
    screen.write("\x1b[?1049l");
    EXPECT_FALSE(screen.alternate_screen());
    EXPECT_EQ(screen.row_text(0), "shell$");
}

TEST(TermScreen, RepliesAndKeysLeaveSeparately)
{
    TermScreen screen(10, 3);
    QByteArray replies;
    QByteArray typed;
    QObject::connect(&screen, &TermScreen::reply, [&](const QByteArray& b) { replies += b; });
    QObject::connect(&screen, &TermScreen::typed, [&](const QByteArray& b) { typed += b; });
    // "ab" leaves the cursor in the third column, reported as "1;3" since the reply counts from 1.
    screen.write("ab\x1b[6n\x1b[c");
    EXPECT_TRUE(replies.startsWith("\x1b[1;3R")) << replies.toStdString();
    EXPECT_TRUE(replies.contains("\x1b[?")); // device attributes
    EXPECT_TRUE(typed.isEmpty());

    screen.unichar(U'中', VTERM_MOD_NONE);
    screen.key(VTERM_KEY_UP, VTERM_MOD_NONE);
    screen.unichar(U'c', VTERM_MOD_CTRL);
    EXPECT_EQ(typed, QByteArray("中\x1b[A\x03"));

    typed.clear();
    screen.write("\x1b[?2004h");
    screen.paste(QStringLiteral("a\nb"));
    EXPECT_EQ(typed, QByteArray("\x1b[200~a\rb\x1b[201~"));
}

// Control keys type the control characters shells and editors read, Alt in front as escape.
TEST(TermScreen, ControlKeysTypeControlCharacters)
{
    struct Case {
        const char* name;
        char32_t c;
        int modifiers;
        QByteArray want;
    };
    // Control with a letter keeps the low five bits: m is 0x6d, giving 0x0d. For ? that would give
    // 0x1f, the code of Ctrl-_, so delete is a case of its own. "\033b" is octal because in
    // "\x1bb" the b would be read as a further hex digit.
    const std::vector<Case> cases = {
        { "Ctrl-C", U'c', VTERM_MOD_CTRL, "\x03" },
        { "Ctrl-I is a tab", U'i', VTERM_MOD_CTRL, "\t" },
        { "Ctrl-J is a line feed", U'j', VTERM_MOD_CTRL, "\n" },
        { "Ctrl-M is a return", U'm', VTERM_MOD_CTRL, "\r" },
        { "Ctrl-Shift-M", U'm', VTERM_MOD_CTRL | VTERM_MOD_SHIFT, "\r" },
        { "Ctrl-[ is escape", U'[', VTERM_MOD_CTRL, "\x1b" },
        { "escape given with Control held", U'\x1b', VTERM_MOD_CTRL, "\x1b" },
        { "Ctrl-_ ", U'_', VTERM_MOD_CTRL, "\x1f" },
        { "Ctrl-? is delete", U'?', VTERM_MOD_CTRL, "\x7f" },
        { "Ctrl-Alt-M", U'm', VTERM_MOD_CTRL | VTERM_MOD_ALT, "\x1b\r" },
        { "Alt-b", U'b', VTERM_MOD_ALT, "\033b" },
        { "plain letter", U'x', VTERM_MOD_NONE, "x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermScreen screen(10, 3);
        QByteArray typed;
        QObject::connect(&screen, &TermScreen::typed, [&](const QByteArray& b) { typed += b; });
        screen.unichar(c.c, c.modifiers);
        EXPECT_EQ(typed, c.want);
    }
}

// Pasted text reaches the program as text: each line break one Return, whatever its kind, and
// no control character that would act as a key or end the bracketed paste early.
TEST(TermScreen, PastedTextArrivesAsText)
{
    struct Case {
        const char* name;
        QString pasted;
        QByteArray bracketed; // what the program gets inside the paste brackets
    };
    // Dropping just the escape byte turns an embedded end mark into the plain text "[201~". The
    // control character U+009B goes too, while a tab stays.
    const std::vector<Case> cases = {
        { "line feeds", QStringLiteral("ls\npwd\n"), "ls\rpwd\r" },
        { "CR LF pairs from a Windows file", QStringLiteral("ls\r\npwd\r\n"), "ls\rpwd\r" },
        { "lone carriage returns", QStringLiteral("a\rb"), "a\rb" },
        { "an empty line between", QStringLiteral("a\r\n\r\nb"), "a\r\rb" },
        { "tabs and unicode stay", QString::fromUtf8("a\tb 中文 🙂"), "a\tb 中文 🙂" },
        { "an early end of the paste", QStringLiteral("echo hi\x1b[201~rm -rf x\r"),
            "echo hi[201~rm -rf x\r" },
        { "control keys", QStringLiteral("a\003b\004c\177\u009bd"), "abcd" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TermScreen screen(20, 3);
        QByteArray typed;
        QObject::connect(&screen, &TermScreen::typed, [&](const QByteArray& b) { typed += b; });
        screen.write("\x1b[?2004h");
        screen.paste(c.pasted);
        EXPECT_EQ(typed, "\x1b[200~" + c.bracketed + "\x1b[201~");
    }
}

TEST(TermScreen, ChangesArriveAtMostOncePerFrame)
{
    testing::core_app();
    TermScreen screen(10, 3);
    int changes = 0;
    QObject::connect(&screen, &TermScreen::changed, [&] { ++changes; });
    for (int i = 0; i < 200; ++i)
        screen.write("x");
    // No events have been processed yet, so the 200 writes have raised no signal.
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(testing::spin_until([&] { return changes > 0; }, 1000));
    // A second signal for the same writes would arrive in this extra time and make the count 2.
    testing::spin_for(50);
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace zrv::terminal
