#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace zrv::terminal {

struct TermColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind { Kind::Default };
    std::uint8_t index { 0 };
    std::uint8_t r { 0 }, g { 0 }, b { 0 };

    bool operator==(const TermColor&) const = default;
};

// One cell as the view paints it. A wide character fills its cell with width 2 and the next
// cell is an empty one of width 0.
struct TermCell {
    char32_t chars[3] {}; // the character and up to two combining marks, 0-terminated
    TermColor fg;
    TermColor bg;
    std::uint8_t width { 1 };
    bool bold { false };
    bool italic { false };
    std::uint8_t underline { 0 }; // 0 none, 1 single, 2 double, 3 curly
    bool strike { false };
    bool reverse { false };
    bool blink { false };
    bool concealed { false }; // painted as blank cells
};

// The emulator model of one terminal over libvterm: the program's bytes go in, cells,
// cursor and modes come out; 10,000 lines of scroll-back; the alternate screen is kept apart.
// Keys from the view go out through `typed`, answers the program asked for (cursor position,
// device attributes) through `reply`. Changes are announced at most once per frame. UI thread.
class TermScreen final : public QObject {
    Q_OBJECT
public:
    static constexpr int kScrollbackLines = 10000;

    explicit TermScreen(int columns = 80, int rows = 24, QObject* parent = nullptr);
    ~TermScreen() override;

    void write(const QByteArray& bytes);
    void resize(int columns, int rows);

    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] int rows() const { return m_rows; }
    [[nodiscard]] int scrollback() const { return static_cast<int>(m_scrollback.size()); }
    // Rows from -scrollback() (oldest kept line) to rows() - 1.
    [[nodiscard]] TermCell cell(int row, int column) const;
    // The row's characters, wide ones once, trailing blanks dropped.
    [[nodiscard]] QString row_text(int row) const;
    [[nodiscard]] int cursor_row() const;
    [[nodiscard]] int cursor_column() const;
    [[nodiscard]] bool cursor_visible() const { return m_cursor_visible; }
    [[nodiscard]] bool alternate_screen() const { return m_alternate; }
    [[nodiscard]] int mouse_mode() const { return m_mouse_mode; }
    [[nodiscard]] bool reverse_video() const { return m_reverse; }
    [[nodiscard]] const QString& title() const { return m_title; }

    // Keyboard and mouse in libvterm's terms (VTermKey, VTermModifier); the bytes leave
    // through `typed`.
    void key(int vterm_key, int modifiers);
    void unichar(char32_t c, int modifiers);
    void paste(const QString& text); // bracketed when the program asked for it
    void mouse_move(int row, int column, int modifiers);
    void mouse_button(int button, bool pressed, int modifiers);

signals:
    void typed(const QByteArray& bytes);
    void reply(const QByteArray& bytes);
    void changed();
    void resized(int columns, int rows);
    void bell();

private:
    struct Line {
        std::vector<TermCell> cells;
    };
    friend struct TermScreenCallbacks;

    void damaged();
    void emit_keys(const std::function<void()>& call);
    // libvterm keeps no concealed attribute: SGR 8 and 28 are rewritten to select and leave
    // an alternative font number no program uses, which the cells do keep.
    [[nodiscard]] QByteArray mark_concealed(const QByteArray& bytes);

    VTerm* m_vt { nullptr };
    VTermScreen* m_screen { nullptr };
    int m_columns;
    int m_rows;
    std::deque<Line> m_scrollback;
    bool m_cursor_visible { true };
    bool m_alternate { false };
    bool m_reverse { false };
    int m_mouse_mode { 0 };
    QString m_title;
    bool m_from_keys { false };
    std::function<void(const QByteArray&)> m_sink;
    // A control sequence cut by the end of a write, held until its end arrives.
    QByteArray m_held;
    QTimer m_frame;
};

} // namespace zrv::terminal
