/*
 * Maps key names to commands and applies typing, deletion and caret moves to the focused field.
 * The text is stored as UTF-8, but cursor, selection and line positions count code points, so an
 * edit decodes the text, changes it and encodes it again. Typed text passes through
 * insert_at_cursor, which filters and shortens it, and then replace_range, which records an undo
 * snapshot before the change. Caret moves go through move_caret, which asks resolve for a target
 * and then updates selection and cursor. EditHistory keeps the undo and redo snapshots, and
 * EditNotes keeps notes that are removed as they are taken.
 */
#include "engine/interaction/input_edit.h"

#include "engine/base/ascii.h"
#include "engine/base/unicode.h"
#include "engine/base/utf8.h"
#include "engine/interaction/interaction_manager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace zrv::interaction {

namespace {

using Command = KeyInput::Command;

struct NamedKey {
    std::string_view name;
    Command command;
    bool extend;
};

// Several names may share a command, as "enter", "return" and "confirm" do. The names are in lower
// case because from_name lowers its input before comparing.
constexpr std::array kNamedKeys = {
    NamedKey { "backspace", Command::Backspace, false },
    NamedKey { "delete", Command::Delete, false },
    NamedKey { "left", Command::Left, false },
    NamedKey { "right", Command::Right, false },
    NamedKey { "home", Command::Home, false },
    NamedKey { "end", Command::End, false },
    NamedKey { "shift+left", Command::Left, true },
    NamedKey { "shift+right", Command::Right, true },
    NamedKey { "shift+home", Command::Home, true },
    NamedKey { "shift+end", Command::End, true },
    NamedKey { "up", Command::Up, false },
    NamedKey { "down", Command::Down, false },
    NamedKey { "shift+up", Command::Up, true },
    NamedKey { "shift+down", Command::Down, true },
    NamedKey { "word-left", Command::WordLeft, false },
    NamedKey { "word-right", Command::WordRight, false },
    NamedKey { "shift+word-left", Command::WordLeft, true },
    NamedKey { "shift+word-right", Command::WordRight, true },
    NamedKey { "doc-start", Command::DocStart, false },
    NamedKey { "doc-end", Command::DocEnd, false },
    NamedKey { "shift+doc-start", Command::DocStart, true },
    NamedKey { "shift+doc-end", Command::DocEnd, true },
    NamedKey { "enter", Command::Enter, false },
    NamedKey { "return", Command::Enter, false },
    NamedKey { "confirm", Command::Enter, false },
    NamedKey { "newline", Command::Newline, false },
    NamedKey { "shift+enter", Command::Newline, false },
    NamedKey { "esc", Command::Escape, false },
    NamedKey { "escape", Command::Escape, false },
    NamedKey { "selectall", Command::SelectAll, false },
    NamedKey { "select-all", Command::SelectAll, false },
    NamedKey { "copy", Command::Copy, false },
    NamedKey { "cut", Command::Cut, false },
    NamedKey { "delete-word-back", Command::DeleteWordBack, false },
    NamedKey { "delete-word-forward", Command::DeleteWordForward, false },
    NamedKey { "delete-line-back", Command::DeleteLineBack, false },
    NamedKey { "undo", Command::Undo, false },
    NamedKey { "redo", Command::Redo, false },
};

bool is_control(char32_t c)
{
    // Covers the C0 controls, DEL and the C1 controls. Newline falls in here too, so
    // insert_at_cursor has to deal with it before calling this.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Filters single characters and does not check the shape of the whole value: "number" accepts
// "1-2" but drops the point from "1.5". An unlisted type lets everything through.
bool passes_type(std::string_view type, char32_t c)
{
    const bool digit = c >= '0' && c <= '9';
    if (type == "number") return digit || c == '-';
    if (type == "idcard") return digit || c == 'X' || c == 'x';
    if (type == "digit") return digit || c == '.';
    return true;
}

// Word classes for word moves: a run of one class is one word, so CJK runs move as one and
// punctuation runs are words of their own.
enum class CharClass : std::uint8_t { Space, Word, Cjk, Punct };

bool is_cjk(char32_t c)
{
    struct Range {
        char32_t first, last;
    };
    // Both ends of each range are included. The blocks hold punctuation and full-width forms as
    // well, so a full-width comma belongs to the same run as the Han characters beside it.
    static constexpr Range kRanges[] = {
        { 0x1100, 0x11FF },
        { 0x2E80, 0x2EFF },
        { 0x3000, 0x303F },
        { 0x3040, 0x30FF },
        { 0x3130, 0x318F },
        { 0x3400, 0x4DBF },
        { 0x4E00, 0x9FFF },
        { 0xA960, 0xA97F },
        { 0xAC00, 0xD7FF },
        { 0xF900, 0xFAFF },
        { 0xFE30, 0xFE4F },
        { 0xFF00, 0xFFEF },
        { 0x20000, 0x2FA1F },
    };
    for (const Range& r : kRanges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

CharClass class_of(char32_t c)
{
    // The ideographic space lies in a CJK block but separates words like any space.
    if (unicode::is_white_space(c)) return CharClass::Space;
    // Tested before the alphanumeric check, so that letters from these blocks do not join a
    // neighbouring Latin word.
    if (is_cjk(c)) return CharClass::Cjk;
    if (c == '_' || unicode::is_alphanumeric(c)) return CharClass::Word;
    return CharClass::Punct;
}

} // namespace

std::optional<KeyInput> KeyInput::from_name(std::string_view name)
{
    const std::string key = ascii::lower(ascii::trim(name));
    for (const NamedKey& k : kNamedKeys)
        if (k.name == key) return KeyInput { k.command, k.extend, 0, {} };
    return std::nullopt;
}

// History.

void EditHistory::record(EditKind kind, const std::string& text, size_t cursor)
{
    // `text` and `cursor` are the state before the edit. Consecutive edits of one kind share the
    // first one's snapshot, so three such edits are undone in one step; edits of kind Other each
    // get their own. A new edit also discards whatever could be redone.
    m_redo.clear();
    if (kind == EditKind::Other || m_last_kind != kind) {
        // At the depth limit the oldest step is given up for the new one.
        if (m_undo.size() >= kDepth) m_undo.pop_front();
        m_undo.push_back({ text, cursor });
    }
    m_last_kind = kind;
}

// Trades the current state for the last snapshot: the current one goes to the redo list and the
// snapshot is returned for the caller to apply. An empty list yields nothing and changes nothing.
std::optional<EditHistory::Snapshot> EditHistory::undo(const std::string& text, size_t cursor)
{
    if (m_undo.empty()) return std::nullopt;
    Snapshot out = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back({ text, cursor });
    // With no last kind, the next edit starts a step of its own instead of joining the run before
    // the undo.
    m_last_kind.reset();
    return out;
}

std::optional<EditHistory::Snapshot> EditHistory::redo(const std::string& text, size_t cursor)
{
    if (m_redo.empty()) return std::nullopt;
    Snapshot out = std::move(m_redo.back());
    m_redo.pop_back();
    // No depth check is needed, as each redo puts back a step that an undo took off.
    m_undo.push_back({ text, cursor });
    m_last_kind.reset();
    return out;
}

// Notes.

void EditNotes::note_edit(EditNote note)
{
    // The queue is bounded: when it is full the oldest note makes room.
    if (m_edits.size() >= kMaxEdits) m_edits.pop_front();
    m_last_multiline = note.multiline;
    m_edits.push_back(std::move(note));
}

void EditNotes::note_switch(BlurNote note, std::string value)
{
    // The id is copied here before `note` is moved away on the next line.
    m_switch = { note.id, std::move(value) };
    m_blur = std::move(note);
}

std::optional<EditNote> EditNotes::take_edit(std::string_view id, std::string_view value)
{
    auto it = std::find_if(m_edits.begin(), m_edits.end(),
        [&](const EditNote& n) { return n.id == id && n.value == value; });
    if (it == m_edits.end()) return std::nullopt;
    EditNote out = std::move(*it);
    // Drops the matched note and everything older, whichever id it belongs to. With "a", "ab" and
    // "abc" queued for one field, taking "ab" leaves just "abc".
    m_edits.erase(m_edits.begin(), it + 1);
    return out;
}

std::optional<BlurNote> EditNotes::take_blur(std::string_view id)
{
    // A note for another id stays in place; a matching one is handed out once.
    if (!m_blur || m_blur->id != id) return std::nullopt;
    return std::exchange(m_blur, std::nullopt);
}

std::optional<std::pair<std::string, std::string>> EditNotes::take_switch()
{
    return std::exchange(m_switch, std::nullopt);
}

// Text helpers.

namespace input_edit {

std::string normalize_newlines(std::string_view text)
{
    if (text.find('\r') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        // Skips the second half of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// One element per code point, so the cursor and selection positions can index the result directly.
std::u32string to_chars(std::string_view text)
{
    std::u32string out;
    for (size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        out.push_back(d.cp);
        pos += d.length;
    }
    return out;
}

std::string to_utf8(std::u32string_view chars)
{
    std::string out;
    for (char32_t c : chars)
        utf8::append(out, c);
    return out;
}

size_t char_count(std::string_view text)
{
    size_t count = 0;
    for (size_t pos = 0; pos < text.size(); pos += utf8::decode(text, pos).length)
        ++count;
    return count;
}

// Code points from U+10000 up take two UTF-16 units. In "a", U+1F600, "b" the offset after two
// characters is 3. A count past the end gives the length of the whole text.
size_t utf16_offset(std::string_view text, size_t chars)
{
    size_t units = 0;
    for (size_t i = 0, k = 0; i < text.size() && k < chars; ++k) {
        const utf8::Decoded d = utf8::decode(text, i);
        units += d.cp >= 0x10000 ? 2 : 1;
        i += d.length;
    }
    return units;
}

size_t char_index_of_utf16(std::string_view text, size_t units)
{
    size_t k = 0, at = 0;
    for (size_t i = 0; i < text.size();) {
        const utf8::Decoded d = utf8::decode(text, i);
        const size_t width = d.cp >= 0x10000 ? 2 : 1;
        // An offset inside a surrogate pair rounds down to the character it splits: in "a",
        // U+1F600, "b" offset 2 gives index 1 and offset 3 gives index 2.
        if (at + width > units) return k;
        at += width;
        ++k;
        i += d.length;
    }
    return k;
}

// Splits at newlines, which belong to no line: "ab\nc" gives 0 to 2 and 3 to 4. Empty text still
// gives one line, and a trailing newline gives an empty last one. The stops are column numbers, so
// x means a column when moving over these lines.
std::vector<TextLine> logical_lines(std::u32string_view chars)
{
    std::vector<TextLine> out;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < chars.size() && chars[end] != U'\n')
            ++end;
        TextLine line;
        line.start = start;
        line.end = end;
        line.stops.reserve(end - start + 1);
        for (size_t i = 0; i <= end - start; ++i)
            line.stops.push_back(float(i));
        out.push_back(std::move(line));
        if (end == chars.size()) break;
        start = end + 1;
    }
    return out;
}

size_t caret_line(const std::vector<TextLine>& lines, size_t at, bool upstream)
{
    size_t k = 0;
    for (size_t i = 0; i < lines.size() && lines[i].start <= at; ++i)
        k = i;
    if (upstream && k > 0 && lines[k].start == at && lines[k - 1].end == at) --k;
    return k;
}

float caret_x(const std::vector<TextLine>& lines, size_t at, bool upstream)
{
    if (lines.empty()) return 0;
    const TextLine& line = lines[caret_line(lines, at, upstream)];
    const size_t i = at > line.start ? at - line.start : 0;
    if (line.stops.empty()) return line.x;
    // A position past the line's recorded stops takes the last stop.
    return line.stops[std::min(i, line.stops.size() - 1)];
}

// `index` must name an existing line, as it is not checked here. On a tie the earlier stop wins:
// with stops 0, 10 and 20, x 15 gives the stop at 10.
CaretPlace nearest_on_line(const std::vector<TextLine>& lines, size_t index, float x)
{
    const TextLine& line = lines[index];
    const size_t count = line.end >= line.start ? line.end - line.start : 0;
    // Stops past the recorded ones stand at the line's left edge.
    auto stop = [&](size_t i) { return i < line.stops.size() ? line.stops[i] : line.x; };
    size_t best = 0;
    for (size_t i = 1; i <= count; ++i)
        if (std::fabs(stop(i) - x) < std::fabs(stop(best) - x)) best = i;
    // The last stop of a soft-wrapped line is the next line's start: the caret stays up here.
    const bool upstream
        = best == count && index + 1 < lines.size() && lines[index + 1].start == line.end;
    return { line.start + best, upstream };
}

CaretPlace hit(const TextLayout& layout, float x, float y)
{
    const auto& lines = layout.lines;
    if (lines.empty()) return {};
    size_t index = 0;
    // Compares with the top of the next line, so a point above the text lands on the first line
    // and a point below it on the last.
    while (index + 1 < lines.size() && y >= lines[index + 1].y)
        ++index;
    return nearest_on_line(lines, index, x);
}

} // namespace input_edit

// The focused input.

FocusedInput FocusedInput::create(
    std::string id, std::string value, const HitRect& bounds, bool in_fixed)
{
    FocusedInput out;
    out.id = std::move(id);
    // Counted and copied before `value` is moved into `text`. The caret starts at the end.
    out.cursor = input_edit::char_count(value);
    out.initial_text = value;
    out.text = std::move(value);
    out.bounds = bounds;
    out.in_fixed = in_fixed;
    return out;
}

size_t FocusedInput::char_len() const
{
    return input_edit::char_count(text);
}

std::optional<std::pair<size_t, size_t>> FocusedInput::selection_range() const
{
    // The pair is anchor and caret, in either order and possibly beyond the text. In a
    // five-character text 7 and 3 become 3 to 5. Ends that meet after clamping count as no
    // selection.
    if (!selection || selection->first == selection->second) return std::nullopt;
    const size_t n = char_len();
    const size_t a = std::min(selection->first, n);
    const size_t b = std::min(selection->second, n);
    if (a == b) return std::nullopt;
    return std::pair { std::min(a, b), std::max(a, b) };
}

std::string FocusedInput::selected_text() const
{
    const auto range = selection_range();
    if (!range) return {};
    const std::u32string chars = input_edit::to_chars(text);
    return input_edit::to_utf8(
        std::u32string_view(chars).substr(range->first, range->second - range->first));
}

void FocusedInput::select_all()
{
    const size_t n = char_len();
    selection = std::pair { size_t(0), n };
    cursor = n;
    caret_upstream = false;
    goal_x.reset();
    // Ends the current run, so the next edit gets its own undo step.
    history.break_run();
}

void FocusedInput::restore(std::string restored, size_t at)
{
    text = std::move(restored);
    // Clamped after the text is replaced, because char_len() has to measure the restored text. The
    // history is left alone here.
    cursor = std::min(at, char_len());
    selection.reset();
    caret_upstream = false;
    goal_x.reset();
}

// Filters the typed text, fits it into the length limit and puts it in place of the selection or
// at the caret. If nothing is left to insert it returns false before any change, so no undo step
// is recorded and the selection stays.
bool FocusedInput::insert_at_cursor(std::string_view typed, EditKind kind)
{
    std::u32string chars;
    for (char32_t c : input_edit::to_chars(typed)) {
        // Handled ahead of the control check, which would drop it. In a single-line field the
        // newline vanishes and its neighbours join: "a\nb" is typed as "ab".
        if (c == '\n') {
            if (multiline) chars.push_back(c);
            continue;
        }
        if (is_control(c) || !passes_type(input_type, c)) continue;
        chars.push_back(c);
    }
    if (chars.empty()) return false;
    const size_t n = char_len();
    const auto range = selection_range();
    const size_t a = range ? range->first : std::min(cursor, n);
    const size_t b = range ? range->second : std::min(cursor, n);
    if (max_length >= 0) {
        // Selected characters are about to go, so they free room: with a limit of 10, nine
        // characters and three of them selected, six are kept and four more fit. A negative limit
        // means none.
        const size_t kept = n - (b - a);
        const size_t room = size_t(max_length) > kept ? size_t(max_length) - kept : 0;
        if (room == 0) return false;
        if (chars.size() > room) chars.resize(room);
    }
    replace_range(a, b, chars, kind);
    return true;
}

void FocusedInput::replace_range(size_t a, size_t b, std::u32string_view inserted, EditKind kind)
{
    // Must come before the text and cursor change, since the snapshot is what undo returns to.
    history.record(kind, text, cursor);
    std::u32string chars = input_edit::to_chars(text);
    // The bounds may come in either order and past the end. Replacing 4 to 1 in "hello" with "i"
    // takes out 1 to 4, giving "hio" with the caret at 2.
    const size_t lo = std::min({ a, b, chars.size() });
    const size_t hi = std::min(std::max(a, b), chars.size());
    chars.replace(lo, hi - lo, inserted);
    text = input_edit::to_utf8(chars);
    cursor = lo + inserted.size();
    selection.reset();
    caret_upstream = false;
    goal_x.reset();
}

bool FocusedInput::delete_range(size_t a, size_t b, EditKind kind)
{
    // An empty range returns early, so a delete with nothing to remove adds no undo step and keeps
    // the redo list.
    if (a == b) return false;
    replace_range(a, b, {}, kind);
    return true;
}

// Finds where a move would put the caret without changing the field; move_caret applies the
// result.
CaretMove FocusedInput::resolve(Command move, const TextLayout* layout) const
{
    const std::u32string chars = input_edit::to_chars(text);
    const size_t n = chars.size();
    const size_t at = std::min(cursor, n);
    // A textarea moves over the lines it was last painted with, when they were laid out for
    // this very text; otherwise, and in a single-line field, over its hard lines.
    std::vector<TextLine> logical;
    const bool laid_out = multiline && layout && layout->text == text && !layout->lines.empty();
    if (!laid_out) logical = input_edit::logical_lines(chars);
    const std::vector<TextLine>& lines = laid_out ? layout->lines : logical;
    // Counts with the upstream flag, so Home, End, Up and Down at a soft wrap start from the line
    // the caret is drawn on.
    const size_t k = input_edit::caret_line(lines, at, caret_upstream);
    switch (move) {
    case Command::Left:
        return { at > 0 ? at - 1 : 0 };
    case Command::Right:
        return { std::min(at + 1, n) };
    case Command::WordLeft: {
        // Skips spaces, then the run of one class before them: from the end of "foo bar  " the
        // caret goes to 4, before "bar".
        size_t pos = at;
        while (pos > 0 && class_of(chars[pos - 1]) == CharClass::Space)
            --pos;
        if (pos == 0) return { 0 };
        const CharClass run = class_of(chars[pos - 1]);
        while (pos > 0 && class_of(chars[pos - 1]) == run)
            --pos;
        return { pos };
    }
    case Command::WordRight: {
        // Mirrors the move to the left and stops at the end of a run, not at the next word: in
        // "foo bar" the caret goes from 0 to 3 and then to 7.
        size_t pos = at;
        while (pos < n && class_of(chars[pos]) == CharClass::Space)
            ++pos;
        if (pos == n) return { n };
        const CharClass run = class_of(chars[pos]);
        while (pos < n && class_of(chars[pos]) == run)
            ++pos;
        return { pos };
    }
    case Command::Home:
        return { std::min(lines[k].start, n) };
    case Command::End: {
        // The end of a soft-wrapped line is where the next one starts: the caret keeps to
        // the upper line.
        const bool upstream = k + 1 < lines.size() && lines[k + 1].start == lines[k].end;
        return { std::min(lines[k].end, n), upstream };
    }
    case Command::Up:
    case Command::Down: {
        // The x where a run of up and down moves began is kept across short lines.
        const float x = goal_x.value_or(input_edit::caret_x(lines, at, caret_upstream));
        // Beyond the first or last line the caret goes to the very start or end but keeps x, so
        // the opposite move finds its column again. Going down from column 5 over a one-character
        // line lands on column 1, and then on column 5 of a longer line.
        if (move == Command::Up && k == 0) return { 0, false, x };
        if (move == Command::Down && k + 1 >= lines.size()) return { n, false, x };
        const auto place
            = input_edit::nearest_on_line(lines, move == Command::Up ? k - 1 : k + 1, x);
        return { std::min(place.position, n), place.upstream, x };
    }
    case Command::DocStart:
        return { 0 };
    case Command::DocEnd:
        return { n };
    // Commands that are not moves leave the caret where it is.
    default:
        return { at, caret_upstream };
    }
}

void FocusedInput::move_caret(Command move, bool extend, const TextLayout* layout)
{
    // Typing after a caret move becomes a separate undo step.
    history.break_run();
    const size_t at = std::min(cursor, char_len());
    // Resolved before any state changes, since it reads the cursor, the upstream flag and the goal
    // x.
    const CaretMove target = resolve(move, layout);
    goal_x = target.goal_x;
    if (extend) {
        // The anchor stays fixed while the caret end moves, even when the two meet and the
        // selection is empty for a moment. Without a selection the old caret position becomes the
        // anchor.
        const size_t anchor = selection ? selection->first : at;
        selection = std::pair { anchor, target.position };
        cursor = target.position;
        caret_upstream = target.upstream;
        return;
    }
    // Left and right collapse a selection to its ends instead of moving from the caret.
    const auto range = selection_range();
    selection.reset();
    // With 2 to 5 selected and the caret at 5, Left goes to 2 rather than 4, and Right stays at 5.
    // Other moves use the resolved target.
    if (range && move == Command::Right)
        cursor = range->second;
    else if (range && move == Command::Left)
        cursor = range->first;
    else
        cursor = target.position;
    // The flag describes the resolved target, so it is dropped when the caret collapsed to some
    // other position.
    caret_upstream = cursor == target.position && target.upstream;
}

} // namespace zrv::interaction
