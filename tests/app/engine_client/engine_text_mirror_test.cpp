/*
 * Checks the mirror that turns a change of the host's editing value into key and text commands for
 * the engine. Fixed cases compare the exact command list; random edits replay the commands on a
 * small model of the engine's input and compare text, caret and anchor. Two units meet here: host
 * selections are UTF-16 offsets, while the engine side counts code points, so an emoji is two
 * units for one and a single position for the other. The mirror keeps its state between updates,
 * so commands must be applied in order, with none skipped.
 */
#include "app/engine_client/engine_text_mirror.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <random>

using namespace zrv::client;

namespace {

// The engine's input as the commands change it: code points, caret and anchor.
struct EngineInput {
    // One element per code point, so caret and anchor index it directly and stay within
    // 0..text.size().
    std::vector<char32_t> text;
    int caret = 0;
    int anchor = 0;

    void apply(const EditCommand& c)
    {
        const int n = static_cast<int>(text.size());
        // The caret may lie before the anchor, so edits work on the ordered range [lo, hi); lo
        // equals hi when nothing is selected.
        const int lo = std::min(caret, anchor), hi = std::max(caret, anchor);
        if (c.kind == EditCommand::Kind::Text) {
            const auto add = to_code_points(c.value);
            // Typing replaces the selection: with "abcd", anchor 1 and caret 3, typing X leaves
            // "aXd" and both positions at 2.
            text.erase(text.begin() + lo, text.begin() + hi);
            text.insert(text.begin() + lo, add.begin(), add.end());
            caret = anchor = lo + static_cast<int>(add.size());
            return;
        }
        const QString& k = c.value;
        // A plain arrow on a selection collapses it to the edge on that side without moving
        // further, while the shift forms below move the caret and leave the anchor.
        if (k == "left")
            caret = anchor = lo != hi ? lo : std::max(0, caret - 1);
        else if (k == "right")
            caret = anchor = lo != hi ? hi : std::min(n, caret + 1);
        else if (k == "shift+left")
            caret = std::max(0, caret - 1);
        else if (k == "shift+right")
            caret = std::min(n, caret + 1);
        else if (k == "doc-start")
            caret = anchor = 0;
        else if (k == "doc-end")
            caret = anchor = n;
        else if (k == "selectall")
            anchor = 0, caret = n;
        else if (k == "backspace") {
            if (lo != hi) {
                text.erase(text.begin() + lo, text.begin() + hi);
                caret = anchor = lo;
            } else if (caret > 0) {
                text.erase(text.begin() + caret - 1);
                caret = anchor = caret - 1;
            }
        } else {
            ADD_FAILURE() << "unexpected key " << k.toStdString();
        }
    }
};

QStringList render(const std::vector<EditCommand>& commands)
{
    QStringList out;
    for (const auto& c : commands)
        out << (c.kind == EditCommand::Kind::Text ? "text:" + c.value : c.value);
    return out;
}

TEST(EngineTextMirror, SendsTheFewestCommands)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // from and to hold UTF-16 offsets; caret, anchor and caret_after are code point positions. In
    // EmojiIsOnePosition the host ends at offset 4 but the engine at 3. A selection of -1, as in
    // NoSelectionKeepsEngineCaret, asks for no caret move.
    struct Case {
        const char* name;
        EditingValue from;
        int caret;
        int anchor;
        EditingValue to;
        QStringList commands;
        int caret_after;
    };
    const Case cases[] = {
        { "TypeAtEnd", { "abc", 3, 3 }, 3, 3, { "abca", 4, 4 }, { "text:a" }, 4 },
        { "ReplaceMiddle", { "abc", 3, 3 }, 3, 3, { "axc", 2, 2 },
            { "left", "backspace", "text:x" }, 2 },
        { "EmojiIsOnePosition", { "ab", 2, 2 }, 2, 2, { "ab" + emoji, 4, 4 }, { "text:" + emoji },
            3 },
        { "SelectAllOnly", { "abc", 3, 3 }, 3, 3, { "abc", 0, 3 }, { "selectall" }, 3 },
        { "CaretToStart", { "abcdef", 6, 6 }, 6, 6, { "abcdef", 0, 0 }, { "doc-start" }, 0 },
        { "CaretToEnd", { "abcdef", 0, 0 }, 0, 0, { "abcdef", 6, 6 }, { "doc-end" }, 6 },
        { "PartialSelection", { "abcdef", 0, 0 }, 0, 0, { "abcdef", 4, 2 },
            { "right", "right", "right", "right", "shift+left", "shift+left" }, 2 },
        { "DeleteBeforeEmoji", { "a" + emoji + "b", 4, 4 }, 3, 3, { "ab", 1, 1 },
            { "left", "backspace" }, 1 },
        { "SelectionCollapsesFirst", { "abcd", 1, 3 }, 3, 1, { "abXd", 3, 3 },
            { "right", "backspace", "text:X" }, 3 },
        { "NoSelectionKeepsEngineCaret", { "ab", 1, 1 }, 1, 1, { "ab", -1, -1 }, {}, 1 },
        { "RepeatedLetter", { "aa", 2, 2 }, 2, 2, { "aaa", 3, 3 }, { "text:a" }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineTextMirror m;
        m.reset(c.from, c.caret, c.anchor);
        EXPECT_EQ(render(m.update(c.to)), c.commands);
        EXPECT_EQ(m.caret(), c.caret_after);
        EXPECT_EQ(m.value(), c.to);
    }
}

TEST(EngineTextMirror, PositionConversionsCountCodePoints)
{
    const QString s = QString::fromUtf8("a\xF0\x9F\x98\x80z"); // a, emoji (2 units), z
    // Offset 3 is just past the emoji, which makes it position 2. Out-of-range input is clamped to
    // the ends, so 99 gives 3 and -4 gives 0.
    EXPECT_EQ(code_point_index(s, 3), 2);
    EXPECT_EQ(code_point_index(s, 99), 3);
    EXPECT_EQ(code_point_index(s, -4), 0);
    EXPECT_EQ(utf16_offset(s, 2), 3);
    EXPECT_EQ(utf16_offset(s, 9), 4);
    // A lone surrogate survives the round trip as one position.
    const QString lone = QString(QChar(0xD800)) + "x";
    const auto cps = to_code_points(lone);
    ASSERT_EQ(cps.size(), 2u);
    EXPECT_EQ(from_code_points(cps.data(), cps.data() + cps.size()), lone);
}

// Random edits, with letters and astral characters, must leave the engine holding exactly the
// host's value and selection.
TEST(EngineTextMirror, RandomEditsKeepBothSidesEqual)
{
    const QStringList pieces { "a", "b", "中", QString::fromUtf8("\xF0\x9F\x98\x80"),
        QString::fromUtf8("\xF0\x9F\x91\x8D"), "xy" };
    std::mt19937 rng(20261216);
    // Both ends are included: pick(3) > 0 holds for three values out of four.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, std::max(0, n))(rng); };

    for (int round = 0; round < 40; ++round) {
        EngineTextMirror mirror;
        EngineInput engine;
        for (int step = 0; step < 60; ++step) {
            std::vector<char32_t> cps = to_code_points(mirror.value().text);
            const int n = static_cast<int>(cps.size());
            int from = pick(n), to = pick(n);
            if (from > to) std::swap(from, to);
            QString insert;
            for (int i = pick(2); i > 0; --i)
                insert += pieces[pick(int(pieces.size()) - 1)];
            const auto add = to_code_points(insert);
            // About one step in four leaves the text alone, so pure selection changes are covered
            // too.
            if (pick(3) > 0) {
                cps.erase(cps.begin() + from, cps.begin() + to);
                cps.insert(cps.begin() + from, add.begin(), add.end());
            }
            EditingValue next;
            next.text = from_code_points(cps.data(), cps.data() + cps.size());
            const int len = static_cast<int>(cps.size());
            const int base = pick(len), extent = pick(3) == 0 ? pick(len) : base;
            // When this is skipped, base and extent keep their defaults, and the caret is compared
            // with the mirror's alone, not with the host's.
            if (pick(5) > 0) {
                next.base = utf16_offset(next.text, base);
                next.extent = utf16_offset(next.text, extent);
            }
            for (const auto& c : mirror.update(next))
                engine.apply(c);
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            // The model is checked against the target code points, not against the mirror, so a
            // mirror that is wrong about itself is still caught.
            ASSERT_EQ(engine.text, cps);
            if (next.base >= 0) {
                ASSERT_EQ(engine.anchor, base);
                ASSERT_EQ(engine.caret, extent);
            }
            ASSERT_EQ(engine.caret, mirror.caret());
            ASSERT_EQ(engine.anchor, mirror.anchor());
        }
    }
}

} // namespace
