/*
 * Wraps a libvterm emulator as a Qt object: program output goes in through write, and cells, row
 * texts and signals come out. libvterm calls back into TermScreenCallbacks, which keeps the
 * cursor, title and mode fields and the scrollback up to date and starts a frame timer that merges
 * changes into one `changed` signal. Keys, pastes and mouse events go through libvterm too, which
 * encodes them; its output callback then emits `typed` for those bytes and `reply` for its own
 * answers to the program. Concealed text travels through libvterm disguised as a font number, set
 * on the way in and read back in the cell conversion.
 */
#include "app/core/terminal/term_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

namespace zrv::terminal {

namespace {

// The alternative font number that stands for concealed text (SGR 8).
constexpr unsigned kConcealFont = 9;

// "ESC [ params m" with 8 (conceal) made 19 (font 9) and 28 (reveal) made 10 (font 0);
// the values of colour parameters (38;5;8 and the like) are left alone.
QByteArray rewrite_sgr(const QByteArray& sequence)
{
    // Drops the leading ESC [ and the final m. Parameters that do not start with a digit, such as
    // private ones with a ? or >, are returned untouched.
    const QByteArray params = sequence.mid(2, sequence.size() - 3);
    if (params.isEmpty() || !std::isdigit(static_cast<unsigned char>(params.front())))
        return sequence;
    QList<QByteArray> parts = params.split(';');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts.at(i);
        if (part == "38" || part == "48" || part == "58") {
            // Steps over the colour's values: two for 5;n, four for 2;r;g;b. In 38;5;8;8 the first
            // 8 is a palette index and stays, the second means conceal, giving 38;5;8;19.
            if (i + 1 < parts.size())
                i += parts.at(i + 1) == "5" ? 2 : parts.at(i + 1) == "2" ? 4 : 0;
        } else if (part == "8") {
            parts[i] = "19";
        } else if (part == "28") {
            parts[i] = "10";
        }
    }
    return "\x1b[" + parts.join(';') + 'm';
}

// At most about 60 `changed` signals a second, however fast output arrives.
constexpr int kFrameMs = 16;

TermColor from_vterm(const VTermColor& c, bool is_fg)
{
    // Tested first, because libvterm marks a default colour with a flag on top of an indexed or
    // RGB value; the later tests would turn it into a fixed colour.
    if ((is_fg && VTERM_COLOR_IS_DEFAULT_FG(&c)) || (!is_fg && VTERM_COLOR_IS_DEFAULT_BG(&c)))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return { TermColor::Kind::Indexed, c.indexed.idx, 0, 0, 0 };
    return { TermColor::Kind::Rgb, 0, c.rgb.red, c.rgb.green, c.rgb.blue };
}

VTermColor to_vterm(const TermColor& c, bool is_fg)
{
    VTermColor out {};
    switch (c.kind) {
    case TermColor::Kind::Default:
        // Sets the whole type field, so the default flag has to be added after it.
        vterm_color_indexed(&out, 0);
        out.type = static_cast<uint8_t>(
            out.type | (is_fg ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG));
        break;
    case TermColor::Kind::Indexed:
        vterm_color_indexed(&out, c.index);
        break;
    case TermColor::Kind::Rgb:
        vterm_color_rgb(&out, c.r, c.g, c.b);
        break;
    }
    return out;
}

TermCell from_vterm(const VTermScreenCell& c)
{
    TermCell out;
    if (c.chars[0] == static_cast<uint32_t>(-1)) {
        // The right half of a wide character.
        out.width = 0;
        out.fg = from_vterm(c.fg, true);
        out.bg = from_vterm(c.bg, false);
        return out;
    }
    // Only the first two code points of a cell are kept; further combining marks are dropped.
    for (int i = 0; i < 2 && i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
        out.chars[i] = c.chars[i];
    out.fg = from_vterm(c.fg, true);
    out.bg = from_vterm(c.bg, false);
    out.width = static_cast<std::uint8_t>(c.width < 0 ? 0 : c.width);
    out.bold = c.attrs.bold;
    out.italic = c.attrs.italic;
    out.underline = static_cast<std::uint8_t>(c.attrs.underline);
    out.strike = c.attrs.strike;
    out.reverse = c.attrs.reverse;
    out.blink = c.attrs.blink;
    out.concealed = c.attrs.font == kConcealFont;
    return out;
}

VTermScreenCell to_vterm(const TermCell& c)
{
    VTermScreenCell out {};
    for (int i = 0; i < 2 && c.chars[i]; ++i)
        out.chars[i] = c.chars[i];
    out.width = static_cast<char>(c.width);
    out.fg = to_vterm(c.fg, true);
    out.bg = to_vterm(c.bg, false);
    out.attrs.bold = c.bold;
    out.attrs.italic = c.italic;
    out.attrs.underline = c.underline;
    out.attrs.strike = c.strike;
    out.attrs.reverse = c.reverse;
    out.attrs.blink = c.blink;
    out.attrs.font = c.concealed ? kConcealFont : 0;
    return out;
}

} // namespace

// The functions libvterm calls, with the TermScreen given at registration as `user`. Returning 1
// tells libvterm the event was handled.
struct TermScreenCallbacks {
    static TermScreen& self(void* user) { return *static_cast<TermScreen*>(user); }

    static int damage(VTermRect, void* user)
    {
        self(user).damaged();
        return 1;
    }
    static int moverect(VTermRect, VTermRect, void* user)
    {
        self(user).damaged();
        return 1;
    }
    // The position is not stored: cursor_row and cursor_column ask libvterm for it when needed.
    static int movecursor(VTermPos pos, VTermPos, int visible, void* user)
    {
        TermScreen& s = self(user);
        (void)pos;
        s.m_cursor_visible = visible;
        s.damaged();
        return 1;
    }
    static int settermprop(VTermProp prop, VTermValue* val, void* user)
    {
        TermScreen& s = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            s.m_cursor_visible = val->boolean;
            break;
        case VTERM_PROP_ALTSCREEN:
            s.m_alternate = val->boolean;
            break;
        case VTERM_PROP_REVERSE:
            s.m_reverse = val->boolean;
            break;
        case VTERM_PROP_MOUSE:
            s.m_mouse_mode = val->number;
            break;
        case VTERM_PROP_TITLE:
            s.m_title = QString::fromUtf8(val->string);
            break;
        default:
            break;
        }
        s.damaged();
        return 1;
    }
    static int bell(void* user)
    {
        emit self(user).bell();
        return 1;
    }
    // Takes a line that scrolls off the top. Blank cells at its end are cut, so a line with just
    // "ls" on 80 columns stores two cells; cells with a background colour or reverse stay, as they
    // are visible. The right half of a wide character has a non-zero marker in chars[0], so it is
    // never cut from its left half.
    static int sb_pushline(int cols, const VTermScreenCell* cells, void* user)
    {
        TermScreen& s = self(user);
        int used = cols;
        while (used > 0 && cells[used - 1].chars[0] == 0
            && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg) && !cells[used - 1].attrs.reverse)
            --used;
        TermScreen::Line line;
        if (s.m_scrollback.size() >= static_cast<size_t>(TermScreen::kScrollbackLines)) {
            // Full: the oldest line's storage takes the new one.
            line = std::move(s.m_scrollback.front());
            s.m_scrollback.pop_front();
            line.cells.clear();
        }
        // Sized once and written in place: this runs for every line that scrolls off, which
        // under a fast stream is most of the emulator's work besides libvterm's own.
        line.cells.resize(static_cast<size_t>(used));
        TermCell* out = line.cells.data();
        for (int i = 0; i < used; ++i)
            out[i] = from_vterm(cells[i]);
        s.m_scrollback.push_back(std::move(line));
        return 1;
    }
    // Gives the newest scrollback line back when libvterm wants to refill the top of the screen,
    // for example after the window grew taller. Columns past the stored cells are filled with
    // empty ones, since lines are stored trimmed and may come from a narrower screen. Returning 0
    // means there is none left.
    static int sb_popline(int cols, VTermScreenCell* cells, void* user)
    {
        TermScreen& s = self(user);
        if (s.m_scrollback.empty()) return 0;
        const TermScreen::Line& line = s.m_scrollback.back();
        const TermCell empty;
        for (int i = 0; i < cols; ++i)
            cells[i] = to_vterm(i < static_cast<int>(line.cells.size())
                    ? line.cells[static_cast<size_t>(i)]
                    : empty);
        s.m_scrollback.pop_back();
        return 1;
    }
};

namespace {

// Filled by position, so the order must match libvterm's struct, and the null for resize has to
// keep its place.
const VTermScreenCallbacks kCallbacks = {
    TermScreenCallbacks::damage,
    TermScreenCallbacks::moverect,
    TermScreenCallbacks::movecursor,
    TermScreenCallbacks::settermprop,
    TermScreenCallbacks::bell,
    nullptr, // resize: we drive every size change ourselves
    TermScreenCallbacks::sb_pushline,
    TermScreenCallbacks::sb_popline,
};

// `user` is the address of m_sink, not the TermScreen, so m_sink must stay where it is as long as
// the emulator lives.
void on_output(const char* bytes, size_t len, void* user)
{
    auto* emit_to = static_cast<std::function<void(const QByteArray&)>*>(user);
    (*emit_to)(QByteArray(bytes, static_cast<qsizetype>(len)));
}

} // namespace

TermScreen::TermScreen(int columns, int rows, QObject* parent)
    : QObject(parent)
    , m_columns(std::max(1, columns))
    , m_rows(std::max(1, rows))
{
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    m_sink = [this](const QByteArray& bytes) {
        if (m_from_keys)
            emit typed(bytes);
        else
            emit reply(bytes);
    };
    vterm_output_set_callback(m_vt, on_output, &m_sink);
    m_screen = vterm_obtain_screen(m_vt);
    // Set before the reset below, so that the properties libvterm announces while resetting reach
    // the fields.
    vterm_screen_set_callbacks(m_screen, &kCallbacks, this);
    // With merging on, libvterm holds damage back until it is flushed, which is why write and
    // resize end with a flush.
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
    // Without this libvterm ignores a program's switch to the alternate screen.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);

    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &TermScreen::changed);
}

TermScreen::~TermScreen()
{
    // Frees the screen and state layers too; they belong to the VTerm.
    vterm_free(m_vt);
}

// Copies output through, holding back a started escape sequence until its end so that rewrite_sgr
// sees it whole. m_held lasts between calls: if one write ends in ESC [ 8 and the next starts with
// m, the first passes on nothing of the sequence and the second gives ESC [ 19 m.
QByteArray TermScreen::mark_concealed(const QByteArray& bytes)
{
    // Longer sequences are not SGR ones worth holding back.
    constexpr qsizetype kMaxHeld = 256;
    QByteArray out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        if (m_held.isEmpty()) {
            if (byte == '\x1b')
                m_held.append(byte);
            else
                out.append(byte);
            continue;
        }
        m_held.append(byte);
        if (m_held.size() == 2) {
            if (byte != '[') {
                out.append(m_held);
                m_held.clear();
            }
            continue;
        }
        const auto c = static_cast<unsigned char>(byte);
        // The range of final bytes that end a control sequence; only m goes through the rewrite.
        if (c >= 0x40 && c <= 0x7e) {
            out.append(byte == 'm' ? rewrite_sgr(m_held) : m_held);
            // A control character inside the sequence, or too many bytes, releases what is held as
            // it came, so nothing is lost.
            m_held.clear();
        } else if (c < 0x20 || m_held.size() > kMaxHeld) {
            out.append(m_held);
            m_held.clear();
        }
    }
    return out;
}

void TermScreen::write(const QByteArray& raw)
{
    const QByteArray bytes = mark_concealed(raw);
    // Happens when the whole chunk was held back as the start of a sequence.
    if (bytes.isEmpty()) return;
    vterm_input_write(m_vt, bytes.constData(), static_cast<size_t>(bytes.size()));
    vterm_screen_flush_damage(m_screen);
}

// Sizes below 1 become 1. An unchanged size returns early, so `resized` is emitted only for a real
// change.
void TermScreen::resize(int columns, int rows)
{
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    if (columns == m_columns && rows == m_rows) return;
    m_columns = columns;
    m_rows = rows;
    vterm_set_size(m_vt, rows, columns);
    vterm_screen_flush_damage(m_screen);
    damaged();
    emit resized(columns, rows);
}

int TermScreen::cursor_row() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
    return pos.row;
}

int TermScreen::cursor_column() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
    return pos.col;
}

// Rows from 0 are the screen, negative rows the scrollback, with -1 the newest line. With 100
// stored lines, -1 reads index 99 and -100 index 0; -101 gives an empty cell, as does any column
// past a trimmed line's end.
TermCell TermScreen::cell(int row, int column) const
{
    if (column < 0 || column >= m_columns || row >= m_rows) return {};
    if (row < 0) {
        const auto back = static_cast<qsizetype>(m_scrollback.size()) + row;
        if (back < 0) return {};
        const Line& line = m_scrollback[static_cast<size_t>(back)];
        return column < static_cast<int>(line.cells.size())
            ? line.cells[static_cast<size_t>(column)]
            : TermCell {};
    }
    VTermScreenCell c {};
    if (!vterm_screen_get_cell(m_screen, VTermPos { row, column }, &c)) return {};
    return from_vterm(c);
}

QString TermScreen::row_text(int row) const
{
    QString out;
    for (int col = 0; col < m_columns; ++col) {
        const TermCell c = cell(row, col);
        // The right half of a wide character adds nothing, so the character appears once.
        if (c.width == 0) continue;
        if (c.chars[0] == 0) {
            out += u' ';
            continue;
        }
        for (const char32_t ch : c.chars) {
            if (!ch) break;
            out += QString::fromUcs4(&ch, 1);
        }
    }
    // Screen rows are padded to the full width, so blanks at the end are removed; a program's own
    // trailing spaces go with them.
    while (out.endsWith(u' '))
        out.chop(1);
    return out;
}

// libvterm calls the output callback before `call` returns, so the flag is set for just the bytes
// this input produces and m_sink emits them as `typed`.
void TermScreen::emit_keys(const std::function<void()>& call)
{
    m_from_keys = true;
    call();
    m_from_keys = false;
}

void TermScreen::key(int vterm_key, int modifiers)
{
    emit_keys([&] {
        vterm_keyboard_key(
            m_vt, static_cast<VTermKey>(vterm_key), static_cast<VTermModifier>(modifiers));
    });
}

void TermScreen::unichar(char32_t c, int modifiers)
{
    // Control with a letter or one of @ [ \ ] ^ _ ? types its control character, as terminals
    // always have: libvterm would send Ctrl-I, Ctrl-J, Ctrl-M and Ctrl-[ (and a control
    // character given with Control held) as "CSI u" sequences, which shells and most programs
    // do not read, so Ctrl-M would not run the line and Ctrl-[ would not leave vim's insert mode.
    if (modifiers & VTERM_MOD_CTRL) {
        std::optional<char32_t> control;
        if (c < 0x20)
            control = c;
        else if ((c >= U'a' && c <= U'z') || (c >= U'@' && c <= U'_'))
            control = c & 0x1f;
        else if (c == U'?')
            control = 0x7f;
        if (control) {
            c = *control;
            // Control is already in the character, so it is cleared to keep libvterm from encoding
            // it again. Shift goes too; Alt stays.
            modifiers &= VTERM_MOD_ALT;
        }
    }
    emit_keys([&] { vterm_keyboard_unichar(m_vt, c, static_cast<VTermModifier>(modifiers)); });
}

void TermScreen::paste(const QString& text)
{
    emit_keys([&] {
        // libvterm sends the paste brackets only when the program asked for bracketed paste.
        vterm_keyboard_start_paste(m_vt);
        // As UCS-4 a character outside the basic plane is one unit, not two surrogates.
        const QList<uint> units = text.toUcs4();
        for (qsizetype i = 0; i < units.size(); ++i) {
            const char32_t c = char32_t(units.at(i));
            // Every kind of line break is one Return: a CR LF pair copied from a Windows file
            // or a web page would otherwise press it twice.
            if (c == U'\r' || c == U'\n') {
                if (c == U'\r' && i + 1 < units.size() && units.at(i + 1) == U'\n') ++i;
                vterm_keyboard_unichar(m_vt, U'\r', VTERM_MOD_NONE);
                continue;
            }
            // Other control characters are dropped, as other terminals do: an escape in the
            // pasted text could end the bracketed paste early and have the rest run as typed
            // commands, and control keys would act on the program instead of being text.
            if ((c < 0x20 && c != U'\t') || (c >= 0x7f && c < 0xa0)) continue;
            vterm_keyboard_unichar(m_vt, c, VTERM_MOD_NONE);
        }
        vterm_keyboard_end_paste(m_vt);
    });
}

// libvterm remembers this position and uses it for button reports, so a move must come before
// mouse_button for the click to land in the right cell.
void TermScreen::mouse_move(int row, int column, int modifiers)
{
    emit_keys([&] { vterm_mouse_move(m_vt, row, column, static_cast<VTermModifier>(modifiers)); });
}

void TermScreen::mouse_button(int button, bool pressed, int modifiers)
{
    emit_keys(
        [&] { vterm_mouse_button(m_vt, button, pressed, static_cast<VTermModifier>(modifiers)); });
}

void TermScreen::damaged()
{
    // A running timer is not restarted; under a steady stream that would push `changed` back for
    // as long as output kept coming.
    if (!m_frame.isActive()) m_frame.start();
}

} // namespace zrv::terminal
