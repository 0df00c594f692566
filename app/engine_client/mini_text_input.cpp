/*
 * Feeds keyboard and input-method events to the input focused inside the engine, through an
 * invisible one-pixel widget. open() comes first: it takes over the engine's value, places the
 * widget at the input's corner and asks for focus. After that, edits are worked out on the
 * committed text in UTF-16 offsets and pass through apply_local, which adds any running
 * composition and hands the whole value to the mirror. The mirror answers with the keys and texts
 * to send to the controller. A confirm skips that path and goes to the controller directly.
 */
#include "app/engine_client/mini_text_input.h"

#include "app/engine_client/mini_program_controller.h"
#include "engine/base/numeric.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

namespace zrv::client {

// The empty case matters because the parser only fills in a default when confirmType is absent; an
// empty text arrives as it is. On a single-line input "return" has no meaning of its own and ends
// up as Done.
KeyboardAction keyboard_action(const MiniInputFocus& f)
{
    const QString& c = f.confirm_type;
    if (f.multiline && (c.isEmpty() || c == QLatin1String("return")))
        return KeyboardAction::NewLine;
    if (c == QLatin1String("send")) return KeyboardAction::Send;
    if (c == QLatin1String("search")) return KeyboardAction::Search;
    if (c == QLatin1String("next")) return KeyboardAction::Next;
    if (c == QLatin1String("go")) return KeyboardAction::Go;
    return KeyboardAction::Done;
}

Qt::InputMethodHints input_hints(const MiniInputFocus& f)
{
    const QString& type = f.input_type;
    // No autocorrection in any engine input.
    Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase;
    // Multi-line wins over the type: a multi-line "number" input gets no digits-only hint, though
    // predictive text is still turned off for it below.
    if (f.multiline)
        hints |= Qt::ImhMultiLine;
    else if (type == QLatin1String("number"))
        hints |= Qt::ImhDigitsOnly;
    else if (type == QLatin1String("digit"))
        hints |= Qt::ImhFormattedNumbersOnly;
    else if (type == QLatin1String("idcard"))
        hints |= Qt::ImhPreferLatin | Qt::ImhSensitiveData;
    // Kept out of the chain above so that a password flag also hides the text of a numeric or
    // multi-line input.
    if (f.password || type == QLatin1String("safe-password"))
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
    const bool no_suggestions = f.password || type == QLatin1String("safe-password")
        || type == QLatin1String("idcard") || type == QLatin1String("number")
        || type == QLatin1String("digit");
    if (no_suggestions) hints |= Qt::ImhNoPredictiveText;
    return hints;
}

MiniTextInput::MiniTextInput(MiniProgramController& controller, QWidget* view)
    : QWidget(view)
    , m_controller(&controller)
{
    // A one-pixel focus target over the engine's input: it draws nothing and lets the
    // pointer through to the view underneath.
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    resize(1, 1);
}

// A zero or negative scale is replaced by 1. A detached proxy need not move now, since open()
// places it anyway.
void MiniTextInput::set_scale(double scale)
{
    m_scale = scale > 0 ? scale : 1;
    if (attached()) place();
}

void MiniTextInput::open(const MiniInputFocus& focus)
{
    const int length = code_point_count(focus.value);
    // The engine counts the cursor in code points, and a negative or too large one means the end
    // of the text. For a, one emoji, b and cursor 2, the UTF-16 offset on the next line is 3.
    const int cursor = focus.cursor < 0 || focus.cursor > length ? length : focus.cursor;
    const int offset = utf16_offset(focus.value, cursor);
    const EditingValue value { focus.value, offset, offset };

    // The same id means the engine refreshed the input that is already open, so it is not closed
    // and keeps its focus, action and hints. Those last two are taken only when the id changes.
    if (m_input_id != focus.id) {
        close();
        m_input_id = focus.id;
        m_action = keyboard_action(focus);
        setInputMethodHints(input_hints(focus));
    }
    // The state is complete before the widget is placed, shown and focused: place() reads m_focus,
    // and gaining focus can make the input method query this widget at once.
    m_focus = focus;
    m_committed = value;
    m_preedit.clear();
    // The value came from the engine, so it becomes the mirror's starting point and no command is
    // sent for it.
    m_mirror.reset(value, cursor, cursor);
    place();
    show();
    setFocus(Qt::OtherFocusReason);
    // When the widget already had focus, setFocus() changes nothing, so the input method has to be
    // told to read the new value.
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

// Does nothing when no input is open, so it may be called repeatedly. The id is dropped before the
// input method is reset, because a reset can call back into this widget.
void MiniTextInput::close()
{
    if (!m_input_id) return;
    m_input_id.reset();
    m_preedit.clear();
    if (hasFocus()) {
        QGuiApplication::inputMethod()->reset();
        clearFocus();
    }
}

// Converts the input's corner from logical to widget pixels: x 20 at scale 1.5 gives 30. The
// cursor rectangle given to the input method starts at 0, 0 and depends on this position.
void MiniTextInput::place()
{
    move(saturate_round<int>(m_focus.rect.x() * m_scale),
        saturate_round<int>(m_focus.rect.y() * m_scale));
}

// Takes the whole new value, not a difference; the mirror works out the commands, and they are
// sent in the order it lists them.
void MiniTextInput::update_editing_value(const EditingValue& value)
{
    if (!m_controller) return;
    for (const EditCommand& c : m_mirror.update(value)) {
        if (c.kind == EditCommand::Kind::Key)
            m_controller->send_key(c.value);
        else
            m_controller->send_text(c.value);
    }
}

void MiniTextInput::perform_action(KeyboardAction action)
{
    // A new line arrives as part of the value; every other action fires the engine's confirm.
    if (action != KeyboardAction::NewLine && m_controller)
        m_controller->send_key(QStringLiteral("confirm"));
}

// Returns the selection in ascending order, so its direction is lost; code that needs the anchor
// or the moving end reads base and extent. A negative offset means no known caret and gives the
// end of the text twice.
std::pair<int, int> MiniTextInput::selection() const
{
    const int length = static_cast<int>(m_committed.text.size());
    if (m_committed.base < 0 || m_committed.extent < 0) return { length, length };
    return { std::min(m_committed.base, m_committed.extent),
        std::max(m_committed.base, m_committed.extent) };
}

// The composition is added to a copy and never to m_committed, so the next event can replace it
// whole. Committed "ab" with the caret at 1 and preedit "ni" is shown as "anib" with the caret at
// 3, while m_committed stays "ab".
void MiniTextInput::apply_local(EditingValue committed)
{
    m_committed = std::move(committed);
    EditingValue shown = m_committed;
    if (!m_preedit.isEmpty()) {
        const int at = std::clamp(shown.extent, 0, static_cast<int>(shown.text.size()));
        shown.text.insert(at, m_preedit);
        shown.base = shown.extent = at + static_cast<int>(m_preedit.size());
    }
    update_editing_value(shown);
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

// An empty text deletes the selection, and an empty selection makes this a plain insert. In
// "hello", replacing 1 to 3 with "X" gives "hXlo" and caret 2.
void MiniTextInput::replace_selection(const QString& text)
{
    const auto [lo, hi] = selection();
    QString next = m_committed.text;
    next.replace(lo, hi - lo, text);
    const int caret = lo + static_cast<int>(text.size());
    apply_local({ next, caret, caret });
}

// Returns true when the key is used up, even if nothing changed, as with Backspace at the start;
// keyPressEvent then stops there.
bool MiniTextInput::handle_editing_key(QKeyEvent* e)
{
    const auto [lo, hi] = selection();
    // This refers into m_committed, which apply_local overwrites, so each edit below builds its
    // new text from a copy first.
    const QString& text = m_committed.text;
    const int key = e->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (lo != hi) {
            replace_selection({});
            return true;
        }
        // Whole code points: an astral character goes at once, never half of it.
        const int index = code_point_index(text, lo);
        if (key == Qt::Key_Backspace) {
            if (index == 0) return true;
            // For a followed by one emoji and the caret at 3, index is 2 and start is 1, so both
            // halves of the surrogate pair are removed.
            const int start = utf16_offset(text, index - 1);
            apply_local({ QString(text).remove(start, lo - start), start, start });
        } else {
            if (index == code_point_count(text)) return true;
            const int end = utf16_offset(text, index + 1);
            apply_local({ QString(text).remove(lo, end - lo), lo, lo });
        }
        return true;
    }
    // Without Ctrl or Meta the key goes back to keyPressEvent for caret movement or typing. This
    // check is also why is() may compare the bare letter.
    if (!(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return false;

    auto is = [e, key](Qt::Key letter, QKeySequence::StandardKey standard) {
        return key == letter || e->matches(standard);
    };
    if (is(Qt::Key_A, QKeySequence::SelectAll)) {
        apply_local({ text, 0, static_cast<int>(text.size()) });
    } else if (is(Qt::Key_C, QKeySequence::Copy) || is(Qt::Key_X, QKeySequence::Cut)) {
        // With nothing selected the key is still used up, and the clipboard keeps its content.
        if (lo == hi) return true;
        QGuiApplication::clipboard()->setText(text.mid(lo, hi - lo));
        // Copy and cut share this branch; only cut goes on to delete, after the text has reached
        // the clipboard.
        if (key == Qt::Key_X || e->matches(QKeySequence::Cut)) replace_selection({});
    } else if (is(Qt::Key_V, QKeySequence::Paste)) {
        const QString pasted = QGuiApplication::clipboard()->text();
        if (!pasted.isEmpty() && attached()) replace_selection(pasted);
    } else {
        return false;
    }
    return true;
}

void MiniTextInput::keyPressEvent(QKeyEvent* e)
{
    // While a composition runs, keys belong to the input method.
    if (!attached() || !m_preedit.isEmpty()) {
        e->ignore();
        return;
    }
    if (handle_editing_key(e)) {
        e->accept();
        return;
    }
    const QString& text = m_committed.text;
    const auto [lo, hi] = selection();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Caret keys behave as in any text field: the selection moves here and the mirror sends
    // the engine the keys that match.
    auto move_to = [&](int to) {
        // With Shift the anchor stays and only the extent moves: from a caret at 3 in "abcd", two
        // Shift+Left presses give base 3 and extent 1.
        const int anchor = m_committed.base < 0 ? static_cast<int>(text.size()) : m_committed.base;
        apply_local({ text, shift ? anchor : to, to });
    };
    // The moving end, not the upper edge of the selection; otherwise Shift+Left could not continue
    // a selection made towards the left.
    const int caret = m_committed.extent < 0 ? static_cast<int>(text.size()) : m_committed.extent;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A new line is an ordinary edit that reaches the engine through the mirror, while any
        // other action sends a confirm and leaves the text alone.
        if (m_action == KeyboardAction::NewLine)
            replace_selection(QStringLiteral("\n"));
        else
            perform_action(m_action);
        e->accept();
        return;
    case Qt::Key_Left:
        // Without Shift a selection collapses to its near edge instead of stepping: with 1 to 3
        // selected, Left goes to 1 and Right to 3.
        if (!shift && lo != hi)
            move_to(lo);
        else
            move_to(utf16_offset(text, std::max(0, code_point_index(text, caret) - 1)));
        e->accept();
        return;
    case Qt::Key_Right:
        if (!shift && lo != hi)
            move_to(hi);
        else
            move_to(utf16_offset(text, code_point_index(text, caret) + 1));
        e->accept();
        return;
    case Qt::Key_Home:
        // Home and End go to the limits of the whole text, in a multi-line input too, not of the
        // current line.
        move_to(0);
        e->accept();
        return;
    case Qt::Key_End:
        move_to(static_cast<int>(text.size()));
        e->accept();
        return;
    default:
        break;
    }
    // Plain typing: without an input method (a bare X server) the key's text is the input.
    const QString typed = e->text();
    // Tab and Escape can carry control characters as text, which isPrint() refuses. A surrogate is
    // let through separately because half of a pair is not printable on its own.
    if (!ctrl && !typed.isEmpty() && (typed[0].isPrint() || typed[0].isSurrogate())) {
        replace_selection(typed);
        e->accept();
        return;
    }
    e->ignore();
}

void MiniTextInput::inputMethodEvent(QInputMethodEvent* e)
{
    if (!attached()) {
        e->ignore();
        return;
    }
    // These become the new caret below, so a commit and a composition can share the final
    // apply_local call.
    auto [lo, hi] = selection();
    QString text = m_committed.text;
    const int length = static_cast<int>(text.size());
    const QString commit = e->commitString();
    if (!commit.isEmpty() || e->replacementLength() > 0) {
        int start = lo, end = hi;
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            // The replacement range counts from the start of the selection and is clamped to the
            // text. With "helo", the caret at 4, start -2, length 2 and commit "llo", the range is
            // 2 to 4 and the result is "hello" with caret 5.
            start = std::clamp(lo + e->replacementStart(), 0, length);
            end = std::clamp(start + e->replacementLength(), start, length);
        }
        text.replace(start, end - start, commit);
        lo = hi = start + static_cast<int>(commit.size());
    } else if (!e->preeditString().isEmpty() && lo != hi) {
        // A composition replaces the selection it starts on.
        text.remove(lo, hi - lo);
        hi = lo;
    }
    // Set before apply_local, which reads it to build the shown value. An empty preedit ends the
    // composition.
    m_preedit = e->preeditString();
    apply_local({ text, lo, lo });
    e->accept();
}

// Answers from the committed text without the running composition, which the input method tracks
// itself. Cursor and anchor keep the direction of the selection, falling back to its edges when an
// offset is negative.
QVariant MiniTextInput::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const auto [lo, hi] = selection();
    switch (query) {
    case Qt::ImEnabled:
        return attached();
    case Qt::ImCursorRectangle:
        // The whole engine input, in this proxy's coordinates (it sits at the input's corner).
        return QRectF(0, 0, std::max(1.0, m_focus.rect.width() * m_scale),
            std::max(1.0, m_focus.rect.height() * m_scale))
            .toAlignedRect();
    case Qt::ImSurroundingText:
        return m_committed.text;
    case Qt::ImCursorPosition:
        return m_committed.extent < 0 ? hi : m_committed.extent;
    case Qt::ImAnchorPosition:
        return m_committed.base < 0 ? lo : m_committed.base;
    case Qt::ImCurrentSelection:
        return m_committed.text.mid(lo, hi - lo);
    case Qt::ImMaximumTextLength:
        return m_focus.maxlength;
    case Qt::ImHints:
        return static_cast<int>(inputMethodHints());
    case Qt::ImEnterKeyType:
        switch (m_action) {
        case KeyboardAction::NewLine:
            return Qt::EnterKeyReturn;
        case KeyboardAction::Send:
            return Qt::EnterKeySend;
        case KeyboardAction::Search:
            return Qt::EnterKeySearch;
        case KeyboardAction::Next:
            return Qt::EnterKeyNext;
        case KeyboardAction::Go:
            return Qt::EnterKeyGo;
        case KeyboardAction::Done:
            return Qt::EnterKeyDone;
        }
        return Qt::EnterKeyDefault;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

} // namespace zrv::client
