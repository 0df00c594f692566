#include "engine/ui/input_edit.h"

#include "engine/base/ascii.h"
#include "engine/base/utf8.h"
#include "engine/ui/interaction_manager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace zrv::ui {

namespace {

using Command = KeyInput::Command;

struct NamedKey {
    std::string_view name;
    Command command;
    bool extend;
};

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

bool is_alnum_ascii(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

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
enum class CharClass : std::uint8_t { Space, Cjk, Punct, Word };

CharClass class_of(char32_t c)
{
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000 || c == 0xA0)
        return CharClass::Space;
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x20000 && c <= 0x2FFFF))
        return CharClass::Cjk;
    if ((c < 0x80 && !is_alnum_ascii(c) && c != '_') || (c >= 0x2000 && c <= 0x206F)
        || (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F)
        || (c >= 0xFF1A && c <= 0xFF20))
        return CharClass::Punct;
    return CharClass::Word;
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
    m_redo.clear();
    if (kind == EditKind::Other || m_last_kind != kind) {
        if (m_undo.size() >= kDepth) m_undo.pop_front();
        m_undo.push_back({ text, cursor });
    }
    m_last_kind = kind;
}

std::optional<EditHistory::Snapshot> EditHistory::undo(const std::string& text, size_t cursor)
{
    if (m_undo.empty()) return std::nullopt;
    Snapshot out = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back({ text, cursor });
    m_last_kind.reset();
    return out;
}

std::optional<EditHistory::Snapshot> EditHistory::redo(const std::string& text, size_t cursor)
{
    if (m_redo.empty()) return std::nullopt;
    Snapshot out = std::move(m_redo.back());
    m_redo.pop_back();
    m_undo.push_back({ text, cursor });
    m_last_kind.reset();
    return out;
}

// Notes.

void EditNotes::note_edit(EditNote note)
{
    if (m_edits.size() >= kMaxEdits) m_edits.pop_front();
    m_last_multiline = note.multiline;
    m_edits.push_back(std::move(note));
}

void EditNotes::note_switch(BlurNote note, std::string value)
{
    m_switch = { note.id, std::move(value) };
    m_blur = std::move(note);
}

std::optional<EditNote> EditNotes::take_edit(std::string_view id, std::string_view value)
{
    auto it = std::find_if(m_edits.begin(), m_edits.end(),
        [&](const EditNote& n) { return n.id == id && n.value == value; });
    if (it == m_edits.end()) return std::nullopt;
    EditNote out = std::move(*it);
    m_edits.erase(m_edits.begin(), it + 1);
    return out;
}

std::optional<BlurNote> EditNotes::take_blur(std::string_view id)
{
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
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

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
        if (at + width > units) return k;
        at += width;
        ++k;
        i += d.length;
    }
    return k;
}

size_t line_of(const TextLayout& layout, size_t at)
{
    const auto& lines = layout.lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (at < lines[i].start) return i == 0 ? 0 : i - 1;
        if (at < lines[i].end) return i;
        // At a line's end: this line, unless the next one starts right there (a soft wrap).
        if (at == lines[i].end && (i + 1 == lines.size() || lines[i + 1].start != at)) return i;
    }
    return lines.empty() ? 0 : lines.size() - 1;
}

float caret_x(const TextLayout& layout, size_t at)
{
    if (layout.lines.empty()) return 0;
    const TextLine& line = layout.lines[line_of(layout, at)];
    if (line.stops.empty()) return line.x;
    const size_t i = std::min(at > line.start ? at - line.start : 0, line.stops.size() - 1);
    return line.stops[i];
}

size_t nearest_stop(const TextLayout& layout, size_t index, float x)
{
    if (layout.lines.empty()) return 0;
    const auto& lines = layout.lines;
    const TextLine& line = lines[std::min(index, lines.size() - 1)];
    if (line.stops.empty()) return line.start;
    // A soft-wrapped line's end is the next line's start, where the caret shows on the next
    // line; the stop before it is this line's last.
    size_t last = line.stops.size() - 1;
    const bool wrapped = index + 1 < lines.size() && lines[index + 1].start == line.end;
    if (wrapped && last > 0) --last;
    size_t best = 0;
    for (size_t i = 1; i <= last; ++i)
        if (std::abs(line.stops[i] - x) < std::abs(line.stops[best] - x)) best = i;
    return line.start + best;
}

size_t caret_at_point(const TextLayout& layout, float x, float y)
{
    const auto& lines = layout.lines;
    if (lines.empty()) return 0;
    size_t index = 0;
    while (index + 1 < lines.size() && y >= lines[index + 1].y)
        ++index;
    return nearest_stop(layout, index, x);
}

} // namespace input_edit

// The focused input.

FocusedInput FocusedInput::create(
    std::string id, std::string value, const HitRect& bounds, bool in_fixed)
{
    FocusedInput out;
    out.id = std::move(id);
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
    history.break_run();
}

void FocusedInput::restore(std::string restored, size_t at)
{
    text = std::move(restored);
    cursor = std::min(at, char_len());
    selection.reset();
    goal_column.reset();
    goal_x.reset();
}

bool FocusedInput::insert_at_cursor(std::string_view typed, EditKind kind)
{
    std::u32string chars;
    for (char32_t c : input_edit::to_chars(typed)) {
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
    history.record(kind, text, cursor);
    std::u32string chars = input_edit::to_chars(text);
    const size_t lo = std::min({ a, b, chars.size() });
    const size_t hi = std::min(std::max(a, b), chars.size());
    chars.replace(lo, hi - lo, inserted);
    text = input_edit::to_utf8(chars);
    cursor = lo + inserted.size();
    selection.reset();
    goal_column.reset();
    goal_x.reset();
}

bool FocusedInput::delete_range(size_t a, size_t b, EditKind kind)
{
    if (a == b) return false;
    replace_range(a, b, {}, kind);
    return true;
}

size_t FocusedInput::resolve(Command move, const TextLayout* lines) const
{
    const std::u32string chars = input_edit::to_chars(text);
    const size_t n = chars.size();
    const size_t at = std::min(cursor, n);
    // Hard lines: the caret's line runs from after the previous line feed to the next one.
    auto line_start = [&](size_t pos) {
        while (pos > 0 && chars[pos - 1] != '\n')
            --pos;
        return pos;
    };
    auto line_end = [&](size_t pos) {
        while (pos < n && chars[pos] != '\n')
            ++pos;
        return pos;
    };
    switch (move) {
    case Command::Left:
        return at > 0 ? at - 1 : 0;
    case Command::Right:
        return std::min(at + 1, n);
    case Command::WordLeft: {
        size_t pos = at;
        while (pos > 0 && class_of(chars[pos - 1]) == CharClass::Space)
            --pos;
        if (pos == 0) return 0;
        const CharClass run = class_of(chars[pos - 1]);
        while (pos > 0 && class_of(chars[pos - 1]) == run)
            --pos;
        return pos;
    }
    case Command::WordRight: {
        size_t pos = at;
        while (pos < n && class_of(chars[pos]) == CharClass::Space)
            ++pos;
        if (pos == n) return n;
        const CharClass run = class_of(chars[pos]);
        while (pos < n && class_of(chars[pos]) == run)
            ++pos;
        return pos;
    }
    case Command::Home:
        return line_start(at);
    case Command::End:
        return line_end(at);
    case Command::Up:
    case Command::Down: {
        // A single-line field has no lines to move between: up goes to the start, down to
        // the end, as in a text field of the platform.
        if (!multiline) return move == Command::Up ? 0 : n;
        // A textarea moves by its laid-out lines, keeping the x where the moves began.
        if (lines && lines->text == text && !lines->lines.empty()) {
            const auto line = input_edit::line_of(*lines, at);
            const float x = goal_x.value_or(input_edit::caret_x(*lines, at));
            if (move == Command::Up && line == 0) return 0;
            if (move == Command::Down && line + 1 == lines->lines.size()) return n;
            const size_t to = move == Command::Up ? line - 1 : line + 1;
            return std::min(input_edit::nearest_stop(*lines, to, x), n);
        }
        const size_t start = line_start(at);
        const size_t column = goal_column.value_or(at - start);
        if (move == Command::Up) {
            if (start == 0) return 0;
            const size_t above = line_start(start - 1);
            return std::min(above + column, start - 1);
        }
        const size_t end = line_end(at);
        if (end == n) return n;
        const size_t below = end + 1;
        return std::min(below + column, line_end(below));
    }
    case Command::DocStart:
        return 0;
    case Command::DocEnd:
        return n;
    default:
        return at;
    }
}

void FocusedInput::move_caret(Command move, bool extend, const TextLayout* lines)
{
    history.break_run();
    const size_t n = char_len();
    const size_t at = std::min(cursor, n);
    const bool vertical = move == Command::Up || move == Command::Down;
    const bool laid_out = multiline && lines && lines->text == text && !lines->lines.empty();
    if (vertical && laid_out && !goal_x) goal_x = input_edit::caret_x(*lines, at);
    const size_t target = resolve(move, laid_out ? lines : nullptr);
    if (vertical && multiline && !goal_column) {
        size_t start = at;
        const std::u32string chars = input_edit::to_chars(text);
        while (start > 0 && chars[start - 1] != '\n')
            --start;
        goal_column = at - start;
    }
    if (!vertical) {
        goal_column.reset();
        goal_x.reset();
    }
    if (extend) {
        const size_t anchor = selection ? selection->first : at;
        selection = std::pair { anchor, target };
        cursor = target;
        return;
    }
    const auto range = selection_range();
    selection.reset();
    if (range && move == Command::Right)
        cursor = range->second;
    else if (range && move == Command::Left)
        cursor = range->first;
    else
        cursor = target;
}

} // namespace zrv::ui
