#pragma once

#include "app/core/terminal/term_screen.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QWidget>

#include <array>
#include <optional>

namespace zrv::ui {
struct IdeColors;
}

namespace zrv::terminal {

class TermSession;

// The colours a terminal is painted with: the sixteen terminal colours are fixed, the rest
// follows the IDE theme.
struct TermTheme {
    QColor cursor;
    QColor selection;
    QColor foreground;
    QColor background;
    std::array<QColor, 16> ansi;
    QColor search_hit { 0xFF, 0xFF, 0x2B };
    QColor search_hit_current { 0x31, 0xFF, 0x26 };
    QColor search_hit_text { 0x00, 0x00, 0x00 };

    // The colour of a palette index: the sixteen above, the 6×6×6 cube, then 24 greys.
    [[nodiscard]] QColor indexed(int index) const;
};

[[nodiscard]] TermTheme terminal_theme(const ui::IdeColors& colors);

// Draws one session's screen and feeds it keys, mouse and input-method text. One view per
// session, so each keeps its scroll position and selection. UI thread only.
class TerminalView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 6;

    TerminalView(TermSession& session, const TermTheme& theme, QWidget* parent = nullptr);

    [[nodiscard]] TermSession& session() const { return m_session; }
    [[nodiscard]] QSizeF cell_size() const { return m_cell; }
    // Lines scrolled back from the live screen (0 = live).
    [[nodiscard]] int scrolled() const { return m_scrolled; }
    void scroll_by(int lines);
    // The selected text, rows joined with line breaks; empty without a selection.
    [[nodiscard]] QString selected_text() const;
    void select(QPoint from_cell, QPoint to_cell); // cells in view coordinates (column, row)
    void set_theme(const TermTheme& theme);
    // The live screen's rows, trailing blank rows dropped (what the on-screen tests read).
    Q_INVOKABLE QString probe_text() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    struct Pos {
        int row { 0 }; // absolute: 0 is the oldest line of the scroll-back
        int column { 0 };
        bool operator<(const Pos& o) const
        {
            return row != o.row ? row < o.row : column < o.column;
        }
        bool operator==(const Pos&) const = default;
    };

    [[nodiscard]] Pos cell_at(QPointF point) const;
    [[nodiscard]] int first_visible_row() const; // screen row shown at the top
    [[nodiscard]] bool selected(int screen_row, int column) const;
    [[nodiscard]] bool mouse_for_program(Qt::KeyboardModifiers mods) const;
    void copy_to(bool clipboard);
    void paste_from(bool clipboard);
    void select_word(Pos at);
    void screen_changed();

    TermSession& m_session;
    TermScreen& m_screen;
    TermTheme m_theme;
    QFont m_font;
    QSizeF m_cell;
    qreal m_ascent { 0 };
    int m_scrolled { 0 };
    std::optional<Pos> m_anchor;
    std::optional<Pos> m_head;
    int m_clicks { 0 };
    qint64 m_last_click_ms { 0 };
    QString m_preedit;
};

} // namespace zrv::terminal
