#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The editing vocabulary of the focused input or textarea: the commands the host's key names
// stand for, the undo history, and the notes the event code reads after an edit. Engine thread.
namespace zrv::interaction {

struct TextLayout;
struct TextLine;

// One editing command. Named commands come from the host's key names; `Char` and `InsertText`
// carry their text and have no name.
struct KeyInput {
    enum class Command : std::uint8_t {
        Backspace,
        Delete,
        Left,
        Right,
        Home,
        End,
        Up,
        Down,
        WordLeft,
        WordRight,
        DocStart,
        DocEnd,
        Enter,
        Newline,
        Escape,
        SelectAll,
        Copy,
        Cut,
        DeleteWordBack,
        DeleteWordForward,
        DeleteLineBack,
        Undo,
        Redo,
        Char,
        InsertText,
    };
    Command command = Command::Char;
    bool extend = false; // caret moves that grow the selection
    char32_t ch = 0; // Char
    std::string text; // InsertText

    // Trimmed of white space and compared in ASCII lower case; other names are no command.
    [[nodiscard]] static std::optional<KeyInput> from_name(std::string_view name);
    [[nodiscard]] static KeyInput typed(char32_t c) { return { Command::Char, false, c, {} }; }
    [[nodiscard]] static KeyInput inserted(std::string text)
    {
        return { Command::InsertText, false, 0, std::move(text) };
    }
    bool operator==(const KeyInput&) const = default;
};

// Edit kinds: a run of one kind is one undo step, except kind 2 (every such edit is a step).
enum class EditKind : std::uint8_t { Typing = 0, CharDeletion = 1, Other = 2 };

// Undo and redo stacks of (text, cursor) snapshots, each at most 100 deep.
class EditHistory {
public:
    struct Snapshot {
        std::string text;
        size_t cursor = 0;
        bool operator==(const Snapshot&) const = default;
    };
    static constexpr size_t kDepth = 100;

    void record(EditKind kind, const std::string& text, size_t cursor);
    [[nodiscard]] std::optional<Snapshot> undo(const std::string& text, size_t cursor);
    [[nodiscard]] std::optional<Snapshot> redo(const std::string& text, size_t cursor);
    void break_run() { m_last_kind.reset(); }
    [[nodiscard]] size_t undo_depth() const { return m_undo.size(); }

private:
    std::deque<Snapshot> m_undo;
    std::vector<Snapshot> m_redo;
    std::optional<EditKind> m_last_kind;
};

// What the event code learns of edits after the fact: the caret and key code of each edit for
// "input", and the caret and changed mark of a blur for "blur" and "change".
struct EditNote {
    std::string id;
    std::string value;
    size_t cursor = 0;
    std::uint32_t key_code = 0;
    bool multiline = false;
};
struct BlurNote {
    std::string id;
    size_t cursor = 0;
    bool changed = false;
    bool multiline = false;
};
class EditNotes {
public:
    static constexpr size_t kMaxEdits = 64;

    void note_edit(EditNote note);
    void note_blur(BlurNote note) { m_blur = std::move(note); }
    // The input that lost the focus to another one, with its value.
    void note_switch(BlurNote note, std::string value);
    // The first queued note with exactly this id and value; older notes are dropped with it.
    [[nodiscard]] std::optional<EditNote> take_edit(std::string_view id, std::string_view value);
    [[nodiscard]] std::optional<BlurNote> take_blur(std::string_view id);
    [[nodiscard]] std::optional<std::pair<std::string, std::string>> take_switch();
    [[nodiscard]] bool last_edit_multiline() const { return m_last_multiline; }
    void clear() { *this = EditNotes {}; }

private:
    std::deque<EditNote> m_edits;
    std::optional<BlurNote> m_blur;
    std::optional<std::pair<std::string, std::string>> m_switch;
    bool m_last_multiline = false;
};

namespace input_edit {

// Carriage returns, alone or before a line feed, become one line feed each.
[[nodiscard]] std::string normalize_newlines(std::string_view text);
[[nodiscard]] std::u32string to_chars(std::string_view text);
[[nodiscard]] std::string to_utf8(std::u32string_view chars);
[[nodiscard]] size_t char_count(std::string_view text);
// Script positions count UTF-16 units: the units before character `chars`, and the character
// at unit `units` (one inside a surrogate pair rounds down; beyond the end, the count).
[[nodiscard]] size_t utf16_offset(std::string_view text, size_t chars);
[[nodiscard]] size_t char_index_of_utf16(std::string_view text, size_t units);

// Caret positions over lines (character indices; x in the lines' own unit).
struct CaretPlace {
    size_t position = 0;
    bool upstream = false; // at a soft line break: shown at the end of the upper line
    bool operator==(const CaretPlace&) const = default;
};
// One line per line-feed-separated segment, one x unit per character from 0, so that moves
// between hard lines keep the character column.
[[nodiscard]] std::vector<TextLine> logical_lines(std::u32string_view chars);
// The line showing the caret at `at`: the last that starts at or before it, or with
// `upstream` at a soft break, the line above.
[[nodiscard]] size_t caret_line(const std::vector<TextLine>& lines, size_t at, bool upstream);
[[nodiscard]] float caret_x(const std::vector<TextLine>& lines, size_t at, bool upstream);
// The caret stop of line `index` nearest to x (the first of equals).
[[nodiscard]] CaretPlace nearest_on_line(const std::vector<TextLine>& lines, size_t index, float x);
// The caret place a tap at (x, y) from the element's top left chooses: the line under y
// (the first above the text, the last below it), then the nearest stop on it.
[[nodiscard]] CaretPlace hit(const TextLayout& layout, float x, float y);

} // namespace input_edit

} // namespace zrv::interaction
