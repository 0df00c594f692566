/*
 * Offers completions while the user types in a code editor and inserts the chosen one. The event
 * filter marks changes that come from typing; such a change starts a short delay, after which
 * ask() collects the text before the caret, requests suggestions and fills the list. Changes that
 * are neither typed nor made by an insertion close it. The list never takes the keyboard focus:
 * its keys arrive through handle_key(), and a mouse press reports a row by signal. Both ways end
 * in accept(), which replaces the typed prefix and sets the selection that the snippet asks for,
 * partly in a deferred step.
 */
#include "app/ui/workbench/autocomplete.h"

#include "app/core/app/prefs.h"
#include "app/core/editor/wx_schema.h"
#include "app/core/project/workspace.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/code_editor.h"

#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

namespace zrv::ui::workbench {

namespace {

// The mark is UTF-8 text and the colour is plain RGB without an alpha byte; paintEvent() reads it
// with a call that ignores alpha and makes it opaque.
struct KindBadge {
    const char* mark;
    QRgb color;
};

// Indexed by SugKind.
constexpr KindBadge kBadges[] = {
    { "<>", 0xD2601A }, // tag
    { "a", 0x2F7DEB }, // attr
    { "e", 0xD08A0E }, // event
    { "v", 0x0E8F8F }, // value
    { "\xC6\x92", 0xD08A0E }, // method
    { "d", 0x2F7DEB }, // field
    { "k", 0x5B6B7F }, // keyword
    { "{}", 0x5B6B7F }, // snippet
    { "x", 0x2F7DEB }, // variable
    { "p", 0x0E8F8F }, // prop
    { ".", 0xD2601A }, // cls
    { "M", 0x1F9D55 }, // module
};

// Returns the blanks as they are, tabs and spaces mixed, so that the later lines of a snippet can
// repeat the indentation of the line it is inserted in.
QString leading_blanks(const QString& line)
{
    qsizetype k = 0;
    while (k < line.size() && (line.at(k) == u' ' || line.at(k) == u'\t'))
        ++k;
    return line.left(k);
}

// Where an offset into inserted text lands, the text starting at (line, column).
TextPos position_in(const QString& text, int offset, int line, int column)
{
    // Before the first line feed the column counts on from the start; after one it counts from
    // that feed. For "ab\ncd" placed at (10, 6), offset 1 is (10, 7) and offset 4 is (11, 1), as 4
    // - 2 - 1 = 1.
    const QStringView head = QStringView(text).left(offset);
    const qsizetype last = head.lastIndexOf(u'\n');
    if (last < 0) return { line, column + offset };
    return { line + int(head.count(u'\n')), int(offset - last - 1) };
}

} // namespace

// ---------------------------------------------------------------------------------------
// The list

SuggestView::SuggestView(QWidget* window, QWidget* theme)
    : QWidget(window)
    , m_theme(theme)
{
    // The list is a child of the editor's window and takes neither activation nor focus, so typing
    // goes on in the editor while it is shown. Mouse tracking reports moves without a pressed
    // button, which the hover colour needs.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    hide();
}

void SuggestView::set_rows(const QString& prefix, std::vector<PromptRow> rows)
{
    m_prefix = prefix;
    m_rows = std::move(rows);
    // Selection, hover and scroll position refer to the old rows and would point at the wrong
    // entries, or past the end of a shorter list.
    m_selected = 0;
    m_hovered = -1;
    m_offset = 0;
    // The height must match the new rows before the selection moves, because follow() and
    // wheelEvent() work out their scroll limits from it.
    resize(preferred_size());
    update();
}

QSize SuggestView::preferred_size() const
{
    const int shown = std::min(int(m_rows.size()), kVisibleRows);
    return { kWidth, kRowHeight * shown + 2 * kInset };
}

void SuggestView::select(int index)
{
    // With no rows the upper bound of the clamp would be -1, below the lower one.
    if (m_rows.empty()) return;
    m_selected = std::clamp(index, 0, int(m_rows.size()) - 1);
    follow();
    update();
}

void SuggestView::move_selection(int step)
{
    if (m_rows.empty()) return;
    const int n = int(m_rows.size());
    // Wraps at both ends. The remainder of a negative number is negative in C++, so the count is
    // added once more: from row 0 of 5, a step of -1 gives (-1 + 5) % 5 = 4.
    select(((m_selected + step) % n + n) % n);
}

// Scrolls by the least amount that brings the selected row fully into view. Positions are measured
// in the whole content, insets included, so the first row leads to offset 0 and the last one to
// the largest offset.
void SuggestView::follow()
{
    const int top = kInset + m_selected * kRowHeight;
    const int visible = height();
    if (top - kInset < m_offset)
        m_offset = top - kInset;
    else if (top + kRowHeight + kInset > m_offset + visible)
        m_offset = top + kRowHeight + kInset - visible;
    const int most = std::max(0, int(m_rows.size()) * kRowHeight + 2 * kInset - visible);
    m_offset = std::clamp(m_offset, 0, most);
}

int SuggestView::row_at(QPoint pos) const
{
    const int y = pos.y() + m_offset - kInset;
    // Tested before the division, which rounds towards zero and would turn a point in the top
    // inset into row 0.
    if (y < 0) return -1;
    const int index = y / kRowHeight;
    return index < int(m_rows.size()) ? index : -1;
}

void SuggestView::paintEvent(QPaintEvent*)
{
    // Colours and font come from the editor's theme; if that widget is gone, the list falls back
    // to its own.
    QWidget* const themed = m_theme ? m_theme.data() : this;
    const IdeColors& c = IdeTheme::ide(themed);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the one-pixel border on the pixel grid, so it stays sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    for (const BoxShadow& s : pop_shadow(c)) {
        p.setBrush(s.color);
        p.drawRoundedRect(box.translated(s.offset).adjusted(1, 1, -1, -1), 8, 8);
    }
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.raised);
    p.drawRoundedRect(box, 8, 8);
    // Rows scrolled partly out of view would otherwise paint over the rounded corners and the
    // border.
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    p.setClipPath(clip);

    const MonoStyle mono = mono_style(themed, 12.5);
    QFont bold_mono = mono.font;
    bold_mono.setBold(true);
    // Sizes are logical pixels; fonts take points at 96 dots per inch.
    QFont detail_font = font();
    detail_font.setPointSizeF(11.5 * 72.0 / 96.0);
    QFont badge_font = font();
    badge_font.setBold(true);
    badge_font.setPointSizeF(10 * 72.0 / 96.0);

    // Only the rows in view are laid out.
    const int first = std::max(0, (m_offset - kInset) / kRowHeight);
    const int last = std::min(int(m_rows.size()) - 1, (m_offset + height()) / kRowHeight);
    // A prefix that begins with a quote is matched without it, so typing "ab after a quote still
    // marks ab in the label.
    const QString typed = m_prefix.startsWith(u'"') ? m_prefix.mid(1) : m_prefix;
    for (int i = first; i <= last; ++i) {
        const editor::Suggestion& s = m_rows[size_t(i)].suggestion;
        const QRectF row(
            kInset, kInset + i * kRowHeight - m_offset, width() - 2 * kInset, kRowHeight);
        if (i == m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(with_alpha(c.accent, c.is_dark ? 0.32 : 0.13));
            p.drawRoundedRect(row, 5, 5);
        } else if (i == m_hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(with_alpha(c.text, 0.05));
            p.drawRoundedRect(row, 5, 5);
        }
        // The kind is used as an index without a check, so a new SugKind needs its badge at the
        // same position in the table.
        const KindBadge& badge = kBadges[int(s.kind)];
        const QColor kind_color = QColor::fromRgb(badge.color);
        const QRectF badge_box(row.left() + 6, row.center().y() - 8, 18, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(kind_color, 0.14));
        p.drawRoundedRect(badge_box, 3, 3);
        p.setPen(kind_color);
        p.setFont(badge_font);
        p.drawText(badge_box, Qt::AlignCenter, QString::fromUtf8(badge.mark));

        // The label, with the typed part drawn bold in the accent colour.
        const qreal label_left = badge_box.right() + 8;
        const QFontMetricsF plain(mono.font);
        const QString label = plain.elidedText(s.label, Qt::ElideRight, 210);
        // The search runs on the shortened label, so a match lost to the ellipsis is not marked.
        // An empty prefix is excluded because it would be found at position 0. A suggestion that
        // doesn't contain the typed text is drawn plain.
        const qsizetype hit = typed.isEmpty() ? -1 : label.indexOf(typed, 0, Qt::CaseInsensitive);
        qreal x = label_left;
        auto draw_part = [&](const QString& part, bool strong) {
            if (part.isEmpty()) return;
            p.setFont(strong ? bold_mono : mono.font);
            p.setPen(strong ? c.accent : c.text);
            const QFontMetricsF m(strong ? bold_mono : mono.font);
            // One spare pixel keeps rounding from cutting the last glyph, while x advances by the
            // true width so that the parts join up.
            p.drawText(QRectF(x, row.top(), m.horizontalAdvance(part) + 1, row.height()),
                Qt::AlignVCenter | Qt::AlignLeft, part);
            x += m.horizontalAdvance(part);
        };
        if (hit >= 0) {
            draw_part(label.left(hit), false);
            draw_part(label.mid(hit, typed.size()), true);
            draw_part(label.mid(hit + typed.size()), false);
        } else {
            draw_part(label, false);
        }
        if (!s.detail.isEmpty()) {
            // The detail starts 12 pixels after the label. Bold letters can make the label wider
            // than the 210 it was shortened to, so the start is capped there; a detail left with 8
            // pixels or less is dropped.
            const qreal left = std::min(x, label_left + 210) + 12;
            const QRectF detail(left, row.top(), row.right() - 6 - left, row.height());
            if (detail.width() > 8) {
                p.setFont(detail_font);
                p.setPen(i == m_selected ? with_alpha(c.text, 0.7) : c.text_muted);
                const QString text = QFontMetricsF(detail_font)
                                         .elidedText(s.detail, Qt::ElideRight, detail.width());
                p.drawText(detail, Qt::AlignVCenter | Qt::AlignRight, text);
            }
        }
    }
}

void SuggestView::mousePressEvent(QMouseEvent* e)
{
    // The choice is made on the press, not on the release. A press in the insets gives -1 and does
    // nothing.
    const int index = row_at(e->position().toPoint());
    if (index >= 0) Q_EMIT chosen(index);
}

void SuggestView::mouseMoveEvent(QMouseEvent* e)
{
    const int index = row_at(e->position().toPoint());
    // Moves within one row cause no repaint.
    if (index == m_hovered) return;
    m_hovered = index;
    update();
}

void SuggestView::leaveEvent(QEvent*)
{
    m_hovered = -1;
    update();
}

void SuggestView::wheelEvent(QWheelEvent* e)
{
    const int most = std::max(0, int(m_rows.size()) * kRowHeight + 2 * kInset - height());
    // One notch scrolls by one row, kept within the same limits as in follow(). The selection
    // stays where it is, even when it leaves the view, until a key moves it.
    m_offset = std::clamp(m_offset - e->angleDelta().y() / 120 * kRowHeight, 0, most);
    update();
}

// ---------------------------------------------------------------------------------------
// The controller

EditorAutocomplete::EditorAutocomplete(
    const QString& path, EditorControllers& controllers, SciEditor& editor, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , m_controllers(&controllers)
    , m_editor(&editor)
{
    m_delay.setSingleShot(true);
    // A coarse timer may fire 2.5 ms either side of the 50 ms.
    m_delay.setTimerType(Qt::PreciseTimer);
    // Each typed change restarts the delay, so a fast typist causes one request after the last key
    // instead of one per key.
    m_delay.setInterval(50);
    connect(&m_delay, &QTimer::timeout, this, [this] { ask(); });
    // Both objects are watched because keys and focus changes arrive at the editor, while mouse
    // presses arrive at its viewport.
    editor.installEventFilter(this);
    editor.viewport()->installEventFilter(this);
    EditorDoc& doc = controllers.of(path);
    connect(&doc, &EditorDoc::content_changed, this, [this] {
        // The insertion made by accept() changes the text too, and must neither start a new
        // request nor count as a foreign edit. A change that is neither, such as an undo, closes
        // the list because its rows refer to the old text.
        if (m_applying) return;
        if (m_typing)
            m_delay.start();
        else
            close();
    });
    connect(&doc, &EditorDoc::changed, this, [this] {
        if (!m_typing && !m_applying && is_open()) close();
    });
}

EditorAutocomplete::~EditorAutocomplete()
{
    // The list belongs to the window, not to this object, so it has to be deleted here. If the
    // window went first, the guarded pointer is null and the delete does nothing.
    delete m_view.data();
}

bool EditorAutocomplete::is_open() const
{
    return m_view && m_view->isVisible();
}

void EditorAutocomplete::close()
{
    // Stops a waiting request as well, which would otherwise bring the list back right after it
    // was closed.
    m_delay.stop();
    if (m_view) m_view->hide();
}

// Decides from the current state, not from the key that started the delay: by the time it runs,
// the caret may have moved or a selection may exist. Completion switched off, a schema not loaded
// or an input method still composing closes the list.
void EditorAutocomplete::ask()
{
    if (!m_editor || !m_controllers) return;
    const editor::WxSchema* schema = editor::WxSchema::loaded();
    if (!app::Prefs::instance().completion() || !schema || m_editor->composing()
        || m_editor->preedit()) {
        close();
        return;
    }
    EditorDoc* doc = m_controllers->existing(m_path);
    if (!doc) return;
    const TextSel sel = doc->selection();
    if (!sel.collapsed()) {
        close();
        return;
    }
    const int line = sel.caret.line;
    const QString current = doc->line(line);
    // The caret column is kept inside the line, so the cut and the look at the next character
    // below stay in range.
    const int column = std::clamp(sel.caret.column, 0, int(current.size()));
    QString before;
    for (int k = std::max(0, line - 150); k < line; ++k) {
        before += doc->line(k);
        before += u'\n';
    }
    before += current.left(column);
    project::ProjectWorkspace* workspace = m_controllers->workspace();
    const QString file_text = workspace ? workspace->text(m_path).value_or(QString()) : QString();
    // The reader holds a guarded pointer and reports no text once the workspace is gone.
    const editor::FileReader reader = [workspace = QPointer(workspace)](const QString& path) {
        return workspace ? workspace->text(path) : std::nullopt;
    };
    const std::optional<editor::Completions> answer = editor::complete(
        *schema, before, file_text, editor::plugin_snippets(m_path), m_path, reader);
    if (!answer) {
        close();
        return;
    }
    const QString indent = leading_blanks(current);
    // Is 1 when the prefix begins with a quote and another quote stands right after the caret, as
    // inside a quoted value. accept() then removes that quote after the insertion.
    const int trailing
        = answer->prefix.startsWith(u'"') && column < current.size() && current.at(column) == u'"'
        ? 1
        : 0;
    std::vector<PromptRow> rows;
    rows.reserve(size_t(answer->items.size()));
    for (const editor::Suggestion& s : answer->items)
        rows.push_back({ s, line, column - int(answer->prefix.size()), trailing, indent });
    QWidget* window = m_editor->window();
    // The editor may have moved to another window since the last time. The list is placed in
    // window coordinates, so it has to be created again as a child of the new one.
    if (m_view && m_view->parentWidget() != window) delete m_view.data();
    if (!m_view) {
        m_view = new SuggestView(window, m_editor);
        connect(m_view, &SuggestView::chosen, this, [this](int index) { accept(index); });
    }
    // The rows are set before place(), which reads the size that follows from their number.
    m_view->set_rows(answer->prefix, std::move(rows));
    place();
    m_view->show();
    m_view->raise();
}

void EditorAutocomplete::place()
{
    QWidget* window = m_view->parentWidget();
    const long pos = long(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    const int x = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos));
    const int y = int(m_editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
    const long line = long(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
    const int line_height = int(m_editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
    // Scintilla gives the caret in viewport coordinates, while the list is placed in those of the
    // window.
    const QPoint caret = m_editor->viewport()->mapTo(window, QPoint(x, y));
    const QSize size = m_view->preferred_size();
    int left = caret.x();
    int top = caret.y() + line_height + 4;
    // A list that would cross the right edge slides left by the overhang; one that would cross the
    // bottom goes above the caret's line instead. The final clamp to zero keeps its top left
    // corner visible in a small window.
    if (left + size.width() > window->width()) left -= left + size.width() - window->width();
    if (top + size.height() > window->height()) top = caret.y() - size.height() - 4;
    m_view->setGeometry(std::max(0, left), std::max(0, top), size.width(), size.height());
}

void EditorAutocomplete::accept(int index)
{
    if (!m_view || index < 0 || index >= int(m_view->rows().size()) || !m_controllers) return;
    // Taken by value because the deferred step below still uses it, when the list may already hold
    // other rows.
    const PromptRow row = m_view->rows()[size_t(index)];
    close();
    EditorDoc* doc = m_controllers->existing(m_path);
    if (!doc) return;
    const editor::Expansion expanded = editor::expand_snippet(row.suggestion.insert, row.indent);
    // The caret is read now, not taken from the row, so letters typed since the request are
    // replaced together with the prefix.
    const TextPos caret = doc->selection().caret;
    // Covers both calls, as the document can signal during either; without it the connected
    // handlers would treat the insertion as an outside edit.
    m_applying = true;
    doc->set_selection({ { row.line, row.column }, caret });
    doc->replace_selection(expanded.text);
    m_applying = false;
    auto at = [row, text = expanded.text](
                  int offset) { return position_in(text, offset, row.line, row.column); };
    // The simple case: with one line and no quote to remove, the snippet's selection can be set at
    // once.
    if (!expanded.text.contains(u'\n') && row.trailing == 0) {
        doc->set_selection({ at(expanded.start), at(expanded.end) });
        return;
    }
    // A selection on a later line, or the quote after the caret, once the insertion is done.
    const qsizetype feed = expanded.text.indexOf(u'\n');
    // Until the deferred step runs, the caret waits at the end of the first inserted line, or at
    // the end of the text if there is just one.
    const TextPos first_feed = at(int(feed < 0 ? expanded.text.size() : feed));
    doc->set_selection({ first_feed, first_feed });
    m_editor->defer([doc = QPointer(doc), row, at, expanded] {
        // The document may be closed before the step runs.
        if (!doc) return;
        if (row.trailing > 0) {
            const TextPos end = at(int(expanded.text.size()));
            // The text may have changed in the meantime, so the quote is removed only if it is
            // still right behind the insertion.
            if (doc->line(end.line).size() >= end.column + row.trailing
                && doc->line(end.line).mid(end.column, row.trailing) == QStringLiteral("\"")) {
                doc->set_selection({ end, { end.line, end.column + row.trailing } });
                doc->replace_selection(QString());
            }
        }
        // Set last, because removing the quote uses the selection. The quote lies after the
        // inserted text, so the positions for start and end still hold.
        doc->set_selection({ at(expanded.start), at(expanded.end) });
        doc->scroll_to_caret();
    });
}

// Returns true for a key the list has used, so the caller must not pass it on to the editor. With
// the list closed, each key is left to the editor.
bool EditorAutocomplete::handle_key(QKeyEvent* e)
{
    if (!is_open()) return false;
    // The keypad flag is not in the mask, so Enter on the keypad accepts as well. Combinations
    // such as Shift+Tab keep their meaning in the editor.
    const Qt::KeyboardModifiers mods = e->modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != Qt::NoModifier) return false;
    switch (e->key()) {
    case Qt::Key_Up:
        m_view->move_selection(-1);
        return true;
    case Qt::Key_Down:
        m_view->move_selection(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        accept(m_view->selected());
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}

// Watches without taking events: each one goes on to the base class and then to the editor. It
// sees a key before the editor does, so m_typing is already set when the document signals the
// change.
bool EditorAutocomplete::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        // Return and Tab carry control characters, which are not printable, so a line break closes
        // the list instead of asking again. Ctrl or Meta with a letter, such as a paste, doesn't
        // count as typing either.
        const bool printable = !key->text().isEmpty() && key->text().at(0).isPrint();
        if (!command && (printable || key->key() == Qt::Key_Backspace)) {
            // The change this key makes is a typed one; the flag lasts until the key is done.
            m_typing = true;
            // A queued call runs after the current event has been handled, so the flag covers the
            // edit made by this key but not a later change.
            QMetaObject::invokeMethod(
                this, [this] { m_typing = false; }, Qt::QueuedConnection);
        }
        break;
    }
    case QEvent::InputMethod:
        // An input method also sends events while text is still being composed; just those that
        // commit text count as typing.
        if (!static_cast<QInputMethodEvent*>(e)->commitString().isEmpty()) {
            m_typing = true;
            QMetaObject::invokeMethod(
                this, [this] { m_typing = false; }, Qt::QueuedConnection);
        }
        break;
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
        // A click on the list itself doesn't come here: the list is not watched and takes no
        // focus, so it stays open long enough to report the row.
        if (watched == m_editor || (m_editor && watched == m_editor->viewport())) close();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}

} // namespace zrv::ui::workbench
