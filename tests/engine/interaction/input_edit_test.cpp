/*
 * Feeds keys, typed characters and inserted text to a focused text field and checks the text,
 * caret, selection and results that come out, then checks the blink phase of the caret. The
 * editing tests go through a small fixture that registers and focuses one field, and they set
 * caret, selection or input type directly on the focused state before sending input. Tests of
 * visual lines also record a hand-built layout, which the keys follow while its text equals the
 * field's. The blink tests swap in a clock and an owner function that read globals, so they must
 * install these before the first reset and remove them at the end.
 */
#include "engine/interaction/caret_blink.h"
#include "engine/interaction/input_edit.h"
#include "engine/interaction/interaction_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zrv::interaction {
namespace {

// A manager with one text field registered and focused, holding `text`.
struct Field {
    InteractionManager m;

    // The element has to be registered before it can be focused, and the multiline settings come
    // last because they live on the focused state, which exists once focus is taken. Focusing
    // leaves the caret at the end of the text, which tests that send backspace straight away rely
    // on.
    explicit Field(std::string text, bool multiline = false)
    {
        InteractiveElement e;
        e.id = "f";
        e.kind = ElementKind::TextInput;
        e.bounds = { 0, 0, 200, 40 };
        e.value = std::move(text);
        m.register_element(std::move(e));
        EXPECT_TRUE(m.focus_by_id("f"));
        m.focused_mut()->multiline = multiline;
        if (multiline) m.focused_mut()->confirm_type = "return";
    }
    // Dereferences without a check, so the field must still hold focus. A confirm without hold, or
    // a blur, ends that; after either, tests ask the manager instead.
    FocusedInput& f() { return *m.focused_mut(); }
    void key(const char* name)
    {
        const auto k = KeyInput::from_name(name);
        // A fatal assertion in a void helper returns from the helper alone: a misspelt key name is
        // reported, but the calling test carries on without that key.
        ASSERT_TRUE(k) << name;
        (void)m.handle_key_input(*k);
    }
    // Sends one key input per character, so every character meets the type filter by itself and a
    // run of them can join into one undo step. Inserted text goes in as a single input instead.
    void type(std::u32string_view chars)
    {
        for (char32_t c : chars)
            (void)m.handle_key_input(KeyInput::typed(c));
    }
};

TEST(InputEdit, KeyNamesAreTrimmedAndCaseBlind)
{
    // The modifier does not make a command of its own: it is split off and reported as the extend
    // flag beside the plain Left command.
    const auto k = KeyInput::from_name("  Shift+LEFT ");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->command, KeyInput::Command::Left);
    EXPECT_TRUE(k->extend);
    EXPECT_EQ(KeyInput::from_name("return")->command, KeyInput::Command::Enter);
    // Unknown and empty names give an empty optional, so callers must test the result before
    // dereferencing it.
    EXPECT_FALSE(KeyInput::from_name("F13"));
    EXPECT_FALSE(KeyInput::from_name(""));
}

TEST(InputEdit, LengthLimitCutsInsertedText)
{
    // No limit is set here, so the 140 characters are what a field gets by default. Room is
    // counted after the selection is removed: 138 - 2 leaves 136, and all four new characters fit.
    // With 139 present there is room for one, and the rest is cut without refusing the whole
    // insertion.
    struct Case {
        const char* name;
        size_t present;
        std::optional<std::pair<size_t, size_t>> selection;
        const char* inserted;
        size_t length_after;
    } cases[] = {
        { "full", 140, std::nullopt, "abcd", 140 },
        { "selection replaced whole", 138, std::pair<size_t, size_t> { 0, 2 }, "abcd", 140 },
        { "only the first fits", 139, std::nullopt, "abcd", 140 },
        { "room to spare", 10, std::nullopt, "abcd", 14 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(std::string(c.present, 'a'));
        field.f().selection = c.selection;
        (void)field.m.handle_key_input(KeyInput::inserted(c.inserted));
        EXPECT_EQ(field.f().char_len(), c.length_after);
    }
}

TEST(InputEdit, TypeFiltersTypedCharacters)
{
    // The filter drops single characters and keeps the rest of the run. "number" takes digits and
    // the minus but not the point, so 1a-2.5 becomes 1-25, while "digit" takes the point.
    struct Case {
        const char* type;
        std::u32string typed;
        const char* kept;
    } cases[] = {
        { "number", U"1a-2.5", "1-25" }, { "digit", U".5e", ".5" }, { "idcard", U"12x", "12x" },
        { "text", U"a\u0007b", "ab" }, // control characters never pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Field field("");
        field.f().input_type = c.type;
        field.type(c.typed);
        EXPECT_EQ(field.f().text, c.kept);
    }
}

TEST(InputEdit, UndoStepsFollowRunsOfOneKind)
{
    Field field("");
    // Three typed characters form one group, so a single undo empties the field and a single redo
    // brings all three back.
    field.type(U"abc");
    field.key("undo");
    EXPECT_EQ(field.f().text, "");
    field.key("redo");
    EXPECT_EQ(field.f().text, "abc");

    // Typing, a deletion, typing: three steps back to the start.
    Field other("");
    other.type(U"ab");
    other.key("backspace");
    other.type(U"c");
    EXPECT_EQ(other.f().text, "ac");
    // The text went "", "ab", "a", "ac"; each undo returns to the state before its group, walking
    // that list backwards.
    for (const char* expected : { "a", "ab", "" }) {
        other.key("undo");
        EXPECT_EQ(other.f().text, expected);
    }

    // Only the newest 100 groups can be undone.
    Field deep("");
    // Unlike typed characters, separate insertions do not merge, so this makes 101 groups. The
    // oldest falls off the history, and the last undo below finds nothing to do, leaving the first
    // "x".
    for (int i = 0; i < 101; ++i)
        (void)deep.m.handle_key_input(KeyInput::inserted("x"));
    for (int i = 0; i < 101; ++i)
        deep.key("undo");
    EXPECT_EQ(deep.f().text, "x");
}

TEST(InputEdit, CommittedTextAndEnterByFieldKind)
{
    Field area("", true);
    // CR LF counts as one line break: four characters go in, three results come back, and the text
    // holds a lone line feed.
    EXPECT_EQ(area.m.insert_text("a\r\nb").size(), 3u);
    EXPECT_EQ(area.f().text, "a\nb");
    area.key("enter"); // confirm type "return": a line break
    EXPECT_EQ(area.f().text, "a\nb\n");
    area.f().confirm_type = "send";
    const auto confirm = area.m.handle_key_input(*KeyInput::from_name("enter"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->kind, InteractionResult::Kind::Confirm);
    // Confirming gave up focus, so the focused state of this field must not be touched from here
    // on.
    EXPECT_FALSE(area.m.focused());

    Field line("");
    // In a single-line field a break inside longer text is dropped, while a line feed that arrives
    // alone acts as Enter and confirms.
    EXPECT_EQ(line.m.insert_text("a\r\nb").size(), 2u);
    EXPECT_EQ(line.f().text, "ab");
    const auto results = line.m.insert_text("\n");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, InteractionResult::Kind::Confirm);

    Field held("v");
    // With hold set, the confirm result carries the flag and the field keeps its focus, so editing
    // can go on.
    held.f().confirm_hold = true;
    const auto kept = held.m.handle_key_input(*KeyInput::from_name("confirm"));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->hold);
    EXPECT_TRUE(held.m.focused());
}

TEST(InputEdit, CaretMovesAndSelections)
{
    // Offsets count characters, not UTF-8 bytes. A word move first skips spaces, then crosses one
    // run of the same class: in "foo  bar" from 8 it stops at 5, and from 3 in "ab—cd" it crosses
    // just the dash. Left with the range 1 to 3 selected goes to 1, not to 2, and clears the
    // selection.
    struct Case {
        const char* name;
        const char* text;
        size_t cursor;
        std::vector<const char*> keys;
        size_t caret;
        std::optional<std::pair<size_t, size_t>> selection;
    } cases[] = {
        { "word left over spaces", "foo  bar", 8, { "word-left" }, 5, std::nullopt },
        { "word left over CJK", "ab中文字符", 6, { "word-left" }, 2, std::nullopt },
        { "word left over commas", "a,,", 3, { "word-left" }, 1, std::nullopt },
        { "full-width punctuation joins a CJK run", "ab中文，好", 6, { "word-left" }, 2,
            std::nullopt },
        { "an ideographic space separates words", "中文\u3000好", 4, { "word-left" }, 3,
            std::nullopt },
        { "accented letters are one word", "x ébène", 7, { "word-left" }, 2, std::nullopt },
        { "a dash is punctuation", "ab—cd", 3, { "word-left" }, 2, std::nullopt },
        { "word right", "foo bar", 0, { "word-right" }, 3, std::nullopt },
        { "shift extends", "hello", 1, { "shift+right", "shift+right" }, 3,
            std::pair<size_t, size_t> { 1, 3 } },
        { "left leaves a selection at its start", "hello", 1,
            { "shift+right", "shift+right", "left" }, 1, std::nullopt },
        { "up on one line goes to the start", "hello", 3, { "up" }, 0, std::nullopt },
        { "doc end", "hello", 0, { "doc-end" }, 5, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(c.text);
        // Overrides the caret position that focusing chose; the field is new for each row, so no
        // selection or remembered column carries over.
        field.f().cursor = c.cursor;
        for (const char* k : c.keys)
            field.key(k);
        EXPECT_EQ(field.f().cursor, c.caret);
        EXPECT_EQ(field.f().selection_range(), c.selection);
    }

    // Lines of a textarea keep the column across a short line.
    Field area("abcdef\nab\nabcdef", true);
    // Without a recorded layout, lines are split at line feeds and start at 0, 7 and 10. Column 5
    // is cut to 2 on "ab" (7 + 2 = 9) but stays remembered, giving 10 + 5 = 15 on the third.
    area.f().cursor = 5;
    area.key("down");
    EXPECT_EQ(area.f().cursor, 9u); // end of "ab"
    area.key("down");
    EXPECT_EQ(area.f().cursor, 15u); // column 5 again
    area.key("home");
    EXPECT_EQ(area.f().cursor, 10u);
}

TEST(InputEdit, EditNotesCarryCaretAndKeyCode)
{
    Field field("ab");
    // Each edit leaves a note that is found by field id and resulting text: "a" after this key,
    // then "az" after the typed character.
    field.key("backspace");
    field.type(U"z");
    EditNotes& notes = field.m.notes();
    // Looking up the newer note drops the older one with it.
    const auto z = notes.take_edit("f", "az");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->cursor, 2u);
    EXPECT_EQ(z->key_code, uint32_t('z'));
    EXPECT_FALSE(notes.take_edit("f", "a"));

    const auto blur = field.m.blur_input();
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->kind, InteractionResult::Kind::Blur);
    // Asking with another id must not use up the note. The right id takes it once, and the same
    // question afterwards finds nothing.
    EXPECT_FALSE(notes.take_blur("other"));
    const auto note = notes.take_blur("f");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->changed);
    EXPECT_FALSE(notes.take_blur("f"));
}

TEST(InputEdit, CopyAndCutTakeTheSelection)
{
    Field field("hello");
    // With nothing selected, copy yields no result at all rather than an empty text.
    EXPECT_FALSE(field.m.handle_key_input(*KeyInput::from_name("copy")));
    field.f().selection = std::pair<size_t, size_t> { 1, 3 };
    const auto copy = field.m.handle_key_input(*KeyInput::from_name("copy"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, "el");
    // Works on the same range because copying left the selection in place. The result carries both
    // the removed text and what remains, and the manager's stored state already agrees with it.
    const auto cut = field.m.handle_key_input(*KeyInput::from_name("cut"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->kind, InteractionResult::Kind::Cut);
    EXPECT_EQ(cut->text, "el");
    EXPECT_EQ(cut->value, "hlo");
    EXPECT_EQ(field.m.get_state("f")->value, "hlo");
}

// "abcd efgh\nij" laid out 10 px a character, 20 px a line: "abcd " wraps before "efgh",
// then the hard break before "ij".
TextLayout wrapped_layout(std::string text = "abcd efgh\nij")
{
    TextLayout layout;
    layout.text = std::move(text);
    // Ends are exclusive. The first range keeps the space it wraps after, so 5 is both its end and
    // the next start; the line feed at 9 belongs to no range, so the third starts at 10.
    const std::pair<size_t, size_t> ranges[] = { { 0, 5 }, { 5, 9 }, { 10, 12 } };
    float y = 0;
    for (const auto& [start, end] : ranges) {
        TextLine line;
        line.start = start;
        line.end = end;
        line.y = y;
        line.height = 20;
        // Stops are caret boundaries, one more than the characters: five characters give 0 to 50,
        // and the last stop is the width.
        for (size_t i = 0; i <= end - start; ++i)
            line.stops.push_back(10.0f * static_cast<float>(i));
        line.width = line.stops.back();
        layout.lines.push_back(std::move(line));
        y += 20;
    }
    return layout;
}

TEST(InputEdit, TapPlacesTheCaretByLineAndX)
{
    const TextLayout layout = wrapped_layout();
    // The line is picked by y and clamped to the first or last, then the nearest stop by x: 26
    // lies closer to 30 than to 20, giving 3. The flag marks an offset shared with the next line's
    // start, so it is set at 5 but not at 9.
    struct Case {
        const char* name;
        float x, y;
        input_edit::CaretPlace place;
    } cases[] = {
        { "first line's start", 0, 0, { 0, false } },
        { "nearest boundary", 26, 5, { 3, false } },
        { "past a wrapped line's end stays on it", 200, 5, { 5, true } },
        { "past a line ended by a line feed", 200, 25, { 9, false } },
        { "last line", 14, 45, { 1 + 10, false } },
        { "below the text: last line", 200, 500, { 12, false } },
        { "above and left of the text", -5, -5, { 0, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input_edit::hit(layout, c.x, c.y), c.place);
    }
    // The wrap point itself shows at the start of the next line, or upstream on the upper one.
    EXPECT_EQ(input_edit::caret_line(layout.lines, 5, false), 1u);
    EXPECT_EQ(input_edit::caret_line(layout.lines, 5, true), 0u);
    // The flag matters just at a shared offset: 9 ends the second line and starts no other, so the
    // answer stays 1.
    EXPECT_EQ(input_edit::caret_line(layout.lines, 9, true), 1u);
    EXPECT_EQ(input_edit::caret_line(layout.lines, 12, false), 2u);
    // A layout without lines gives the default place instead of reading a missing line.
    EXPECT_EQ(input_edit::hit(TextLayout {}, 10, 10), input_edit::CaretPlace {});
}

TEST(InputEdit, KeysMoveOverLaidOutLinesWithCaretAffinity)
{
    // Vertical moves aim at a remembered x. From 3 (x 30) down gives 8, then the short line's end
    // at 12, and two moves up return to 3. From 5 upstream x is 50, so down stops at 9 and up
    // comes back to 5 with the flag set again.
    struct Case {
        const char* name;
        size_t cursor;
        std::vector<const char*> keys;
        size_t caret;
        bool upstream = false;
    } cases[] = {
        { "down keeps x across a short line", 3, { "down", "down" }, 12 },
        { "the x survives the short line", 3, { "down", "down", "up", "up" }, 3 },
        { "up from a wrapped line", 7, { "up" }, 2 },
        { "up from after a line feed", 11, { "up" }, 6 },
        { "up on the first line", 2, { "up" }, 0 },
        { "down on the last line", 10, { "down" }, 12 },
        { "shift+down selects", 3, { "shift+down" }, 8 },
        // The end of a soft-wrapped line is the next line's start: "end" keeps the caret on
        // the upper line, and what follows starts from there.
        { "end of a wrapped line stays upstream", 2, { "end" }, 5, true },
        { "home from upstream: the upper line's start", 2, { "end", "home" }, 0 },
        { "down from upstream: the next visual line", 2, { "end", "down" }, 9 },
        { "up to a wrapped line's last stop", 2, { "end", "down", "up" }, 5, true },
        { "right leaves the upper line", 2, { "end", "right" }, 6 },
        { "home on the wrapped part", 7, { "home" }, 5 },
        { "end on the wrapped part", 6, { "end" }, 9 },
        { "the wrap point without affinity is the lower line", 5, { "end" }, 9 },
        { "doc end", 2, { "end", "doc-end" }, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field("abcd efgh\nij", true);
        field.m.record_text_layout("f", wrapped_layout());
        field.f().cursor = c.cursor;
        for (const char* k : c.keys)
            field.key(k);
        EXPECT_EQ(field.f().cursor, c.caret);
        EXPECT_EQ(field.f().caret_upstream, c.upstream);
    }

    // Deleting back to the line start goes by the painted line the caret shows on.
    Field line("abcd efgh\nij", true);
    line.m.record_text_layout("f", wrapped_layout());
    line.f().cursor = 7;
    // The caret is on the painted line starting at 5, so "ef" is removed and "abcd " stays; by
    // hard lines everything before the caret would go.
    line.key("delete-line-back");
    EXPECT_EQ(line.f().text, "abcd gh\nij");
    EXPECT_EQ(line.f().cursor, 5u);
    EXPECT_FALSE(line.f().caret_upstream);

    // A layout of another text (painted before the last edit) is not used: hard lines.
    Field stale("abcd efgh\nij", true);
    stale.m.record_text_layout("f", wrapped_layout("abcd efgh\ni"));
    stale.f().cursor = 7;
    // This key tells the two apart: the painted lines would give 2, whereas on the first hard line
    // up goes to 0.
    stale.key("up");
    EXPECT_EQ(stale.f().cursor, 0u);
    stale.f().cursor = 7;
    stale.key("end");
    EXPECT_EQ(stale.f().cursor, 9u);
    EXPECT_FALSE(stale.f().caret_upstream);
}

} // namespace
} // namespace zrv::interaction

namespace zrv::interaction {
namespace {

// The time seen by the blink code while the test clock is installed; it stands still until a test
// moves it.
std::chrono::steady_clock::time_point g_blink_now;

std::chrono::steady_clock::time_point blink_clock()
{
    return g_blink_now;
}

// The caret shows for 530 ms from a restart, hides for the next 530, and so on; the clock it
// reads is the one the engine sets (its frame clock), so fixed frame times give fixed phases.
TEST(CaretBlink, PhasesFromTheRestart)
{
    using std::chrono::milliseconds;
    const auto origin = std::chrono::steady_clock::time_point {} + std::chrono::hours(1);
    // The time must be set and the clock installed before the reset, which takes its starting
    // point from that clock.
    g_blink_now = origin;
    caret_blink::use_clock(&blink_clock);
    caret_blink::reset();
    // Whole periods since the restart decide: even shows, odd hides. 1589 / 530 gives 2, shown;
    // 1590 / 530 gives 3, hidden; the last row is period 101. A time before the restart counts as
    // shown.
    const struct {
        int ms;
        bool visible;
    } rows[] = { { -5, true }, { 0, true }, { 529, true }, { 530, false }, { 1059, false },
        { 1060, true }, { 1589, true }, { 1590, false }, { 530 * 101, false } };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ms);
        g_blink_now = origin + milliseconds(r.ms);
        EXPECT_EQ(caret_blink::visible(), r.visible);
        EXPECT_EQ(caret_blink::visible_at(g_blink_now), r.visible);
    }
    // Typing restarts it shown, whatever the phase was.
    g_blink_now = origin + milliseconds(700);
    EXPECT_FALSE(caret_blink::visible());
    caret_blink::reset();
    EXPECT_TRUE(caret_blink::visible());
    // 1230 ms from the first origin would be period 2 and shown; hidden here proves that the phase
    // now counts from the restart at 700 ms.
    g_blink_now += milliseconds(530);
    EXPECT_FALSE(caret_blink::visible());
    // The hook outlives the test, so it is removed to keep later tests off the frozen time.
    caret_blink::use_clock(nullptr);
}

std::uintptr_t g_blink_owner = 0;

// Names the engine whose phase the blink calls work on, so the global must be set before each
// reset, query or forget.
std::uintptr_t blink_owner()
{
    return g_blink_owner;
}

// Two engines in one process blink apart: typing in one restarts its own caret only.
TEST(CaretBlink, EachEngineKeepsItsOwnPhase)
{
    using std::chrono::milliseconds;
    const auto origin = std::chrono::steady_clock::time_point {} + std::chrono::hours(2);
    caret_blink::use_clock(&blink_clock);
    caret_blink::use_owner(&blink_owner);
    const auto visible = [](std::uintptr_t owner, int ms) {
        g_blink_owner = owner;
        g_blink_now
            = std::chrono::steady_clock::time_point {} + std::chrono::hours(2) + milliseconds(ms);
        return caret_blink::visible();
    };
    g_blink_now = origin;
    g_blink_owner = 1;
    caret_blink::reset();
    g_blink_now = origin + milliseconds(300);
    g_blink_owner = 2;
    caret_blink::reset();
    // At 600 ms the first owner is 600 ms past its restart and hidden, the second 300 ms and
    // shown. At 1100 ms they are at 1100 and 800, periods 2 and 1, so the answers swap.
    EXPECT_FALSE(visible(1, 600));
    EXPECT_TRUE(visible(2, 600));
    EXPECT_TRUE(visible(1, 1100));
    EXPECT_FALSE(visible(2, 1100));
    // An engine gone takes its phase along; the next one with its name starts afresh.
    g_blink_owner = 1;
    caret_blink::forget();
    // The old phase would be in period 3 and hidden. With it forgotten, this query itself starts a
    // new one at 1700, so 2200 is still shown and 2230, exactly 530 later, is hidden.
    EXPECT_TRUE(visible(1, 1700));
    EXPECT_TRUE(visible(1, 2200));
    EXPECT_FALSE(visible(1, 2230));
    // Both phases are dropped while the owner hook is still installed, since forgetting goes by
    // the current owner.
    for (const std::uintptr_t owner : { 1, 2 }) {
        g_blink_owner = owner;
        caret_blink::forget();
    }
    caret_blink::use_owner(nullptr);
    caret_blink::use_clock(nullptr);
}

} // namespace
} // namespace zrv::interaction
