#include "app/ui/workbench/code_editor.h"

#include "app/core/app/prefs.h"
#include "app/core/editor/wx_schema.h"
#include "app/core/ext/extensions.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/autocomplete.h"
#include "app/ui/workbench/editor_commands.h"
#include "app/ui/workbench/editor_menu.h"
#include "app/ui/workbench/find_bar.h"

#include "engine/base/numeric.h"

#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercsharp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexercustom.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexermakefile.h>
#include <Qsci/qscilexermarkdown.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexerruby.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qscilexeryaml.h>

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace zrv::ui::workbench {

// ---------------------------------------------------------------------------------------
// SciEditor

SciEditor::SciEditor(QWidget* parent)
    : QsciScintilla(parent)
{
}

void SciEditor::defer(std::function<void()> work)
{
    m_deferred.push_back(std::move(work));
    if (m_deferred.size() == 1) {
        // Changes made outside a key event (paste from a menu, a test) finish on the next
        // turn of the event loop; a key event finishes them itself, sooner.
        QTimer::singleShot(0, this, [this] { run_deferred(); });
    }
}

void SciEditor::run_deferred()
{
    while (!m_deferred.empty()) {
        std::vector<std::function<void()>> work;
        work.swap(m_deferred);
        for (auto& w : work)
            w();
    }
}

bool SciEditor::event(QEvent* e)
{
    // Our bindings win over the window's shortcuts while the editor has the focus.
    if (e->type() == QEvent::ShortcutOverride && m_keys) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (is_editor_binding(key)) {
            e->accept();
            return true;
        }
    }
    return QsciScintilla::event(e);
}

void SciEditor::keyPressEvent(QKeyEvent* e)
{
    if (m_keys && m_keys(e)) {
        e->accept();
        return;
    }
    QsciScintilla::keyPressEvent(e);
    run_deferred();
}

void SciEditor::inputMethodEvent(QInputMethodEvent* e)
{
    // Scintilla writes the preedit text into the document; it must not reach the workspace.
    m_composing = true;
    m_ime_inserts.clear();
    auto connection = connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
        [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
            if (type & QsciScintillaBase::SC_MOD_INSERTTEXT)
                m_ime_inserts.emplace_back(position, length);
        });
    QsciScintilla::inputMethodEvent(e);
    disconnect(connection);
    m_composing = false;
    // Scintilla writes the preedit text last, a character at a time: it ends where the
    // last insertion ends.
    const int preedit = int(e->preeditString().toUtf8().size());
    if (preedit > 0 && !m_ime_inserts.empty()) {
        const int end = m_ime_inserts.back().first + m_ime_inserts.back().second;
        m_preedit = std::pair { end - preedit, preedit };
    } else {
        m_preedit.reset();
    }
    Q_EMIT ime_changed();
}

void SciEditor::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_menu) {
        m_menu(e->globalPos());
        e->accept();
        return;
    }
    QsciScintilla::contextMenuEvent(e);
}

// ---------------------------------------------------------------------------------------
// EditorDoc

namespace {

QByteArray range_bytes(const QsciScintilla& sci, int start, int end)
{
    if (end <= start) return {};
    QByteArray out(end - start + 1, '\0');
    sci.SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, long(start), long(end), out.data());
    out.chop(1);
    return out;
}

int line_start(const QsciScintilla& sci, int line)
{
    return int(sci.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
}

int line_end(const QsciScintilla& sci, int line)
{
    return int(sci.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
}

// The UTF-8 size of a text, or nothing when it holds an unpaired surrogate, which has no UTF-8
// form of its own.
std::optional<qsizetype> utf8_size(QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype count = text.size();
    qsizetype bytes = count;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) continue;
        if (unit < 0x800 || !QChar::isSurrogate(unit)) {
            bytes += unit < 0x800 ? 1 : 2;
            continue;
        }
        if (!QChar::isHighSurrogate(unit) || i + 1 >= count || !QChar::isLowSurrogate(units[i + 1]))
            return std::nullopt;
        // The pair's two units take four bytes.
        bytes += 2;
        ++i;
    }
    return bytes;
}

// Only text changes are reported: styling and folding a long file change every line's style
// and fold level, and a signal for each costs several times the lexing itself. QScintilla's
// folding asks for the fold changes again (to open a collapsed region whose header goes), so
// this follows every setFolding and setLexer; Scintilla's automatic folding does that part.
void report_text_changes_only(QsciScintilla& sci)
{
    sci.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
        long(QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT
            | QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE));
}

// Fills an empty editor with a text, leaving no undo history. A large file's load is mostly the
// first touch of fresh memory, so the load makes as few fresh buffers as it can: nothing is
// recorded for undo (one more copy of the whole file), no modification is reported (QScintilla
// copies the inserted text for its signal, and the editor is still empty to everyone), and
// the text goes over in UTF-8 pieces through one small buffer into a document sized once,
// rather than as a whole UTF-8 copy. The length goes with the bytes, so a NUL character does
// not end the text early. `bytes`: the text's UTF-8 size, none when it has unpaired surrogates.
void load_text(QsciScintilla& sci, const QString& text, std::optional<qsizetype> bytes)
{
    const long mask = sci.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    sci.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0L);
    sci.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0L);
    constexpr qsizetype kPiece = 32 * 1024;
    if (bytes && text.size() > kPiece) {
        // One byte to spare: Scintilla grows a buffer whose gap an insertion would fill.
        sci.SendScintilla(QsciScintillaBase::SCI_ALLOCATE, long(*bytes + 1));
        QStringEncoder encoder(QStringConverter::Utf8);
        // A unit more: a piece may start by completing the pair the one before it began.
        std::vector<char> piece(size_t(encoder.requiredSpace(kPiece + 1)));
        for (qsizetype at = 0; at < text.size(); at += kPiece) {
            const char* end
                = encoder.appendToBuffer(piece.data(), QStringView(text).mid(at, kPiece));
            sci.SendScintilla(
                QsciScintillaBase::SCI_APPENDTEXT, long(end - piece.data()), piece.data());
        }
    } else {
        const QByteArray whole = text.toUtf8();
        sci.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, long(whole.size()), whole.constData());
    }
    sci.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1L);
    sci.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, mask);
    sci.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

}

EditorDoc::EditorDoc(const QString& text, int tab_size, const QString& language, QObject* parent)
    : QObject(parent)
    , m_editor(new SciEditor)
{
    m_editor->setUtf8(true);
    m_editor->setEolMode(QsciScintilla::EolUnix);
    // Enter writes the line end the file already uses: a file from Windows keeps CR LF
    // throughout instead of gaining a mix of the two.
    const qsizetype feed = text.indexOf(u'\n');
    if (feed > 0 && text.at(feed - 1) == u'\r') m_editor->setEolMode(QsciScintilla::EolWindows);
    m_editor->setIndentationsUseTabs(false);
    m_editor->setIndentationWidth(tab_size);
    m_editor->setTabWidth(tab_size);
    // Enter keeps the caret line's indentation.
    m_editor->setAutoIndent(true);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETMULTIPLESELECTION, 0L);
    install_editor_keys(*m_editor);
    report_text_changes_only(*m_editor);
    // Scintilla restyles the whole text when a lexer comes after it; the view only recolours.
    if (!language.isEmpty()) {
        if (within_highlight_limits(QStringView(text))) {
            if (QsciLexer* lexer = make_lexer(language, m_editor)) m_editor->setLexer(lexer);
        }
    }
    const std::optional<qsizetype> bytes = utf8_size(text);
    load_text(*m_editor, text, bytes);
    m_editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    // Unpaired surrogates do not reach the document as they are: then the document, not the
    // text given, is what the copy starts from.
    m_text = bytes ? text : m_editor->text();
    // Connected first, so the copy is current for every other listener.
    connect(m_editor, &QsciScintillaBase::SCN_MODIFIED, this,
        [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
            track(position, type, length);
            if (!(type
                    & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
                || m_editor->composing())
                return;
            Q_EMIT content_changed();
            Q_EMIT changed();
        });
    connect(m_editor, &SciEditor::ime_changed, this, [this] {
        Q_EMIT content_changed();
        Q_EMIT changed();
    });
    connect(m_editor, &QsciScintilla::cursorPositionChanged, this, [this] { Q_EMIT changed(); });
    connect(m_editor, &QsciScintilla::selectionChanged, this, [this] { Q_EMIT changed(); });
}

EditorDoc::~EditorDoc()
{
    delete m_editor;
}

QString EditorDoc::text() const
{
    return m_text;
}

qsizetype EditorDoc::utf16_offset(int position, long bytes_before_change)
{
    // Every character beyond ASCII takes more UTF-8 bytes than UTF-16 units: equal sizes mean
    // bytes and units are one to one.
    if (m_text.size() == bytes_before_change) return position;
    if (!m_utf16_index) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX,
            long(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16));
        m_utf16_index = true;
    }
    // The line's start lies before the change, where the document and the copy agree.
    const int line
        = int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(position)));
    const qsizetype start = m_editor->SendScintilla(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE,
        long(line), long(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16));
    return start
        + QString::fromUtf8(range_bytes(*m_editor, line_start(*m_editor, line), position)).size();
}

void EditorDoc::track(int position, int type, int length)
{
    const long bytes = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (type & QsciScintillaBase::SC_MOD_BEFOREDELETE) {
        const qsizetype at = utf16_offset(position, bytes);
        const qsizetype units
            = QString::fromUtf8(range_bytes(*m_editor, position, position + length)).size();
        m_deleting = std::pair { at, units };
    } else if (type & QsciScintillaBase::SC_MOD_DELETETEXT) {
        if (m_deleting && m_deleting->first + m_deleting->second <= m_text.size()) {
            m_text.remove(m_deleting->first, m_deleting->second);
        } else {
            m_text = m_editor->text();
        }
        m_deleting.reset();
    } else if (type & QsciScintillaBase::SC_MOD_INSERTTEXT) {
        const qsizetype at = utf16_offset(position, bytes - length);
        const QString inserted
            = QString::fromUtf8(range_bytes(*m_editor, position, position + length));
        if (at <= m_text.size())
            m_text.insert(at, inserted);
        else
            m_text = m_editor->text();
    }
}

int EditorDoc::line_count() const
{
    return int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
}

QString EditorDoc::line(int index) const
{
    if (index < 0 || index >= line_count()) return {};
    return QString::fromUtf8(
        range_bytes(*m_editor, line_start(*m_editor, index), line_end(*m_editor, index)));
}

QStringList EditorDoc::lines() const
{
    return text().split(u'\n');
}

int EditorDoc::position(TextPos pos) const
{
    const int count = line_count();
    const int line = std::clamp(pos.line, 0, count - 1);
    const int start = line_start(*m_editor, line);
    if (pos.column <= 0) return start;
    const QString text = this->line(line);
    return start + int(text.left(pos.column).toUtf8().size());
}

TextPos EditorDoc::text_pos(int position) const
{
    const int line
        = int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position));
    const int start = line_start(*m_editor, line);
    return { line, int(QString::fromUtf8(range_bytes(*m_editor, start, position)).size()) };
}

TextSel EditorDoc::selection() const
{
    const int anchor = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
    const int caret = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    return { text_pos(anchor), text_pos(caret) };
}

void EditorDoc::set_selection(TextSel sel)
{
    m_editor->SendScintilla(
        QsciScintillaBase::SCI_SETSEL, position(sel.anchor), long(position(sel.caret)));
}

QString EditorDoc::selected_text() const
{
    const TextSel sel = selection();
    return QString::fromUtf8(range_bytes(*m_editor, position(sel.start()), position(sel.end())));
}

void EditorDoc::replace_selection(const QString& text)
{
    if (m_editor->eolMode() != QsciScintilla::EolWindows || !text.contains(u'\n')) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, text.toUtf8().constData());
        return;
    }
    QString windows;
    windows.reserve(text.size() + text.count(u'\n'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) windows += u'\r';
        windows += text[i];
    }
    m_editor->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, windows.toUtf8().constData());
}

void EditorDoc::select_lines(int from, int to)
{
    const int last = line_count() - 1;
    from = std::clamp(from, 0, last);
    to = std::clamp(to, from, last);
    m_editor->SendScintilla(
        QsciScintillaBase::SCI_SETSEL, line_start(*m_editor, from), long(line_end(*m_editor, to)));
}

void EditorDoc::set_text(const QString& text)
{
    const TextPos caret = selection().caret;
    const QByteArray bytes = text.toUtf8();
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, 0L,
        m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
    m_editor->SendScintilla(
        QsciScintillaBase::SCI_REPLACETARGET, long(bytes.size()), bytes.constData());
    const int line = std::clamp(caret.line, 0, line_count() - 1);
    const int column = std::min(caret.column, int(this->line(line).size()));
    set_selection({ { line, column }, { line, column } });
}

void EditorDoc::scroll_to_caret()
{
    m_editor->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
}

void EditorDoc::undo()
{
    m_editor->undo();
}

void EditorDoc::redo()
{
    m_editor->redo();
}

void EditorDoc::cut()
{
    m_editor->cut();
}

void EditorDoc::copy()
{
    m_editor->copy();
}

void EditorDoc::paste()
{
    m_editor->paste();
}

void EditorDoc::select_all()
{
    m_editor->selectAll(true);
}

void EditorDoc::indent()
{
    const TextSel sel = selection();
    m_editor->beginUndoAction();
    for (int line = sel.start().line; line <= sel.end().line; ++line)
        m_editor->indent(line);
    m_editor->endUndoAction();
}

void EditorDoc::outdent()
{
    const TextSel sel = selection();
    m_editor->beginUndoAction();
    for (int line = sel.start().line; line <= sel.end().line; ++line)
        m_editor->unindent(line);
    m_editor->endUndoAction();
}

void EditorDoc::move_lines_up()
{
    // The selected lines run from the start line to the end line whatever the columns;
    // Scintilla would leave out an end line the selection only touches at its start.
    const TextSel sel = selection();
    select_lines(sel.start().line, sel.end().line);
    m_editor->SendScintilla(QsciScintillaBase::SCI_MOVESELECTEDLINESUP);
}

void EditorDoc::move_lines_down()
{
    const TextSel sel = selection();
    select_lines(sel.start().line, sel.end().line);
    m_editor->SendScintilla(QsciScintillaBase::SCI_MOVESELECTEDLINESDOWN);
}

void EditorDoc::delete_lines()
{
    const TextSel sel = selection();
    const int from = sel.start().line;
    const int to = sel.end().line;
    const int count = line_count();
    // The lines go with their breaks; the last line takes the break before it instead.
    int start = line_start(*m_editor, from);
    int end = to + 1 < count ? line_start(*m_editor, to + 1) : line_end(*m_editor, to);
    if (to + 1 >= count && from > 0) start = line_end(*m_editor, from - 1);
    m_editor->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, start, long(end - start));
}

void EditorDoc::select_line()
{
    const int line = selection().caret.line;
    select_lines(line, line);
}

// ---------------------------------------------------------------------------------------
// Find

FindResult find_matches(const QString& text, const QString& query, bool case_sensitive, bool regex)
{
    FindResult result;
    if (query.isEmpty()) return result;
    if (regex) {
        QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
        if (!case_sensitive) options |= QRegularExpression::CaseInsensitiveOption;
        // In a Windows file a line ends at CR LF: `$` stops before the CR and `.` does not take
        // it, so replacing `\s+$` or `.*$` keeps the file's line ends.
        const bool crlf = text.contains(QLatin1String("\r\n"));
        const QRegularExpression re(crlf ? QStringLiteral("(*CRLF)") + query : query, options);
        if (!re.isValid()) {
            result.bad_pattern = true;
            return result;
        }
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Empty matches (^, a*) select nothing useful.
            if (m.capturedLength() == 0) continue;
            result.matches.push_back(
                { int(m.capturedStart()), int(m.capturedLength()), m.capturedTexts() });
        }
        return result;
    }
    Qt::CaseSensitivity const cs = case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype from = 0;
    while ((from = text.indexOf(query, from, cs)) >= 0) {
        result.matches.push_back({ int(from), int(query.size()), {} });
        from += query.size();
    }
    return result;
}

QString expand_replacement(const QString& replacement, const FindMatch& match, bool regex)
{
    if (!regex) return replacement;
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if (c != u'$' || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        const QChar next = replacement[i + 1];
        if (next == u'$') {
            out += u'$';
            ++i;
        } else if (next == u'&') {
            out += match.groups.value(0);
            ++i;
        } else if (next.isDigit() && next != u'0') {
            // Two digits when that group exists, else one.
            int group = next.digitValue();
            qsizetype used = 1;
            if (i + 2 < replacement.size() && replacement[i + 2].isDigit()) {
                const int two = group * 10 + replacement[i + 2].digitValue();
                if (two < match.groups.size()) {
                    group = two;
                    used = 2;
                }
            }
            if (group < match.groups.size()) out += match.groups[group];
            i += used;
        } else {
            out += c;
        }
    }
    return out;
}

FindController::FindController(EditorDoc& doc, QObject* parent)
    : QObject(parent)
    , m_doc(doc)
{
    connect(&doc, &EditorDoc::content_changed, this, [this] {
        if (m_open) search();
    });
}

void FindController::open_find()
{
    m_open = true;
    m_replace = false;
    // A selection on one line seeds the query, as editors commonly do.
    if (const QString selected = m_doc.selected_text();
        !selected.isEmpty() && !selected.contains(u'\n'))
        m_query = selected;
    search();
    Q_EMIT state_changed();
}

void FindController::open_replace()
{
    open_find();
    m_replace = true;
    Q_EMIT state_changed();
}

void FindController::close()
{
    m_open = false;
    m_replace = false;
    ++m_generation;
    Q_EMIT state_changed();
}

void FindController::toggle_replace()
{
    m_replace = !m_replace;
    Q_EMIT state_changed();
}

void FindController::toggle_case()
{
    m_case = !m_case;
    search();
    Q_EMIT state_changed();
}

void FindController::toggle_regex()
{
    m_regex = !m_regex;
    search();
    Q_EMIT state_changed();
}

void FindController::set_query(const QString& text)
{
    if (text == m_query) return;
    m_query = text;
    // A new query shows its first match from the caret on; edits keep the place instead.
    m_reveal = true;
    search();
    Q_EMIT state_changed();
}

void FindController::set_replacement(const QString& text)
{
    m_replacement = text;
}

void FindController::search()
{
    const quint64 generation = ++m_generation;
    ++m_pending;
    QString snapshot = m_doc.text();
    auto* watcher = new QFutureWatcher<FindResult>(this);
    connect(watcher, &QFutureWatcher<FindResult>::finished, this,
        [this, watcher, generation, snapshot] {
            --m_pending;
            settle(generation, watcher->result(), snapshot);
            watcher->deleteLater();
        });
    watcher->setFuture(QtConcurrent::run(find_matches, snapshot, m_query, m_case, m_regex));
}

void FindController::settle(quint64 generation, FindResult result, QString snapshot)
{
    if (generation != m_generation) return;
    m_matches = std::move(result.matches);
    m_bad = result.bad_pattern;
    m_snapshot = std::move(snapshot);
    // Keep the place when matches are found again after an edit.
    if (m_matches.empty())
        m_selected = -1;
    else
        m_selected = std::clamp(m_selected, 0, int(m_matches.size()) - 1);
    if (m_reveal && !m_matches.empty()) {
        m_reveal = false;
        const int caret = int(m_doc.editor()->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
        // The first match at or after the caret, counting the document's bytes as the matches
        // go: measuring each match's whole prefix again made this quadratic in a large file.
        m_selected = 0;
        qsizetype bytes = 0;
        qsizetype counted = 0;
        for (size_t i = 0; i < m_matches.size(); ++i) {
            const qsizetype start = m_matches[i].start;
            bytes += QStringView(m_snapshot).mid(counted, start - counted).toUtf8().size();
            counted = start;
            if (bytes >= caret) {
                m_selected = int(i);
                break;
            }
        }
        select_current();
    }
    Q_EMIT state_changed();
}

void FindController::select_current()
{
    if (m_selected < 0 || m_selected >= int(m_matches.size())) return;
    const FindMatch& match = m_matches[size_t(m_selected)];
    const int start = int(QStringView(m_snapshot).left(match.start).toUtf8().size());
    const int end
        = start + int(QStringView(m_snapshot).mid(match.start, match.length).toUtf8().size());
    m_doc.editor()->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, long(end));
    m_doc.scroll_to_caret();
}

void FindController::next()
{
    if (m_matches.empty()) return;
    m_selected = (m_selected + 1) % int(m_matches.size());
    select_current();
    Q_EMIT state_changed();
}

void FindController::previous()
{
    if (m_matches.empty()) return;
    const int n = int(m_matches.size());
    m_selected = (std::max(m_selected, 0) + n - 1) % n;
    select_current();
    Q_EMIT state_changed();
}

void FindController::replace_current()
{
    if (!settled() || m_selected < 0 || m_selected >= int(m_matches.size())) return;
    const FindMatch& match = m_matches[size_t(m_selected)];
    select_current();
    m_doc.replace_selection(expand_replacement(m_replacement, match, m_regex));
}

void FindController::replace_all()
{
    if (!settled() || m_matches.empty()) return;
    // One pass over the snapshot, the matches in order: replacing them one by one in place
    // moved the rest of the text each time, which in a large file took minutes. One undo step.
    QString text;
    text.reserve(m_snapshot.size());
    qsizetype copied = 0;
    for (const FindMatch& match : m_matches) {
        text += QStringView(m_snapshot).mid(copied, match.start - copied);
        text += expand_replacement(m_replacement, match, m_regex);
        copied = match.start + match.length;
    }
    text += QStringView(m_snapshot).mid(copied);
    m_doc.editor()->beginUndoAction();
    m_doc.set_text(text);
    m_doc.editor()->endUndoAction();
}

// ---------------------------------------------------------------------------------------
// Folding

std::vector<FoldController::Region> FoldController::regions() const
{
    std::vector<Region> out;
    if (!m_editor) return out;
    // Fold levels exist only where the lexer has run.
    m_editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    const int count = line_count();
    for (int line = 0; line < count; ++line) {
        const long level = m_editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line);
        if (!(level & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG)) continue;
        const int end
            = int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETLASTCHILD, line, -1L));
        if (end > line) out.push_back({ line, end });
    }
    return out;
}

void FoldController::collapse(int line)
{
    if (m_editor)
        m_editor->SendScintilla(
            QsciScintillaBase::SCI_FOLDLINE, line, long(QsciScintillaBase::SC_FOLDACTION_CONTRACT));
}

bool FoldController::is_collapsed(int line) const
{
    if (!m_editor) return false;
    const long level = m_editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line);
    return (level & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG)
        && !m_editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDEXPANDED, line);
}

void FoldController::expand(int line)
{
    if (m_editor)
        m_editor->SendScintilla(
            QsciScintillaBase::SCI_FOLDLINE, line, long(QsciScintillaBase::SC_FOLDACTION_EXPAND));
}

int FoldController::line_count() const
{
    return m_editor ? int(m_editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT)) : 0;
}

QList<int> FoldController::hidden_lines() const
{
    QList<int> out;
    const int count = line_count();
    for (int line = 0; line < count; ++line) {
        if (!m_editor->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, line)) out.append(line);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// EditorControllers

EditorControllers::EditorControllers(project::ProjectWorkspace& workspace, QObject* parent)
    : QObject(parent)
    , m_workspace(&workspace)
{
    m_external = connect(&workspace, &project::ProjectWorkspace::external, this,
        [this](const QString& path) { on_external(path); });
    // Completion and the tag closing read the schema once it is here; a failed load leaves
    // both without it.
    (void)editor::WxSchema::load();
}

EditorControllers::~EditorControllers()
{
    dispose();
}

project::ProjectWorkspace* EditorControllers::workspace() const
{
    return m_workspace;
}

EditorDoc* EditorControllers::existing(const QString& path) const
{
    return m_editors.value(path);
}

EditorDoc& EditorControllers::of(const QString& path)
{
    if (EditorDoc* doc = m_editors.value(path)) return *doc;
    const QString text = m_workspace ? m_workspace->text(path).value_or(QString()) : QString();
    const std::optional<editor::Language> language = editor::language_of(path);
    auto* doc
        = new EditorDoc(text, editor::tab_size_of(path), language ? language->id : QString(), this);
    m_editors.insert(path, doc);
    Listener listener;
    listener.is_wxml = project::ext_of(path) == u"wxml";
    listener.lines = doc->line_count();
    listener.selection = doc->selection();
    listener.written = text;
    m_listeners.insert(path, listener);
    connect(doc, &EditorDoc::content_changed, this, [this, path, doc] { on_content(path, *doc); });
    connect(doc->editor(), &QsciScintillaBase::SCN_MODIFIED, this,
        [this, path, doc](int, int type, const char*, int, int, int, int, int, int, int) {
            // The first change of an action: remember where things stood before it.
            if (!(type
                    & (QsciScintillaBase::SC_MOD_BEFOREINSERT
                        | QsciScintillaBase::SC_MOD_BEFOREDELETE))
                || m_applying || doc->editor()->composing())
                return;
            Listener& l = m_listeners[path];
            if (l.lines >= 0) {
                l.selection = doc->selection();
                l.lines = -1 - doc->line_count();
            }
        });
    return *doc;
}

FindController& EditorControllers::find_of(const QString& path)
{
    if (FindController* find = m_finds.value(path)) return *find;
    auto* find = new FindController(of(path), this);
    m_finds.insert(path, find);
    return *find;
}

FoldController* EditorControllers::fold_of(const QString& path) const
{
    return m_folds.value(path).get();
}

void EditorControllers::set_fold(const QString& path, std::shared_ptr<FoldController> fold)
{
    m_folds.insert(path, std::move(fold));
}

void EditorControllers::on_content(const QString& path, EditorDoc& doc)
{
    if (m_applying || !m_workspace) return;
    SciEditor* editor = doc.editor();
    QString text;
    if (auto preedit = editor->preedit()) {
        QByteArray bytes = editor->text().toUtf8();
        bytes.remove(preedit->first, preedit->second);
        text = QString::fromUtf8(bytes);
    } else {
        text = doc.text();
    }
    Listener& l = m_listeners[path];
    if (text != l.written) {
        l.written = text;
        m_workspace->edit(path, text);
    }
    if (editor->composing() || editor->preedit()) return;
    // The action is complete once the key event (or this turn of the event loop) ends; the
    // tag closing looks at the result as a whole.
    QPointer<EditorDoc> guard(&doc);
    editor->defer([this, path, guard] {
        if (!guard || !m_listeners.contains(path)) return;
        Listener& l = m_listeners[path];
        if (l.lines >= 0) return;
        int const before_lines = -1 - l.lines;
        TextSel const before = l.selection;
        l.lines = guard->line_count();
        TextSel const now = guard->selection();
        l.selection = now;
        if (l.is_wxml && app::Prefs::instance().auto_close_tag() && before_lines == l.lines)
            auto_close(*guard, before, now);
    });
}

void EditorControllers::auto_close(EditorDoc& doc, const TextSel& before, const TextSel& now)
{
    // Only a single ">" typed at the caret finishes a start tag.
    if (!now.collapsed() || !before.collapsed()) return;
    const int line = now.caret.line;
    const int column = now.caret.column;
    if (column <= 0 || before.caret.line != line || before.caret.column != column - 1) return;
    const QString current = doc.line(line);
    if (column > current.size() || current[column - 1] != u'>') return;
    // Bindings hide their "<" and ">": a ">" typed inside one ("{{count >") is a comparison
    // and ends no tag, while a tag holding a finished one (wx:if="{{n > 0}}") still closes.
    QString head = current.left(column);
    for (qsizetype open = head.indexOf(QLatin1String("{{")); open >= 0;
         open = head.indexOf(QLatin1String("{{"), open + 2)) {
        const qsizetype close = head.indexOf(QLatin1String("}}"), open + 2);
        if (close < 0) return;
        for (qsizetype k = open + 2; k < close; ++k)
            head[k] = u' ';
        open = close;
    }
    static const QRegularExpression kStartTag(
        QStringLiteral("<([A-Za-z][A-Za-z0-9_-]*)(?:\\s[^<>]*)?>$"));
    const QRegularExpressionMatch match = kStartTag.match(head);
    if (!match.hasMatch() || head.endsWith(QLatin1String("/>"))) return;
    const QString tag = match.captured(1);
    // Tags the completion schema marks self-closing are written as one element.
    if (const editor::WxSchema* schema = editor::WxSchema::loaded()) {
        const editor::TagDef* def = schema->tag(tag);
        if (def && def->self_closing) return;
    }
    const QString rest = current.mid(column).trimmed();
    if (rest.startsWith(QLatin1String("</") + tag)) return;
    doc.replace_selection(QLatin1String("</") + tag + u'>');
    doc.set_selection(now);
}

void EditorControllers::on_external(const QString& path)
{
    EditorDoc* doc = m_editors.value(path);
    if (!doc || !m_workspace) return;
    const std::optional<QString> text = m_workspace->text(path);
    if (!text) {
        drop(path);
        return;
    }
    if (doc->text() == *text) return;
    m_applying = true;
    doc->set_text(*text);
    m_applying = false;
    Listener& l = m_listeners[path];
    l.written = *text;
    l.lines = doc->line_count();
    l.selection = doc->selection();
}

void EditorControllers::drop(const QString& path)
{
    m_folds.remove(path);
    m_listeners.remove(path);
    if (FindController* find = m_finds.take(path)) delete find;
    if (EditorDoc* doc = m_editors.take(path)) delete doc;
    Q_EMIT dropped(path);
}

void EditorControllers::jump(const QString& path, int line, int column, int len)
{
    EditorDoc& doc = of(path);
    const int index = std::clamp(line - 1, 0, doc.line_count() - 1);
    // Callers' columns come from other snapshots of the file; keep them inside the line.
    const int size = int(doc.line(index).size());
    const int from = std::clamp(column, 0, size);
    const int to = len >= 1 ? std::clamp(from + len, from, size) : from;
    doc.set_selection({ { index, from }, { index, to } });
    doc.scroll_to_caret();
}

void EditorControllers::sync()
{
    if (!m_workspace) return;
    const QStringList open = m_workspace->tabs();
    for (const QString& path : m_editors.keys()) {
        if (!open.contains(path)) drop(path);
    }
}

void EditorControllers::dispose()
{
    disconnect(m_external);
    for (const QString& path : m_editors.keys())
        drop(path);
}

// ---------------------------------------------------------------------------------------
// Highlighting

bool within_highlight_limits(const QStringList& lines)
{
    qint64 total = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > kHighlightLineLimit || total > kHighlightTotalLimit) return false;
        total += lines[i].size();
    }
    return true;
}

bool within_highlight_limits(QStringView text)
{
    if (text.size() <= kHighlightLineLimit) return true;
    qint64 total = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        const qint64 length = end - start;
        if (length > kHighlightLineLimit || total > kHighlightTotalLimit) return false;
        total += length;
        start = end + 1;
    }
    return true;
}

namespace {

// Whether no line from `first` up to `last` is longer than the line limit. A range whose bytes
// fit the limit holds no longer line, since no line takes fewer bytes than UTF-16 units; a
// longer range is halved, so a file of ordinary lines costs a few dozen look-ups rather than
// two for each of its lines. `bytes`: the document's length, the start of the line after
// the last.
bool lines_within(QsciScintilla& editor, int first, int last, int count, long bytes)
{
    const auto start
        = [&](int line) { return line < count ? long(line_start(editor, line)) : bytes; };
    if (start(last) - start(first) <= kHighlightLineLimit) return true;
    if (last - first == 1) {
        const int from = line_start(editor, first);
        const int to = line_end(editor, first);
        // Byte counts are only an upper bound; count exactly where it decides.
        return to - from <= kHighlightLineLimit
            || QString::fromUtf8(range_bytes(editor, from, to)).size() <= kHighlightLineLimit;
    }
    const int middle = first + (last - first) / 2;
    return lines_within(editor, first, middle, count, bytes)
        && lines_within(editor, middle, last, count, bytes);
}

}

bool within_highlight_limits(QsciScintilla& editor)
{
    const long bytes = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so a short document is within.
    if (bytes <= kHighlightLineLimit) return true;
    const int count = int(editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT));
    // Within the total limit in bytes, the lines are within it in units: only a line's own
    // length can break a limit.
    if (bytes <= kHighlightTotalLimit) return lines_within(editor, 0, count, count, bytes);
    qint64 total = 0;
    for (int line = 0; line < count; ++line) {
        const int start = line_start(editor, line);
        const int end = line_end(editor, line);
        qint64 units = end - start;
        if (units > kHighlightLineLimit || total + units > kHighlightTotalLimit)
            units = QString::fromUtf8(range_bytes(editor, start, end)).size();
        if (units > kHighlightLineLimit || total > kHighlightTotalLimit) return false;
        total += units;
    }
    return true;
}

namespace {

// C-like modes run on the C++ lexer with their own keywords.
class KeywordCppLexer final : public QsciLexerCPP {
public:
    KeywordCppLexer(QString language, QByteArray keywords, QObject* parent)
        : QsciLexerCPP(parent)
        , m_language(std::move(language))
        , m_keywords(std::move(keywords))
    {
    }
    const char* language() const override { return "CPP"; }
    const char* keywords(int set) const override
    {
        return set == 1 ? m_keywords.constData() : QsciLexerCPP::keywords(set);
    }

private:
    QString m_language;
    QByteArray m_keywords;
};

// A small table-driven lexer for the languages Scintilla has no lexer for here: line
// comments, strings, numbers and keywords.
class TableLexer final : public QsciLexerCustom {
public:
    enum Style { Default, Comment, String, Number, Keyword };
    TableLexer(QString name, QString comment, QStringList keywords, QObject* parent)
        : QsciLexerCustom(parent)
        , m_name(name.toUtf8())
        , m_comment(comment.toUtf8())
        , m_keywords(keywords.begin(), keywords.end())
    {
    }
    const char* language() const override { return m_name.constData(); }
    QString description(int style) const override
    {
        switch (style) {
        case Default:
            return QStringLiteral("Default");
        case Comment:
            return QStringLiteral("Comment");
        case String:
            return QStringLiteral("String");
        case Number:
            return QStringLiteral("Number");
        case Keyword:
            return QStringLiteral("Keyword");
        }
        return {};
    }
    void styleText(int start, int end) override
    {
        QsciScintilla* sci = editor();
        if (!sci) return;
        // Restart at the line's beginning so strings and comments are seen whole.
        const int first = int(sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start));
        start = line_start(*sci, first);
        const QByteArray bytes = range_bytes(*sci, start, end);
        startStyling(start);
        int i = 0;
        const int n = int(bytes.size());
        auto is_word = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_'
                || static_cast<unsigned char>(c) >= 0x80;
        };
        while (i < n) {
            const char c = bytes[i];
            int j = i + 1;
            int style = Default;
            if (!m_comment.isEmpty() && bytes.mid(i, m_comment.size()) == m_comment) {
                while (j < n && bytes[j] != '\n')
                    ++j;
                style = Comment;
            } else if (c == '"' || c == '\'') {
                while (j < n && bytes[j] != c && bytes[j] != '\n') {
                    if (bytes[j] == '\\') ++j;
                    ++j;
                }
                j = std::min(j + 1, n);
                style = String;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                while (j < n
                    && (std::isalnum(static_cast<unsigned char>(bytes[j])) || bytes[j] == '.'))
                    ++j;
                style = Number;
            } else if (is_word(c)) {
                while (j < n && is_word(bytes[j]))
                    ++j;
                if (m_keywords.contains(QString::fromUtf8(bytes.mid(i, j - i)))) style = Keyword;
            }
            setStyling(j - i, style);
            i = j;
        }
    }

private:
    QByteArray m_name;
    QByteArray m_comment;
    QSet<QString> m_keywords;
};

QsciLexer* cpp_like(const QString& language, const char* keywords, QObject* parent)
{
    return new KeywordCppLexer(language, keywords, parent);
}

QsciLexer* table(const char* name, const char* comment, const char* keywords, QObject* parent)
{
    return new TableLexer(QString::fromLatin1(name), QString::fromLatin1(comment),
        QString::fromLatin1(keywords).split(u' '), parent);
}

// The scope a lexer style reads as, from the words of its description.
QString scope_of(const QString& description)
{
    const QString d = description.toLower();
    struct Rule {
        const char* word;
        const char* scope;
    };
    static const Rule kRules[] = {
        { "comment", "comment" },
        { "doc", "comment" },
        { "regex", "regexp" },
        { "string", "string" },
        { "character", "string" },
        { "here document", "string" },
        { "cdata", "string" },
        { "number", "number" },
        { "keyword", "keyword" },
        { "attribute", "attr" },
        { "tag", "tag" },
        { "selector", "selector-tag" },
        { "pseudo", "selector-class" },
        { "class", "selector-class" },
        { "id", "selector-id" },
        { "property", "attribute" },
        { "key", "attr" },
        { "variable", "variable" },
        { "preprocessor", "meta" },
        { "decorator", "meta" },
        { "entity", "symbol" },
        { "header", "section" },
        { "section", "section" },
        { "function", "title" },
        { "builtin", "built_in" },
        { "target", "title" },
        { "emphasis", "emphasis" },
        { "strong", "strong" },
        { "link", "link" },
        { "literal", "literal" },
        { "value", "string" },
        { "operator", "subst" },
        { "error", "deletion" },
    };
    for (const Rule& rule : kRules) {
        if (d.contains(QLatin1String(rule.word))) return QString::fromLatin1(rule.scope);
    }
    return QStringLiteral("root");
}

QHash<QString, HighlightTheme>& themes()
{
    static QHash<QString, HighlightTheme> cache;
    return cache;
}

}

namespace {

QsciLexer* lexer_for(const QString& language, QObject* parent)
{
    static const char kCFamily[] = "if else for while do switch case default break continue "
                                   "return goto sizeof struct union enum typedef const static "
                                   "extern volatile register inline void char short int long "
                                   "float double signed unsigned bool true false";
    if (language == u"javascript" || language == u"typescript")
        return new QsciLexerJavaScript(parent);
    if (language == u"json") return new QsciLexerJSON(parent);
    if (language == u"css" || language == u"less" || language == u"scss") {
        auto* lexer = new QsciLexerCSS(parent);
        lexer->setSCSSLanguage(language == u"scss");
        lexer->setLessLanguage(language == u"less");
        return lexer;
    }
    if (language == u"xml") return new QsciLexerXML(parent);
    if (language == u"php") return new QsciLexerHTML(parent);
    if (language == u"bash" || language == u"dockerfile") return new QsciLexerBash(parent);
    if (language == u"c" || language == u"cpp") return new QsciLexerCPP(parent);
    if (language == u"csharp") return new QsciLexerCSharp(parent);
    if (language == u"java") return new QsciLexerJava(parent);
    if (language == u"python") return new QsciLexerPython(parent);
    if (language == u"ruby") return new QsciLexerRuby(parent);
    if (language == u"perl") return new QsciLexerPerl(parent);
    if (language == u"lua") return new QsciLexerLua(parent);
    if (language == u"sql") return new QsciLexerSQL(parent);
    if (language == u"yaml") return new QsciLexerYAML(parent);
    if (language == u"makefile") return new QsciLexerMakefile(parent);
    if (language == u"markdown") return new QsciLexerMarkdown(parent);
    if (language == u"ini" || language == u"properties") return new QsciLexerProperties(parent);
    if (language == u"go")
        return cpp_like(language,
            "break case chan const continue default defer else fallthrough for func go goto if "
            "import interface map package range return select struct switch type var nil true "
            "false",
            parent);
    if (language == u"rust")
        return cpp_like(language,
            "as break const continue crate else enum extern false fn for if impl in let loop "
            "match mod move mut pub ref return self Self static struct super trait true type "
            "unsafe use where while async await dyn",
            parent);
    if (language == u"kotlin")
        return cpp_like(language,
            "as break class continue do else false for fun if in interface is null object "
            "package return super this throw true try typealias val var when while import "
            "override private public protected internal data sealed open",
            parent);
    if (language == u"swift")
        return cpp_like(language,
            "class deinit enum extension func import init let protocol static struct subscript "
            "typealias var break case continue default defer do else fallthrough for guard if "
            "in repeat return switch where while as false is nil self Self super throw throws "
            "true try",
            parent);
    if (language == u"dart")
        return cpp_like(language,
            "abstract as assert async await break case catch class const continue default do "
            "else enum extends false final finally for if implements import in is late library "
            "new null return super switch this throw true try var void while with",
            parent);
    if (language == u"scala" || language == u"groovy" || language == u"gradle")
        return cpp_like(language,
            "abstract case catch class def do else extends false final finally for if implicit "
            "import lazy match new null object override package private protected return "
            "sealed super this throw trait true try type val var while with yield",
            parent);
    if (language == u"protobuf")
        return cpp_like(language,
            "syntax package import option message enum service rpc returns repeated optional "
            "required oneof map reserved extensions true false double float int32 int64 uint32 "
            "uint64 sint32 sint64 fixed32 fixed64 bool string bytes",
            parent);
    if (language == u"graphql")
        return table("graphql", "#",
            "query mutation subscription fragment on type interface union enum input scalar "
            "schema extend implements directive true false null",
            parent);
    if (language == u"elixir")
        return table("elixir", "#",
            "def defp defmodule do end fn if else unless case cond when with for import alias "
            "require use true false nil and or not in",
            parent);
    if (language == u"haskell")
        return table("haskell", "--",
            "module where import qualified as hiding data type newtype class instance deriving "
            "let in if then else case of do",
            parent);
    if (language == u"r")
        return table("r", "#",
            "if else repeat while function for in next break TRUE FALSE NULL Inf NaN NA", parent);
    if (language == u"powershell")
        return table("powershell", "#",
            "begin break catch class continue data do dynamicparam else elseif end exit filter "
            "finally for foreach from function if in param process return switch throw trap try "
            "until using while",
            parent);
    Q_UNUSED(kCFamily);
    return nullptr;
}

}

QString editor_font_family(const QStringList& monospace)
{
    // Scintilla names one family per style, so the monospace list is settled here: the first
    // fixed-pitch family this machine has. Characters it lacks (Chinese) then fall back to a
    // plain sans face, not to whatever the system picks first (on many machines a brush or
    // serif face).
    static const QString family = [&] {
        const QStringList installed = QFontDatabase::families();
        QString chosen = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        for (const QString& name : monospace) {
            if (installed.contains(name) && QFontDatabase::isFixedPitch(name)) {
                chosen = name;
                break;
            }
        }
        QStringList cjk;
        for (const QString& name : { QStringLiteral("PingFang SC"),
                 QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC") }) {
            if (installed.contains(name)) cjk << name;
        }
        QFont::insertSubstitutions(chosen, cjk);
        return chosen;
    }();
    return family;
}

QsciLexer* make_lexer(const QString& language, QObject* parent)
{
    QsciLexer* lexer = lexer_for(language, parent);
    if (!lexer) return nullptr;
    // Views tell which language an editor's lexer serves by its name.
    lexer->setObjectName(language);
    // Enter keeps the caret line's indentation; the lexers' own block indenting would
    // second-guess the author's layout.
    lexer->setAutoIndentStyle(QsciScintilla::AiMaintain);
    return lexer;
}

const HighlightTheme& highlight_theme(const QString& language, bool dark)
{
    const QString key = language + u':' + (dark ? QLatin1String("true") : QLatin1String("false"));
    auto it = themes().find(key);
    if (it != themes().end()) return *it;
    HighlightTheme theme;
    theme.language = language;
    theme.dark = dark;
    const IdeColors& colors = dark ? IdeColors::dark() : IdeColors::light();
    QHash<QString, IdeColors::CodeStyle> scopes;
    for (const auto& [scope, style] : colors.code_theme())
        scopes.insert(scope, style);
    IdeColors::CodeStyle const root = scopes.value(QStringLiteral("root"));
    std::unique_ptr<QsciLexer> lexer(make_lexer(language, nullptr));
    if (lexer) {
        for (int style = 0; style < 128; ++style) {
            const QString description = lexer->description(style);
            if (description.isEmpty()) continue;
            IdeColors::CodeStyle const s = scopes.value(scope_of(description), root);
            theme.styles.insert(style,
                { s.color.isValid() ? s.color : root.color,
                    s.background.isValid() ? s.background : root.background, s.italic, s.bold });
        }
    }
    return *themes().insert(key, std::move(theme));
}

int highlight_themes_built()
{
    return int(themes().size());
}

const HighlightTheme* code_theme(const QString& path, bool dark)
{
    const std::optional<editor::Language> language = editor::language_of(path);
    if (!language) return nullptr;
    return &highlight_theme(language->id, dark);
}

// ---------------------------------------------------------------------------------------
// CodeEditorView

namespace {

// Background styling. Scintilla repaints the view after every styling request, so a slice
// is long enough for that paint to be a small part of it, and short enough that a key
// pressed while it runs still shows within a frame.
constexpr qint64 kStyleSliceNs = 16'000'000;
constexpr long kStyleStepLines = 500;
constexpr int kStyleAfterChangeMs = 30;

}

CodeEditorView::CodeEditorView(const QString& path, EditorControllers& controllers, QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_controllers(&controllers)
    , m_doc(&controllers.of(path))
    , m_editor(m_doc->editor())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_find_bar = new FindBar(controllers.find_of(path), false);
    column->addWidget(m_find_bar);
    column->addWidget(m_editor, 1);
    m_editor->show();
    setFocusProxy(m_editor);

    // Folding for the fold commands, from the lexer's fold levels. A collapsed region whose
    // header goes is opened by Scintilla itself, with no signal per changed fold level.
    m_editor->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    m_editor->SendScintilla(
        QsciScintillaBase::SCI_SETAUTOMATICFOLD, long(QsciScintillaBase::SC_AUTOMATICFOLD_CHANGE));
    report_text_changes_only(*m_editor);
    m_editor->setMarginWidth(2, 18);
    controllers.set_fold(path, std::make_shared<FoldController>(*m_editor));
    // Line numbers are right-aligned margin text in two styles of their own, so the caret
    // line's number can be drawn apart from the others. The styles are made once per editor:
    // an editor outlives the views built on it.
    m_editor->setMarginType(0, QsciScintilla::TextMarginRightJustified);
    m_editor->setMarginWidth(1, 0);
    const QVariant styles = m_editor->property("zrvNumberStyles");
    if (styles.isValid()) {
        m_number_styles = styles.toInt();
    } else {
        m_number_styles
            = int(m_editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATEEXTENDEDSTYLES, 2L));
        m_editor->setProperty("zrvNumberStyles", m_number_styles);
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARGINSETSTYLEOFFSET, m_number_styles);
    }
    // Scintilla styles what a paint shows; the rest of the text is styled by our own slices,
    // which run after a paint rather than before it. Scintilla's idle styling works in slices
    // of up to 20 ms that can run between a keystroke and the paint it asked for, and after a
    // change near the top of a long file every keystroke starts them over.
    m_editor->SendScintilla(
        QsciScintillaBase::SCI_SETIDLESTYLING, long(QsciScintillaBase::SC_IDLESTYLING_NONE));
    m_styler = new QTimer(this);
    m_styler->setSingleShot(true);
    connect(m_styler, &QTimer::timeout, this, [this] { style_slice(); });
    m_editor->installEventFilter(this);
    m_viewport = m_editor->viewport();
    m_viewport->installEventFilter(this);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0UL, 4L);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0UL, 12L);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETENDATLASTLINE, 0L);
    // The horizontal scroll range follows the longest line shown, not a fixed width.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1L);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1L);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setCaretWidth(2);
    m_editor->setCaretLineVisible(true);
    m_editor->setFocusPolicy(Qt::ClickFocus);
    m_autocomplete = new EditorAutocomplete(path, controllers, *m_editor, this);
    m_editor->set_key_handler([this](QKeyEvent* e) { return handle_key(e); });
    m_editor->set_context_menu([this](QPoint global) {
        if (m_controllers) show_editor_menu(EditorCtx { this, m_path, m_controllers }, global);
    });
    connect(m_editor, &QsciScintillaBase::SCN_MODIFIED, this,
        [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
            if (!(type
                    & (QsciScintillaBase::SC_MOD_INSERTTEXT
                        | QsciScintillaBase::SC_MOD_DELETETEXT)))
                return;
            check_limits(position, (type & QsciScintillaBase::SC_MOD_INSERTTEXT) ? length : 0);
            // The paint this change asks for comes first; it restarts the styling. The delay
            // only matters when the change is out of view and nothing is painted.
            m_styler->start(kStyleAfterChangeMs);
        });
    connect(m_doc, &EditorDoc::changed, this, [this] {
        // Line numbers grow with the line count.
        int const digits = QString::number(m_doc->line_count()).size();
        m_editor->setMarginWidth(0, QString(std::max(digits, 2) + 1, u'9'));
        write_line_numbers();
    });
    // Every way the lines in view or the caret line change; the scroll bar reports before
    // the next paint.
    connect(
        m_editor, &QsciScintilla::cursorPositionChanged, this, [this] { write_line_numbers(); });
    connect(m_editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
        [this] { write_line_numbers(); });
    connect(
        m_editor, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { write_line_numbers(); });
    connect(&app::Prefs::instance(), &app::Prefs::changed, this, [this] { apply_settings(); });
    // A plugin installed, removed or switched while the file is open can change its language.
    if (ext::Extensions* extensions = ext::Extensions::instance())
        connect(extensions, &ext::Extensions::changed, this, [this] { apply_theme(); });
    apply_settings();
}

CodeEditorView::~CodeEditorView()
{
    // The editor and its document belong to the file's controller, not to this view.
    if (m_editor && m_doc) {
        m_editor->hide();
        m_editor->setParent(nullptr);
    }
}

bool CodeEditorView::eventFilter(QObject* watched, QEvent* e)
{
    // Events still arrive while the editor is being destroyed, when it is no longer a
    // SciEditor: only the pointers are compared here, nothing is called on it.
    switch (e->type()) {
    case QEvent::Paint:
        // Runs before the paint; the timer fires once it is done.
        if (m_viewport && watched == m_viewport.data()) schedule_slice();
        break;
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
        // Input goes straight to its paint; a slice already due waits for that paint, and no
        // slice starts until the input has paused.
        m_last_input.start();
        if (m_styler->isActive()) m_styler->start(kStyleAfterChangeMs);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

void CodeEditorView::style_slice()
{
    // A hidden view goes on when it is painted again.
    if (!m_editor || !m_lexer_on || !m_editor->isVisible()) return;
    auto send = [this](unsigned int message, unsigned long w = 0, long l = 0) {
        return m_editor->SendScintilla(message, w, l);
    };
    const long length = send(QsciScintillaBase::SCI_GETLENGTH);
    const long lines = send(QsciScintillaBase::SCI_GETLINECOUNT);
    long styled = send(QsciScintillaBase::SCI_GETENDSTYLED);
    QElapsedTimer clock;
    clock.start();
    while (styled < length && clock.nsecsElapsed() < kStyleSliceNs) {
        // Whole lines, from the start of the first one not yet styled, as Scintilla does.
        const long line = send(QsciScintillaBase::SCI_LINEFROMPOSITION, styled);
        const long end = line + kStyleStepLines < lines
            ? send(QsciScintillaBase::SCI_POSITIONFROMLINE, line + kStyleStepLines)
            : length;
        send(QsciScintillaBase::SCI_COLOURISE, send(QsciScintillaBase::SCI_POSITIONFROMLINE, line),
            end);
        const long now = send(QsciScintillaBase::SCI_GETENDSTYLED);
        // A lexer that styled nothing would be asked again forever.
        if (now <= styled) return;
        styled = now;
    }
    if (styled < length) schedule_slice();
}

void CodeEditorView::schedule_slice()
{
    // While the user types, scrolls or clicks, slices wait for a pause in the input, so that a
    // key pressed right after a paint is not queued behind a slice.
    const qint64 since = m_last_input.isValid() ? m_last_input.elapsed() : kStyleAfterChangeMs;
    m_styler->start(int(std::max<qint64>(0, kStyleAfterChangeMs - since)));
}

void CodeEditorView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Built before it joined the window, the view may have taken the other colour set.
    if (IdeTheme::ide(this).is_dark != m_dark) apply_theme();
}

void CodeEditorView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    write_line_numbers();
}

int CodeEditorView::number_style(bool caret_line) const
{
    return m_number_styles + (caret_line ? 1 : 0);
}

void CodeEditorView::write_line_numbers()
{
    if (!m_editor) return;
    auto send = [this](unsigned int message, unsigned long w = 0, long l = 0) {
        return m_editor->SendScintilla(message, w, l);
    };
    const long caret_line
        = send(QsciScintillaBase::SCI_LINEFROMPOSITION, send(QsciScintillaBase::SCI_GETCURRENTPOS));
    const long lines = send(QsciScintillaBase::SCI_GETLINECOUNT);
    const long first = send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long shown = send(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
    long last_written = -1;
    for (long visual = first; visual <= first + shown; ++visual) {
        const long line = send(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, visual);
        if (line >= lines || line == last_written) continue;
        last_written = line;
        // Margin text moves with its line when lines are added or removed above it, so a
        // line may carry a stale number: rewrite only what differs.
        const QByteArray number = QByteArray::number(qlonglong(line + 1));
        const int style = caret_line == line ? 1 : 0;
        char held[24] = {};
        const long length = send(QsciScintillaBase::SCI_MARGINGETTEXT, line, 0);
        if (length > 0 && length < long(sizeof held))
            m_editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, line, held);
        if (number != QByteArray(held, int(std::max(0L, std::min(length, long(sizeof held) - 1)))))
            m_editor->SendScintilla(QsciScintillaBase::SCI_MARGINSETTEXT, line, number.constData());
        if (send(QsciScintillaBase::SCI_MARGINGETSTYLE, line) != style)
            send(QsciScintillaBase::SCI_MARGINSETSTYLE, line, style);
    }
}

bool CodeEditorView::highlighted() const
{
    return m_editor && m_editor->lexer() != nullptr;
}

void CodeEditorView::apply_settings()
{
    if (!m_editor) return;
    app::Prefs& prefs = app::Prefs::instance();
    m_editor->setWrapMode(prefs.word_wrap() ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    apply_theme();
}

void CodeEditorView::apply_theme()
{
    // The tab size follows the setting and the file's plugin language while the file is
    // open, not only as they stood when it was opened.
    const int tab = editor::tab_size_of(m_path);
    if (m_editor->indentationWidth() != tab) {
        m_editor->setIndentationWidth(tab);
        m_editor->setTabWidth(tab);
    }
    const IdeColors& colors = IdeTheme::ide(this);
    m_dark = colors.is_dark;
    const double size = std::clamp(app::Prefs::instance().font_size(), 12.0, 20.0);
    QFont font = mono_style(this, size).font;
    font.setFamilies({ editor_font_family(font.families()) });
    const HighlightTheme* theme = code_theme(m_path, m_dark);

    // A lexer of the file's language while the text is within the limits; the one the
    // controller made with the text is kept and only recoloured.
    QsciLexer* lexer = nullptr;
    if (theme && within_highlight_limits(*m_editor)) {
        lexer = m_editor->lexer() && m_editor->lexer()->objectName() == theme->language
            ? m_editor->lexer()
            : make_lexer(theme->language, m_editor);
        if (lexer) {
            lexer->setDefaultFont(font);
            lexer->setDefaultColor(colors.text);
            lexer->setDefaultPaper(colors.bg);
            lexer->setFont(font, -1);
            lexer->setPaper(colors.bg, -1);
            lexer->setColor(colors.text, -1);
            for (auto it = theme->styles.begin(); it != theme->styles.end(); ++it) {
                lexer->setColor(it->color, it.key());
                lexer->setPaper(it->background.isValid() ? it->background : colors.bg, it.key());
                QFont styled = font;
                styled.setItalic(it->italic);
                styled.setBold(it->bold);
                lexer->setFont(styled, it.key());
            }
        }
    }
    QsciLexer* old = m_editor->lexer();
    if (old != lexer) {
        m_editor->setLexer(lexer);
        if (old) old->deleteLater();
        report_text_changes_only(*m_editor);
    }
    if (lexer) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETPROPERTY, "fold", "1");
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETPROPERTY, "fold.html", "1");
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETPROPERTY, "fold.compact", "0");
    } else {
        m_editor->setFont(font);
        m_editor->setColor(colors.text);
        m_editor->setPaper(colors.bg);
    }
    m_lexer_on = lexer != nullptr;
    // setLexer resets these.
    m_editor->setCaretForegroundColor(m_dark ? QColor(0xAE, 0xAF, 0xAD) : QColor(Qt::black));
    m_editor->setCaretLineBackgroundColor(
        m_dark ? QColor(255, 255, 255, 0x0D) : QColor(0, 0, 0, 0x0A));
    m_editor->setSelectionBackgroundColor(colors.selection);
    m_editor->resetSelectionForegroundColor();
    QColor number = colors.text_muted;
    number.setAlphaF(0.7);
    const QFont number_font(font.family(), std::max(1, int(size) - 1));
    m_editor->setMarginsFont(number_font);
    m_editor->setMarginsForegroundColor(blend(colors.bg, number));
    m_editor->setMarginsBackgroundColor(colors.bg);
    // The number styles are cleared with the others when the lexer changes.
    const QByteArray family = number_font.family().toUtf8();
    for (bool caret_line : { false, true }) {
        const unsigned long style = number_style(caret_line);
        const QColor fore = caret_line ? colors.text : blend(colors.bg, number);
        m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, style, family.constData());
        m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, style,
            saturate_round<long>(
                number_font.pointSizeF() * double(QsciScintillaBase::SC_FONT_SIZE_MULTIPLIER)));
        m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, style, fore);
        m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, style, colors.bg);
    }
    m_editor->setFoldMarginColors(colors.bg, colors.bg);
    // Fold markers: outlined in the muted colour, filled with the background.
    m_editor->setMarkerBackgroundColor(colors.text_muted, -1);
    m_editor->setMarkerForegroundColor(colors.bg, -1);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETEXTRAASCENT, int(size * 0.25));
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETEXTRADESCENT, int(size * 0.25));
    const int digits = QString::number(m_doc->line_count()).size();
    m_editor->setMarginWidth(0, QString(std::max(digits, 2) + 1, u'9'));
    write_line_numbers();
}

void CodeEditorView::check_limits(int position, int length)
{
    if (!m_editor || !code_theme(m_path, m_dark)) return;
    bool within = true;
    const long bytes = m_editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (m_lexer_on && bytes <= kHighlightTotalLimit && position >= 0) {
        // Within the total already: only the lines this change touched can break the line
        // limit, so a keystroke does not rescan the file.
        const int first
            = int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position));
        const int last = int(m_editor->SendScintilla(
            QsciScintillaBase::SCI_LINEFROMPOSITION, std::min<long>(position + length, bytes)));
        for (int line = first; line <= last && within; ++line) {
            const long size = m_editor->SendScintilla(QsciScintillaBase::SCI_LINELENGTH, line);
            within = size <= kHighlightLineLimit;
        }
        if (within) return;
        within = within_highlight_limits(*m_editor);
    } else {
        within = within_highlight_limits(*m_editor);
    }
    if (within != m_lexer_on) apply_theme();
}

bool CodeEditorView::handle_key(QKeyEvent* e)
{
    // The open completion list takes its keys first.
    if (m_autocomplete && m_autocomplete->handle_key(e)) return true;
    const std::optional<QString> id = editor_binding(e);
    if (!id || !m_controllers) return false;
    run_command(*id, EditorCtx { this, m_path, m_controllers });
    return true;
}

} // namespace zrv::ui::workbench
