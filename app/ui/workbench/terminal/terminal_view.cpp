/*
 * Paints a TermSession's screen as a grid of equal cells and sends keys, composed text, pastes and
 * mouse events to that screen, whose changed signal brings a repaint. Two row numberings meet
 * here. Screen rows start at 0 on the top line of the live screen and go negative into the
 * scrollback; selection rows have the scrollback length added, so a selection stays on its text
 * while the scrollback grows. Code that passes a Pos row to the screen has to subtract that length
 * again. Mouse events go to the program or to the view's own selection, as mouse_for_program
 * decides.
 */
#include "app/ui/workbench/terminal/terminal_view.h"

#include "app/core/terminal/term_session.h"
#include "app/ui/theme/ide_colors.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <vterm_keycodes.h>

#include <algorithm>
#include <cmath>

namespace zrv::terminal {

namespace {

constexpr double kFontSize = 12.5;
constexpr int kPageScroll = 3;

int vterm_mods(Qt::KeyboardModifiers mods)
{
    int out = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier) out |= VTERM_MOD_SHIFT;
    if (mods & Qt::AltModifier) out |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier) out |= VTERM_MOD_CTRL;
    return out;
}

std::optional<VTermKey> vterm_key(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab. Shift is still among the modifiers, so the program can
    // tell the two apart.
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return std::nullopt;
}

bool is_word_char(char32_t c)
{
    if (c == 0) return false;
    const QString s = QString::fromUcs4(&c, 1);
    // Characters above U+2E80 count as part of a word, so a run of Chinese text is taken whole.
    // The same test admits characters outside the BMP, for which s.at(0) is half a surrogate pair
    // and not a letter.
    return s.at(0).isLetterOrNumber() || QStringLiteral("_-./~").contains(s) || c > 0x2E80;
}

} // namespace

QColor TermTheme::indexed(int index) const
{
    if (index < 0) return foreground;
    if (index < 16) return ansi[static_cast<size_t>(index)];
    if (index < 232) {
        // 16 to 231 is a 6x6x6 colour cube with red as the slowest digit. For 110, i = 94: 94 / 36
        // = 2 gives red 135, 94 / 6 % 6 = 3 gives green 175 and 94 % 6 = 4 gives blue 215.
        static constexpr int kLevels[6] = { 0, 95, 135, 175, 215, 255 };
        const int i = index - 16;
        return QColor(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    const int grey = 8 + 10 * (std::min(index, 255) - 232);
    return QColor(grey, grey, grey);
}

// Text, background, cursor and selection follow the IDE theme, while the sixteen ANSI colours are
// fixed. QColor(QRgb) ignores the alpha byte, so the six-digit values come out opaque.
TermTheme terminal_theme(const ui::IdeColors& colors)
{
    TermTheme t;
    t.cursor = colors.text;
    t.selection = ui::with_alpha(colors.accent, 0.35);
    t.foreground = colors.text;
    t.background = colors.bg;
    t.ansi = { { QColor(QRgb(0x000000)), QColor(QRgb(0xCD3131)), QColor(QRgb(0x0DBC79)),
        QColor(QRgb(0xE5E510)), QColor(QRgb(0x2472C8)), QColor(QRgb(0xBC3FBC)),
        QColor(QRgb(0x11A8CD)), QColor(QRgb(0xE5E5E5)), QColor(QRgb(0x666666)),
        QColor(QRgb(0xF14C4C)), QColor(QRgb(0x23D18B)), QColor(QRgb(0xF5F543)),
        QColor(QRgb(0x3B8EEA)), QColor(QRgb(0xD670D6)), QColor(QRgb(0x29B8DB)),
        QColor(QRgb(0xFFFFFF)) } };
    return t;
}

TerminalView::TerminalView(TermSession& session, const TermTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_screen(session.screen())
    , m_theme(theme)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Promises Qt that paintEvent covers the whole widget, which its first fillRect does; Qt then
    // skips clearing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    m_font = ui::mono_style(this, kFontSize).font;
    m_font.setFamilies(
        { QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("monospace") });
    m_font.setPointSizeF(kFontSize * 0.75);
    m_font.setKerning(false);
    const QFontMetricsF fm(m_font);
    // Rounded up to whole pixels so that neighbouring cell backgrounds meet without a seam: an
    // advance of 7.4 becomes 8. Painting, hit tests and the column count rest on this one size.
    m_cell = QSizeF(std::ceil(fm.horizontalAdvance(u'M')), std::ceil(fm.height()));
    m_ascent = fm.ascent();
    connect(&m_screen, &TermScreen::changed, this, &TerminalView::screen_changed);
}

void TerminalView::set_theme(const TermTheme& theme)
{
    m_theme = theme;
    update();
}

void TerminalView::screen_changed()
{
    m_scrolled = std::min(m_scrolled, m_screen.scrollback());
    update();
}

void TerminalView::scroll_by(int lines)
{
    const int next = std::clamp(
        m_scrolled + lines, 0, m_screen.alternate_screen() ? 0 : m_screen.scrollback());
    if (next == m_scrolled) return;
    m_scrolled = next;
    update();
}

int TerminalView::first_visible_row() const
{
    return -m_scrolled;
}

// Points in the margins or outside the widget, as during a drag, land on the nearest cell. The row
// returned includes the scrollback: with 100 lines of it and the view scrolled back 5, the third
// visible row is -5 + 2 + 100 = 97.
TerminalView::Pos TerminalView::cell_at(QPointF point) const
{
    const int column
        = std::clamp(static_cast<int>(std::floor((point.x() - kMargin) / m_cell.width())), 0,
            m_screen.columns() - 1);
    const int row
        = std::clamp(static_cast<int>(std::floor((point.y() - kMargin) / m_cell.height())), 0,
            m_screen.rows() - 1);
    return { first_visible_row() + row + m_screen.scrollback(), column };
}

// The range is half-open in reading order: from { 97, 5 } to { 98, 3 } it covers row 97 from
// column 5 on and columns 0 to 2 of row 98. selected_text must keep to the same bounds, or the
// copied text differs from the highlight.
bool TerminalView::selected(int screen_row, int column) const
{
    if (!m_anchor || !m_head || *m_anchor == *m_head) return false;
    const Pos a = std::min(*m_anchor, *m_head);
    const Pos b = std::max(*m_anchor, *m_head);
    const Pos p { screen_row + m_screen.scrollback(), column };
    return !(p < a) && p < b;
}

void TerminalView::select(QPoint from_cell, QPoint to_cell)
{
    const int top = first_visible_row() + m_screen.scrollback();
    m_anchor = Pos { top + from_cell.y(), from_cell.x() };
    m_head = Pos { top + to_cell.y(), to_cell.x() };
    update();
}

QString TerminalView::probe_text() const
{
    const TermScreen& screen = m_session.screen();
    QStringList rows;
    for (int row = 0; row < screen.rows(); ++row)
        rows << screen.row_text(row);
    while (!rows.isEmpty() && rows.back().isEmpty())
        rows.removeLast();
    return rows.join(u'\n');
}

QString TerminalView::selected_text() const
{
    if (!m_anchor || !m_head || *m_anchor == *m_head) return {};
    const Pos a = std::min(*m_anchor, *m_head);
    const Pos b = std::max(*m_anchor, *m_head);
    QStringList lines;
    for (int abs = a.row; abs <= b.row; ++abs) {
        const int row = abs - m_screen.scrollback();
        const int from = abs == a.row ? a.column : 0;
        const int to = abs == b.row ? b.column : m_screen.columns();
        QString line;
        for (int col = from; col < to; ++col) {
            const TermCell c = m_screen.cell(row, col);
            // The second cell of a wide character has width 0 and adds nothing, otherwise copied
            // Chinese text would get gaps.
            if (c.width == 0) continue;
            if (!c.chars[0]) {
                line += u' ';
                continue;
            }
            for (const char32_t ch : c.chars) {
                if (!ch) break;
                line += QString::fromUcs4(&ch, 1);
            }
        }
        while (line.endsWith(u' '))
            line.chop(1);
        lines << line;
    }
    return lines.join(u'\n');
}

// Repaints the whole grid, row by row in runs of cells, in the order background, selection, text,
// lines; the cursor goes on top at the end.
void TerminalView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.background);
    p.setFont(m_font);
    const qreal cw = m_cell.width();
    const qreal ch = m_cell.height();
    const int top = first_visible_row();

    auto colour_of = [&](const TermColor& c, bool fg) {
        switch (c.kind) {
        case TermColor::Kind::Default:
            return fg ? m_theme.foreground : m_theme.background;
        case TermColor::Kind::Indexed:
            return m_theme.indexed(c.index);
        case TermColor::Kind::Rgb:
            return QColor(c.r, c.g, c.b);
        }
        return m_theme.foreground;
    };

    for (int vr = 0; vr < m_screen.rows(); ++vr) {
        const int row = top + vr;
        const qreal y = kMargin + vr * ch;
        int col = 0;
        while (col < m_screen.columns()) {
            const TermCell c = m_screen.cell(row, col);
            // A run of cells with the same look, painted as one background and one text.
            int end = col + std::max<int>(1, c.width);
            QString text;
            auto add = [&](const TermCell& cell) {
                if (cell.width == 0) return;
                if (!cell.chars[0]) {
                    text += u' ';
                    return;
                }
                for (char32_t const x : cell.chars) {
                    if (!x) break;
                    text += QString::fromUcs4(&x, 1);
                }
            };
            add(c);
            const bool sel = selected(row, col);
            // A wide character makes a run by itself, since its glyph is centred over its two
            // cells. The selection state is part of the match, so a run splits where the highlight
            // starts or stops.
            if (c.width == 1) {
                while (end < m_screen.columns()) {
                    const TermCell n = m_screen.cell(row, end);
                    if (n.width != 1 || n.fg != c.fg || n.bg != c.bg || n.bold != c.bold
                        || n.italic != c.italic || n.underline != c.underline
                        || n.strike != c.strike || n.reverse != c.reverse
                        || n.concealed != c.concealed || selected(row, end) != sel)
                        break;
                    add(n);
                    ++end;
                }
            }
            QColor fg = colour_of(c.fg, true);
            QColor bg = colour_of(c.bg, false);
            if (c.bold && c.fg.kind == TermColor::Kind::Indexed && c.fg.index < 8)
                fg = m_theme.ansi[static_cast<size_t>(c.fg.index + 8)];
            // Reverse on a cell and reverse on the whole screen cancel out; the swap happens when
            // exactly one is set.
            if (c.reverse != m_screen.reverse_video()) std::swap(fg, bg);
            const QRectF box(kMargin + col * cw, y, (end - col) * cw, ch);
            if (bg != m_theme.background) p.fillRect(box, bg);
            if (sel) p.fillRect(box, m_theme.selection);
            // Concealed text (a typed password echoed back, say) leaves blank cells.
            if (c.concealed) {
                col = end;
                continue;
            }
            if (!text.trimmed().isEmpty() && !c.blink) {
                QFont f = m_font;
                f.setBold(c.bold);
                f.setItalic(c.italic);
                p.setFont(f);
                p.setPen(fg);
                if (c.width == 2) {
                    // A wide character centred over its two cells.
                    p.drawText(box, Qt::AlignCenter, text);
                } else {
                    // Characters are placed one by one, so a fallback font with another advance
                    // can't push the rest of the run off the grid. A surrogate pair is two units
                    // but one character: i moves by 2, x by 1.
                    for (int i = 0, x = col; i < text.size(); ++x) {
                        const qsizetype len = text.at(i).isHighSurrogate() ? 2 : 1;
                        p.drawText(QPointF(kMargin + x * cw, y + m_ascent), text.mid(i, len));
                        i += static_cast<int>(len);
                    }
                }
            }
            p.setPen(QPen(fg, 1));
            const qreal base = y + ch - 1.5;
            if (c.underline == 1) {
                p.drawLine(QPointF(box.left(), base), QPointF(box.right(), base));
            } else if (c.underline == 2) {
                p.drawLine(QPointF(box.left(), base), QPointF(box.right(), base));
                p.drawLine(QPointF(box.left(), base - 2), QPointF(box.right(), base - 2));
            } else if (c.underline == 3) {
                QPainterPath wave(QPointF(box.left(), base));
                for (qreal x = box.left(); x < box.right(); x += 2)
                    wave.lineTo(
                        x + 2, base + ((static_cast<int>((x - box.left()) / 2) % 2) ? 1 : -1));
                p.drawPath(wave);
            }
            if (c.strike)
                p.drawLine(QPointF(box.left(), y + ch / 2), QPointF(box.right(), y + ch / 2));
            col = end;
        }
    }

    // The cursor: a block, hollow without focus; the input method's preedit sits on it.
    if (m_scrolled == 0 && m_screen.cursor_visible()) {
        // Cursor rows belong to the live screen, so in a view scrolled back the cursor would sit
        // on the wrong line.
        const int cc = m_screen.cursor_column();
        const QRectF box(kMargin + cc * cw, kMargin + m_screen.cursor_row() * ch, cw, ch);
        if (!m_preedit.isEmpty()) {
            const QFontMetricsF fm(m_font);
            const QRectF pre(box.topLeft(), QSizeF(fm.horizontalAdvance(m_preedit), ch));
            p.fillRect(pre, m_theme.background);
            p.setPen(m_theme.foreground);
            p.drawText(pre, Qt::AlignLeft | Qt::AlignVCenter, m_preedit);
            p.drawLine(pre.bottomLeft() - QPointF(0, 1), pre.bottomRight() - QPointF(0, 1));
        } else if (hasFocus()) {
            p.fillRect(box, m_theme.cursor);
            const TermCell under = m_screen.cell(m_screen.cursor_row(), cc);
            if (under.chars[0]) {
                p.setPen(m_theme.background);
                p.drawText(
                    QPointF(box.left(), box.top() + m_ascent), QString::fromUcs4(under.chars, 1));
            }
        } else {
            p.setPen(QPen(m_theme.cursor, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
}

// Fits the screen to the whole cells between the margins: 805 usable pixels at 8 a cell give 100
// columns. The lower limits keep the grid valid when the widget is squeezed to almost nothing.
void TerminalView::resizeEvent(QResizeEvent*)
{
    const int columns = std::max(2, static_cast<int>((width() - 2 * kMargin) / m_cell.width()));
    const int rows = std::max(1, static_cast<int>((height() - 2 * kMargin) / m_cell.height()));
    m_screen.resize(columns, rows);
}

void TerminalView::keyPressEvent(QKeyEvent* e)
{
    Qt::KeyboardModifiers const mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_C) {
        copy_to(true);
        return;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_V) {
        paste_from(true);
        return;
    }
    if (mods == Qt::ShiftModifier && (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown)) {
        scroll_by((e->key() == Qt::Key_PageUp ? 1 : -1) * std::max(1, m_screen.rows() - 1));
        return;
    }
    // Other keys return to the live screen, where their effect shows. This comes after the
    // shortcuts, so that copying keeps the scroll position and paging can change it.
    m_scrolled = 0;
    if (auto key = vterm_key(e->key())) {
        m_screen.key(*key, vterm_mods(mods));
        return;
    }
    const int vmods = vterm_mods(mods);
    // Qt's text for Ctrl+C is already the control character 0x03. Sending the plain letter with
    // the modifier leaves that encoding to libvterm.
    if ((mods & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        m_screen.unichar(static_cast<char32_t>(u'a' + (e->key() - Qt::Key_A)), vmods);
        return;
    }
    const QString text = e->text();
    if (text.isEmpty()) {
        QWidget::keyPressEvent(e);
        return;
    }
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 && !(mods & Qt::ControlModifier)) continue;
        // Shift has already shaped the character, as in 'A' for Shift+A, so it is taken out and
        // not reported a second time.
        m_screen.unichar(c, vmods & ~VTERM_MOD_SHIFT);
    }
}

// Finished text goes to the screen at once; the preedit is kept for paintEvent to draw at the
// cursor. An empty preedit clears the one shown before.
void TerminalView::inputMethodEvent(QInputMethodEvent* e)
{
    for (const char32_t c : e->commitString().toUcs4())
        m_screen.unichar(c, VTERM_MOD_NONE);
    m_preedit = e->preeditString();
    update();
    e->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle) {
        return QRectF(kMargin + m_screen.cursor_column() * m_cell.width(),
            kMargin + m_screen.cursor_row() * m_cell.height(), m_cell.width(), m_cell.height())
            .toRect();
    }
    if (query == Qt::ImFont) return m_font;
    return QWidget::inputMethodQuery(query);
}

// Holding Shift takes the mouse back from a program that asked for it, so text can still be
// selected there.
bool TerminalView::mouse_for_program(Qt::KeyboardModifiers mods) const
{
    return m_screen.mouse_mode() != 0 && !(mods & Qt::ShiftModifier);
}

void TerminalView::wheelEvent(QWheelEvent* e)
{
    // A wheel notch of 120 gives 3 steps, which scroll_by below turns into 3 * 3 / 3 = 3 lines. A
    // result of 0, as from sideways scrolling, does nothing.
    const int steps = e->angleDelta().y() / 40;
    if (steps == 0) return;
    if (mouse_for_program(e->modifiers())) {
        const Pos at = cell_at(e->position());
        // The move comes first because the button report uses the last position given. Buttons 4
        // and 5 are wheel up and down, and no release is sent for them.
        m_screen.mouse_move(at.row - m_screen.scrollback(), at.column, vterm_mods(e->modifiers()));
        m_screen.mouse_button(steps > 0 ? 4 : 5, true, vterm_mods(e->modifiers()));
        return;
    }
    if (m_screen.alternate_screen()) {
        // Full-screen programs without mouse reports get arrow keys, as other terminals do.
        for (int i = 0; i < std::abs(steps); ++i)
            m_screen.key(steps > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
        return;
    }
    scroll_by(steps * kPageScroll / 3);
}

void TerminalView::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    const Pos at = cell_at(e->position());
    if (mouse_for_program(e->modifiers())) {
        const int button = e->button() == Qt::LeftButton ? 1
            : e->button() == Qt::MiddleButton            ? 2
                                                         : 3;
        m_screen.mouse_move(at.row - m_screen.scrollback(), at.column, vterm_mods(e->modifiers()));
        m_screen.mouse_button(button, true, vterm_mods(e->modifiers()));
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        paste_from(false);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Qt has no triple-click event, so presses are counted here by time: at 0, 200 and 400 ms with
    // an interval of 400 they count 1, 2, 3. A longer pause starts again at 1.
    m_clicks = (now - m_last_click_ms <= QApplication::doubleClickInterval()) ? m_clicks + 1 : 1;
    m_last_click_ms = now;
    if (m_clicks >= 3) {
        m_anchor = Pos { at.row, 0 };
        m_head = Pos { at.row, m_screen.columns() };
        copy_to(false);
        update();
        return;
    }
    if (m_clicks == 2) {
        select_word(at);
        return;
    }
    // Equal ends mean no selection: a plain click clears the old highlight, and a drag then moves
    // m_head.
    m_anchor = at;
    m_head = at;
    update();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends the second press of a quick pair here instead of to mousePressEvent; passing it on
    // keeps the click count going.
    mousePressEvent(e);
}

void TerminalView::mouseMoveEvent(QMouseEvent* e)
{
    if (mouse_for_program(e->modifiers())) {
        const Pos at = cell_at(e->position());
        m_screen.mouse_move(at.row - m_screen.scrollback(), at.column, vterm_mods(e->modifiers()));
        return;
    }
    // After a double or triple click, a small movement must not replace the word or line with a
    // drag selection.
    if (!(e->buttons() & Qt::LeftButton) || !m_anchor || m_clicks > 1) return;
    Pos at = cell_at(e->position());
    // The pointer past a cell's middle takes that cell in.
    const qreal x = (e->position().x() - kMargin) / m_cell.width();
    // m_head is exclusive: at x = 7.6 it becomes 8 and cell 7 is in, at 7.3 it stays 7 and cell 7
    // is out. It can reach columns(), one past the last cell.
    if (x - std::floor(x) > 0.5) at.column = std::min(at.column + 1, m_screen.columns());
    m_head = at;
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* e)
{
    if (mouse_for_program(e->modifiers())) {
        const int button = e->button() == Qt::LeftButton ? 1
            : e->button() == Qt::MiddleButton            ? 2
                                                         : 3;
        m_screen.mouse_button(button, false, vterm_mods(e->modifiers()));
        return;
    }
    if (e->button() == Qt::LeftButton) copy_to(false);
}

void TerminalView::select_word(Pos at)
{
    const int row = at.row - m_screen.scrollback();
    auto word = [&](int col) {
        // The second half of a wide character holds no character of its own; counting it as part
        // of the word keeps the scan from stopping there.
        return is_word_char(m_screen.cell(row, col).chars[0]) || m_screen.cell(row, col).width == 0;
    };
    if (!word(at.column)) {
        m_anchor = at;
        m_head = Pos { at.row, at.column + 1 };
    } else {
        // Grows to both sides within this row, from inclusive and to exclusive. In "ls src/main.c"
        // a click on the m at column 7 gives 3 to 13, the whole path, as '/' and '.' are word
        // characters.
        int from = at.column;
        while (from > 0 && word(from - 1))
            --from;
        int to = at.column + 1;
        while (to < m_screen.columns() && word(to))
            ++to;
        m_anchor = Pos { at.row, from };
        m_head = Pos { at.row, to };
    }
    copy_to(false);
    update();
}

// True fills the clipboard, for Ctrl+Shift+C; false fills the primary selection, for text picked
// with the mouse. Where the platform has no primary selection, false does nothing, so that
// selecting doesn't overwrite the clipboard. An empty selection leaves the old content in place.
void TerminalView::copy_to(bool clipboard)
{
    const QString text = selected_text();
    if (text.isEmpty()) return;
    QClipboard* board = QApplication::clipboard();
    if (clipboard)
        board->setText(text, QClipboard::Clipboard);
    else if (board->supportsSelection())
        board->setText(text, QClipboard::Selection);
}

void TerminalView::paste_from(bool clipboard)
{
    QClipboard* board = QApplication::clipboard();
    if (!clipboard && !board->supportsSelection()) return;
    const QString text = board->text(clipboard ? QClipboard::Clipboard : QClipboard::Selection);
    if (text.isEmpty()) return;
    // Back to the live screen, where the pasted text will show.
    m_scrolled = 0;
    m_screen.paste(text);
}

// The cursor is a solid block with focus and an outline without it, so a change of focus needs a
// repaint.
void TerminalView::focusInEvent(QFocusEvent*)
{
    update();
}

void TerminalView::focusOutEvent(QFocusEvent*)
{
    update();
}

} // namespace zrv::terminal
