#pragma once

#include "app/ui/dialogs/dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QListWidget;
class QsciScintilla;

namespace zrv::ui::workbench {

class EditorControllers;
class EditorDoc;
class FindController;

// What an editor command runs on: the view it started from (dialogs and toasts go there),
// the file and the window's controllers. Made afresh for every command.
struct EditorCtx {
    QPointer<QWidget> context;
    QString path;
    QPointer<EditorControllers> controllers;

    [[nodiscard]] bool mounted() const;
    [[nodiscard]] bool has_sel() const;
    // Whether the window takes ask-AI requests: without an assistant the commands are left
    // out of the menu and the palette.
    [[nodiscard]] bool offers_ai() const;
    [[nodiscard]] EditorDoc& ctl() const;
    [[nodiscard]] FindController& find() const;
};

// One named editor command.
struct EditorCmd {
    const char* id;
    const char* label; // translated on every use
    const char* keys; // shown shortcut, "" for none; the host's form
    std::function<void(const EditorCtx&)> run;
    bool needs_sel = false;

    [[nodiscard]] QString text() const;
};

// The ask-AI commands ("aiExplain", "aiFix", "aiOpt").
[[nodiscard]] bool is_ai_command(const QString& id);

// The command table: palette order, shared by bindings, palette and context menu.
[[nodiscard]] const std::vector<EditorCmd>& editor_commands();
[[nodiscard]] const EditorCmd& cmd(const QString& id);
// Runs a command when its context is still there.
void run_command(const QString& id, const EditorCtx& ctx);

// The command a key press runs inside the editor, if any. Covers the program's bindings and
// the shown shortcuts Scintilla has no binding of its own for.
[[nodiscard]] std::optional<QString> editor_binding(const QKeyEvent* e);
[[nodiscard]] bool is_editor_binding(const QKeyEvent* e);
// Clears Scintilla's default keys that the table or the window's keys claim.
void install_editor_keys(QsciScintilla& editor);

// The palette's rows for a query: the table without "palette", without the selection
// commands when there is no selection, filtered by label or id.
[[nodiscard]] std::vector<const EditorCmd*> palette_rows(const QString& query, bool has_sel);

// The command palette over a window. Emits done() once with the chosen id or nothing.
class PaletteDialog final : public ModalOverlay {
    Q_OBJECT
public:
    PaletteDialog(QWidget* parent, bool has_sel, bool ai = true);

    [[nodiscard]] QLineEdit* field() const { return m_field; }
    [[nodiscard]] QListWidget* list() const { return m_list; }
    [[nodiscard]] int highlighted() const { return m_index; }
    [[nodiscard]] QStringList row_ids() const;
    [[nodiscard]] bool showing_empty() const;
    void choose(int row);

Q_SIGNALS:
    void done(std::optional<QString> id);

protected:
    void on_dismiss() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuild();

    bool m_has_sel;
    bool m_ai;
    QLineEdit* m_field;
    QListWidget* m_list;
    QLabel* m_empty;
    std::vector<const EditorCmd*> m_rows;
    int m_index = 0;
    bool m_finished = false;
};

PaletteDialog* show_palette(const EditorCtx& ctx);

// Language commands carried out by the extension side (run a file in a terminal, format it
// with the language's own command). The editor asks through these; unset, no file has a
// format command and running does nothing.
struct LanguageCommandHooks {
    std::function<bool(const QString& path)> has_format_command;
    std::function<void(const EditorCtx&)> format_by_command;
    std::function<void(const EditorCtx&)> run_file;
};
void set_language_command_hooks(LanguageCommandHooks hooks);

// Whether the built-in formatters take a file. None exist yet.
[[nodiscard]] bool can_format(const QString& path);

// The commands with more than one step.
void toggle_comment(const EditorCtx& ctx, bool block);
void fold_all(const EditorCtx& ctx);
void unfold_all(const EditorCtx& ctx);
PromptDialog* goto_line(const EditorCtx& ctx);
void copy_lines(const EditorCtx& ctx, bool up);
void format_file(const EditorCtx& ctx);
[[nodiscard]] bool format_quiet(const EditorCtx& ctx);
void ask_ai(const EditorCtx& ctx, const QString& kind);

} // namespace zrv::ui::workbench
