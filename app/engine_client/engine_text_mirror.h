#pragma once

#include <QString>

#include <vector>

namespace zrv::client {

// An editing value as the platform's text input sees it: the text and a selection in UTF-16
// offsets; negative offsets mean "no selection".
struct EditingValue {
    QString text;
    int base = -1;
    int extent = -1;

    bool operator==(const EditingValue&) const = default;
};

// One command for the engine's focused input: a key name ("left", "backspace", ...) or a
// committed text.
struct EditCommand {
    enum class Kind { Key, Text };
    Kind kind = Kind::Key;
    QString value;

    bool operator==(const EditCommand&) const = default;
};

// Mirrors the engine's focused input on the host side and turns each new editing value into
// the fewest key presses and committed texts that make the engine's input equal to it. The
// engine only understands code points, so every position here is one. UI thread.
class EngineTextMirror {
public:
    // Takes a value that both sides already hold, with the engine's caret and anchor.
    void reset(EditingValue value, int caret, int anchor);

    // The commands that carry the engine from the current value to `next`; `next` becomes
    // the current value.
    [[nodiscard]] std::vector<EditCommand> update(const EditingValue& next);

    [[nodiscard]] const EditingValue& value() const { return m_value; }
    [[nodiscard]] int caret() const { return m_caret; }
    [[nodiscard]] int anchor() const { return m_anchor; }

private:
    void move_caret(int to, int length, std::vector<EditCommand>&);
    void select(int base, int extent, int length, std::vector<EditCommand>&);

    EditingValue m_value;
    int m_caret = 0;
    int m_anchor = 0;
};

// Code points of a UTF-16 text, a lone surrogate counting as one, and back.
[[nodiscard]] std::vector<char32_t> to_code_points(const QString&);
[[nodiscard]] QString from_code_points(const char32_t* begin, const char32_t* end);
// The number of code points that start before a UTF-16 offset (clamped to the text).
[[nodiscard]] int code_point_index(const QString&, int utf16_offset);
// The UTF-16 offset of a code-point index (clamped to the text).
[[nodiscard]] int utf16_offset(const QString&, int code_point_index);

} // namespace zrv::client
