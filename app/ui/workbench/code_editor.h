#pragma once

#include "app/core/editor/language_tables.h"

#include <Qsci/qsciscintilla.h>

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zrv::project {
class ProjectWorkspace;
}

namespace zrv::ui::workbench {

class EditorControllers;
class FindBar;

// A place in a file: 0-based line and 0-based column counted in UTF-16 units of that line.
struct TextPos {
    int line = 0;
    int column = 0;
    bool operator==(const TextPos&) const = default;
    auto operator<=>(const TextPos&) const = default;
};

// A selection: the anchor stays, the caret moves.
struct TextSel {
    TextPos anchor;
    TextPos caret;
    bool operator==(const TextSel&) const = default;
    [[nodiscard]] bool collapsed() const { return anchor == caret; }
    [[nodiscard]] TextPos start() const { return std::min(anchor, caret); }
    [[nodiscard]] TextPos end() const { return std::max(anchor, caret); }
};

// The Scintilla view of one file. Runs the program's key bindings before Scintilla's own,
// finishes the tag closing at the end of the key event that typed the ">", and keeps the
// text an input method is still composing out of the workspace. UI thread only.
class SciEditor final : public QsciScintilla {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(QKeyEvent*)>;

    explicit SciEditor(QWidget* parent = nullptr);

    void set_key_handler(KeyHandler handler) { m_keys = std::move(handler); }
    void set_context_menu(std::function<void(QPoint global)> menu) { m_menu = std::move(menu); }
    // Work that has to run once the change now being reported is complete.
    void defer(std::function<void()> work);
    void run_deferred();

    [[nodiscard]] bool composing() const { return m_composing; }
    // The byte range the input method's preedit text occupies, when there is one.
    [[nodiscard]] std::optional<std::pair<int, int>> preedit() const { return m_preedit; }

Q_SIGNALS:
    // The text an input method committed reached the document (and its preedit changed).
    void ime_changed();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    KeyHandler m_keys;
    std::function<void(QPoint)> m_menu;
    std::vector<std::function<void()>> m_deferred;
    bool m_composing = false;
    std::optional<std::pair<int, int>> m_preedit;
    std::vector<std::pair<int, int>> m_ime_inserts;
};

// The editing controller of one file: text, selection and undo history, held by its
// Scintilla editor, which views embed while they are shown. Owned by EditorControllers.
// UI thread only.
class EditorDoc final : public QObject {
    Q_OBJECT
public:
    // `language`: the highlighting language id, empty for none. Its lexer goes in before the
    // text, so the text is styled as it is shown rather than all at once.
    EditorDoc(
        const QString& text, int tab_size, const QString& language = {}, QObject* parent = nullptr);
    ~EditorDoc() override;

    [[nodiscard]] SciEditor* editor() const { return m_editor; }

    // The whole text, preedit included. Kept in step with every insertion and deletion, so
    // reading it neither copies nor converts the document.
    [[nodiscard]] QString text() const;
    [[nodiscard]] int line_count() const;
    // A line without its line break.
    [[nodiscard]] QString line(int index) const;
    [[nodiscard]] QStringList lines() const;

    [[nodiscard]] TextSel selection() const;
    void set_selection(TextSel sel);
    [[nodiscard]] bool has_selection() const { return !selection().collapsed(); }
    [[nodiscard]] QString selected_text() const;
    // Line feeds in `text` are written as the document's line end, so commands and completions
    // that build lines with "\n" keep a CR LF file CR LF.
    void replace_selection(const QString& text);
    // Selects lines from..to whole (to the end of the last one, without its break).
    void select_lines(int from, int to);
    // Replaces the whole text in one undoable step; the caret stays where it was, inside
    // the new text.
    void set_text(const QString& text);
    void scroll_to_caret();

    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void select_all();
    void indent();
    void outdent();
    void move_lines_up();
    void move_lines_down();
    void delete_lines();
    void select_line();

    [[nodiscard]] int position(TextPos pos) const;
    [[nodiscard]] TextPos text_pos(int position) const;

Q_SIGNALS:
    // Text or selection changed.
    void changed();
    // The document's content changed (not during input-method composition).
    void content_changed();

private:
    // Follows one modification of the document into m_text.
    void track(int position, int type, int length);
    // The UTF-16 offset of a byte position whose text before it is what m_text holds.
    [[nodiscard]] qsizetype utf16_offset(int position, long bytes_before_change);

    SciEditor* m_editor;
    QString m_text;
    // A deletion announced and not yet done: its UTF-16 offset and length.
    std::optional<std::pair<qsizetype, qsizetype>> m_deleting;
    bool m_utf16_index = false;
};

// One match of a search, in UTF-16 offsets into the text.
struct FindMatch {
    int start = 0;
    int length = 0;
    QStringList groups; // for regular expressions: the whole match, then each group
};

// Finds every match of a query in a text. Pure; any thread. A regular expression that does
// not compile finds nothing and reports it.
struct FindResult {
    std::vector<FindMatch> matches;
    bool bad_pattern = false;
};
[[nodiscard]] FindResult find_matches(
    const QString& text, const QString& query, bool case_sensitive, bool regex);
// The replacement for one match: "$&" the whole match, "$1".."$99" a group, "$$" a dollar.
[[nodiscard]] QString expand_replacement(
    const QString& replacement, const FindMatch& match, bool regex);

// The find state of one file: open or not, options, inputs and the last search's matches.
// Searches run on a snapshot off the UI thread; a newer search or edit drops older answers.
// UI thread only.
class FindController final : public QObject {
    Q_OBJECT
public:
    explicit FindController(EditorDoc& doc, QObject* parent = nullptr);

    [[nodiscard]] bool is_open() const { return m_open; }
    [[nodiscard]] bool replace_mode() const { return m_replace; }
    [[nodiscard]] bool case_sensitive() const { return m_case; }
    [[nodiscard]] bool regex() const { return m_regex; }
    [[nodiscard]] const QString& query() const { return m_query; }
    [[nodiscard]] const QString& replacement() const { return m_replacement; }
    [[nodiscard]] const std::vector<FindMatch>& matches() const { return m_matches; }
    [[nodiscard]] int selected() const { return m_selected; }
    [[nodiscard]] bool bad_pattern() const { return m_bad; }
    // Whether the last search has come back.
    [[nodiscard]] bool settled() const { return m_pending == 0; }

    void open_find();
    void open_replace();
    void close();
    void toggle_replace();
    void toggle_case();
    void toggle_regex();
    void set_query(const QString& text);
    void set_replacement(const QString& text);
    void next();
    void previous();
    void replace_current();
    void replace_all();

Q_SIGNALS:
    void state_changed();

private:
    void search();
    void settle(quint64 generation, FindResult result, QString snapshot);
    void select_current();

    EditorDoc& m_doc;
    bool m_open = false;
    bool m_replace = false;
    bool m_case = false;
    bool m_regex = false;
    QString m_query;
    QString m_replacement;
    std::vector<FindMatch> m_matches;
    QString m_snapshot;
    int m_selected = -1;
    bool m_bad = false;
    bool m_reveal = false;
    quint64 m_generation = 0;
    int m_pending = 0;
};

// The folding of one shown editor: regions from the lexer's fold levels.
class FoldController {
public:
    explicit FoldController(SciEditor& editor)
        : m_editor(&editor)
    {
    }

    struct Region {
        int start = 0;
        int end = 0;
    };
    // Every foldable region, start and end line indexes, in line order.
    [[nodiscard]] std::vector<Region> regions() const;
    void collapse(int line);
    // Whether the line starts a region that is collapsed.
    [[nodiscard]] bool is_collapsed(int line) const;
    void expand(int line);
    [[nodiscard]] int line_count() const;
    // Lines hidden by collapsed regions.
    [[nodiscard]] QList<int> hidden_lines() const;

private:
    QPointer<SciEditor> m_editor;
};

// The way out of the editor: asking the AI about a piece of code.
struct AiCodeRef {
    QString label;
    QString language;
    QString code;
};
struct EditorActions {
    std::function<void(const QString& prompt, const AiCodeRef& ref, const QString& mode)> ask_ai;
};

// The per-file controllers of the project open in a window, kept in step with its workspace
// in both directions: typed edits go into the workspace, outside changes into the editors.
// Made when a project is adopted, disposed when it leaves. UI thread only.
class EditorControllers final : public QObject {
    Q_OBJECT
public:
    explicit EditorControllers(project::ProjectWorkspace& workspace, QObject* parent = nullptr);
    ~EditorControllers() override;

    [[nodiscard]] project::ProjectWorkspace* workspace() const;
    [[nodiscard]] EditorDoc& of(const QString& path);
    [[nodiscard]] FindController& find_of(const QString& path);
    [[nodiscard]] EditorDoc* existing(const QString& path) const;
    [[nodiscard]] bool has(const QString& path) const { return m_editors.contains(path); }
    [[nodiscard]] QStringList paths() const { return m_editors.keys(); }

    [[nodiscard]] FoldController* fold_of(const QString& path) const;
    void set_fold(const QString& path, std::shared_ptr<FoldController> fold);

    [[nodiscard]] const std::optional<EditorActions>& actions() const { return m_actions; }
    void set_actions(EditorActions actions) { m_actions = std::move(actions); }

    // Selects `len` characters from `column` on 1-based `line`; both are clamped into the
    // file, and the caret is scrolled into view.
    void jump(const QString& path, int line, int column, int len = 0);
    // Forgets the controllers of files no longer open in a tab.
    void sync();
    void dispose();

Q_SIGNALS:
    // A path's controllers were dropped.
    void dropped(const QString& path);

private:
    struct Listener {
        bool is_wxml = false;
        int lines = 1;
        TextSel selection;
        QString written;
    };
    void on_content(const QString& path, EditorDoc& doc);
    void on_external(const QString& path);
    void auto_close(EditorDoc& doc, const TextSel& before, const TextSel& now);
    void drop(const QString& path);

    QPointer<project::ProjectWorkspace> m_workspace;
    QHash<QString, EditorDoc*> m_editors;
    QHash<QString, FindController*> m_finds;
    QHash<QString, std::shared_ptr<FoldController>> m_folds;
    QHash<QString, Listener> m_listeners;
    std::optional<EditorActions> m_actions;
    QMetaObject::Connection m_external;
    bool m_applying = false;
};

// The highlighting limits: beyond either the text shows without highlighting.
inline constexpr qint64 kHighlightTotalLimit = 4'194'304;
inline constexpr qint64 kHighlightLineLimit = 1'048'576;
// Whether a text within the limits: no line over the line limit and the lines before the
// last one within the total limit.
[[nodiscard]] bool within_highlight_limits(const QStringList& lines);
[[nodiscard]] bool within_highlight_limits(QStringView text);
// The same over an editor's document without copying it.
[[nodiscard]] bool within_highlight_limits(QsciScintilla& editor);

// Highlighting styles of one language under one brightness, built once and shared.
struct HighlightTheme {
    QString language;
    bool dark = false;
    // Style number -> colour and font attributes for the language's lexer.
    struct Style {
        QColor color;
        QColor background;
        bool italic = false;
        bool bold = false;
    };
    QHash<int, Style> styles;
};
[[nodiscard]] const HighlightTheme* code_theme(const QString& path, bool dark);
[[nodiscard]] const HighlightTheme& highlight_theme(const QString& language, bool dark);
// How many themes were built so far (each language and brightness once).
[[nodiscard]] int highlight_themes_built();
// A new lexer for a language id, owned by `parent`; none for ids without one.
[[nodiscard]] QsciLexer* make_lexer(const QString& language, QObject* parent);
// The one family the editor draws code in: the first installed fixed-pitch family of the
// list, with Chinese falling back to a plain sans face. Settled on the first call.
[[nodiscard]] QString editor_font_family(const QStringList& monospace);

// The editing surface of one open text file: the file's Scintilla editor with the IDE's
// settings, gutter, find bar, context menu and key bindings. Owned by the editor area; the
// editor itself belongs to the file's controller and is handed back when the view goes.
class EditorAutocomplete;

class CodeEditorView final : public QWidget {
    Q_OBJECT
public:
    CodeEditorView(const QString& path, EditorControllers& controllers, QWidget* parent = nullptr);
    ~CodeEditorView() override;

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] SciEditor* editor() const { return m_editor; }
    [[nodiscard]] EditorDoc* doc() const { return m_doc; }
    [[nodiscard]] FindBar* find_bar() const { return m_find_bar; }
    [[nodiscard]] EditorAutocomplete* autocomplete() const { return m_autocomplete; }
    // Whether the editor runs its lexer (off beyond the limits or for plain files).
    [[nodiscard]] bool highlighted() const;
    // Re-reads the preferences and the theme.
    void apply_settings();

    // The Scintilla style of line numbers, and of the caret line's number.
    [[nodiscard]] int number_style(bool caret_line) const;
    // Writes the numbers of the lines in view; the others are written as they scroll in.
    void write_line_numbers();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void apply_theme();
    // Styles the text beyond what has been shown, a few milliseconds at a time.
    void style_slice();
    // Starts the next slice now, or once the input has paused.
    void schedule_slice();
    // After a change of `length` bytes at `position`; -1 rescans the whole text.
    void check_limits(int position = -1, int length = 0);
    bool handle_key(QKeyEvent* e);

    QString m_path;
    QPointer<EditorControllers> m_controllers;
    QPointer<EditorDoc> m_doc;
    QPointer<SciEditor> m_editor;
    QPointer<QWidget> m_viewport;
    FindBar* m_find_bar;
    EditorAutocomplete* m_autocomplete;
    QTimer* m_styler;
    // When the last key, input-method text, wheel turn or press reached the view.
    QElapsedTimer m_last_input;
    bool m_lexer_on = false;
    bool m_dark = true;
    int m_number_styles = 0;
};

} // namespace zrv::ui::workbench
