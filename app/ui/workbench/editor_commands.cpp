/*
 * Holds the editor's commands in one table of id, label, shown keys and action, and runs them by
 * id. editor_binding turns a key press into an id, and the palette lists the table and reports the
 * chosen id through a signal, which show_palette passes to run_command. install_editor_keys takes
 * the table's keys away from Scintilla, so that one press doesn't have two meanings. The actions
 * reach the document, search and folding through the controllers in EditorCtx. Line edits and
 * formatting are grouped into one undo step each.
 */
#include "app/ui/workbench/editor_commands.h"

#include "app/core/app/prefs.h"
#include "app/core/editor/comment.h"
#include "app/core/editor/format.h"
#include "app/core/editor/key_label.h"
#include "app/core/project/project_paths.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/ide_colors.h"
#include "app/ui/workbench/code_editor.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace zrv::ui::workbench {

using app::t;

// Commands that open a dialog or a toast need the widget as well as the controllers, so both are
// tested.
bool EditorCtx::mounted() const
{
    return context && controllers;
}

bool EditorCtx::has_sel() const
{
    // controllers is tested first because ctl() dereferences it.
    return controllers && ctl().has_selection();
}

bool EditorCtx::offers_ai() const
{
    // Three things have to be there: the controllers, their actions and the ask_ai callback.
    // ask_ai makes the same test before it runs.
    return controllers && controllers->actions() && controllers->actions()->ask_ai;
}

bool is_ai_command(const QString& id)
{
    // Must list the ids of the AI entries in build_commands. The palette uses this to drop them
    // when AI isn't on offer, so a new AI command has to be added here too.
    return id == u"aiExplain" || id == u"aiFix" || id == u"aiOpt";
}

// Dereferences controllers without a test, so the caller has to make sure they exist, as
// run_command does through mounted().
EditorDoc& EditorCtx::ctl() const
{
    return controllers->of(path);
}

FindController& EditorCtx::find() const
{
    return controllers->find_of(path);
}

QString EditorCmd::text() const
{
    // Translated at each call, since the table holds the source text and is built only once.
    return t(label);
}

namespace {

// One set for the whole process, made on first use. The callbacks are empty until
// set_language_command_hooks fills them, so users test each one before the call.
LanguageCommandHooks& hooks()
{
    static LanguageCommandHooks h;
    return h;
}

bool mac()
{
    return editor::host_key_style() == editor::KeyStyle::Mac;
}

std::vector<EditorCmd> build_commands()
{
    const bool on_mac = mac();
    // Wraps an EditorDoc method without arguments as a command action. The document is looked up
    // when the command runs, so the table is tied to no file.
    auto doc
        = [](void (EditorDoc::*op)()) { return [op](const EditorCtx& ctx) { (ctx.ctl().*op)(); }; };
    // The key strings are for display only. The keys that work come from bindings() and from
    // Scintilla's command set, so a shortcut changed here has to be changed there as well. A last
    // value of true marks a command that needs a selection, which palette_rows reads.
    return {
        { "aiExplain", "问 AI：解释这段代码", "",
            [](const EditorCtx& c) { ask_ai(c, QStringLiteral("explain")); } },
        { "aiFix", "让 AI 修改：修复这段代码", "",
            [](const EditorCtx& c) { ask_ai(c, QStringLiteral("fix")); } },
        { "aiOpt", "让 AI 修改：优化这段代码", "",
            [](const EditorCtx& c) { ask_ai(c, QStringLiteral("opt")); } },
        { "cut", "剪切", "Mod-X", doc(&EditorDoc::cut), true },
        { "copy", "复制", "Mod-C", doc(&EditorDoc::copy), true },
        { "paste", "粘贴", "Mod-V", doc(&EditorDoc::paste) },
        { "undo", "撤销", "Mod-Z", doc(&EditorDoc::undo) },
        // Shown as the keyboard page lists it; the editor also takes Mod-Y.
        { "redo", "重做", "Mod-Shift-Z", doc(&EditorDoc::redo) },
        { "selectAll", "全选", "Mod-A", doc(&EditorDoc::select_all) },
        { "format", "格式化文档", "Shift-Alt-F", [](const EditorCtx& c) { format_file(c); } },
        { "run", "运行当前文件", "",
            [](const EditorCtx& c) {
                if (hooks().run_file) hooks().run_file(c);
            } },
        { "comment", "切换行注释", "Mod-/", [](const EditorCtx& c) { toggle_comment(c, false); } },
        { "blockComment", "切换块注释", "Shift-Alt-A",
            [](const EditorCtx& c) { toggle_comment(c, true); } },
        { "find", "查找", "Mod-F", [](const EditorCtx& c) { c.find().open_find(); } },
        { "replace", "替换", on_mac ? "Alt-Mod-F" : "Mod-H",
            [](const EditorCtx& c) { c.find().open_replace(); } },
        { "gotoLine", "转到行…", "Ctrl-G", [](const EditorCtx& c) { goto_line(c); } },
        { "moveUp", "上移行", "Alt-↑", doc(&EditorDoc::move_lines_up) },
        { "moveDown", "下移行", "Alt-↓", doc(&EditorDoc::move_lines_down) },
        { "copyUp", "向上复制行", "Shift-Alt-↑", [](const EditorCtx& c) { copy_lines(c, true); } },
        { "copyDown", "向下复制行", "Shift-Alt-↓",
            [](const EditorCtx& c) { copy_lines(c, false); } },
        { "deleteLine", "删除行", "Mod-Shift-K", doc(&EditorDoc::delete_lines) },
        { "selectLine", "选中当前行", "Mod-L", doc(&EditorDoc::select_line) },
        { "indent", "增加缩进", "Mod-]", doc(&EditorDoc::indent) },
        { "outdent", "减少缩进", "Mod-[", doc(&EditorDoc::outdent) },
        { "foldAll", "折叠全部", "Ctrl-Alt-[", [](const EditorCtx& c) { fold_all(c); } },
        { "unfoldAll", "展开全部", "Ctrl-Alt-]", [](const EditorCtx& c) { unfold_all(c); } },
        { "upper", "转为大写", "",
            [](const EditorCtx& c) {
                c.ctl().replace_selection(c.ctl().selected_text().toUpper());
            },
            true },
        { "lower", "转为小写", "",
            [](const EditorCtx& c) {
                c.ctl().replace_selection(c.ctl().selected_text().toLower());
            },
            true },
        { "wrap", "切换自动换行", "Alt-Z",
            [](const EditorCtx&) {
                // Flips the shared preference instead of a setting of this one editor, which is
                // why the context goes unused.
                app::Prefs& prefs = app::Prefs::instance();
                prefs.set_word_wrap(!prefs.word_wrap());
            } },
        { "copyPath", "复制文件路径", "",
            [](const EditorCtx& c) {
                QGuiApplication::clipboard()->setText(c.path);
                // The path is copied either way; only the message needs a living widget.
                if (c.mounted()) toast(c.context, t("已复制：{path}", { { "path", c.path } }));
            } },
        { "palette", "命令面板…", "Mod-Shift-P", [](const EditorCtx& c) { show_palette(c); } },
    };
}

// The key combinations that run a command inside the editor. "Mod" is Control here.
struct Binding {
    Qt::KeyboardModifiers modifiers;
    int key;
    // Has to be an id of the command table, because cmd() accepts no other.
    const char* id;
};

const std::vector<Binding>& bindings()
{
    // On macOS Qt reports the Control key as MetaModifier and Command as ControlModifier, so
    // Control needs a different flag there.
    Qt::KeyboardModifier const mod = mac() ? Qt::MetaModifier : Qt::ControlModifier;
    static const std::vector<Binding> table = [mod] {
        std::vector<Binding> out = {
            { mod, Qt::Key_Slash, "comment" },
            { Qt::ShiftModifier | Qt::AltModifier, Qt::Key_A, "blockComment" },
            { Qt::ShiftModifier | Qt::AltModifier, Qt::Key_F, "format" },
            { mod | Qt::ShiftModifier, Qt::Key_P, "palette" },
            { Qt::ControlModifier, Qt::Key_G, "gotoLine" },
            { mod | Qt::ShiftModifier, Qt::Key_K, "deleteLine" },
            { Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Up, "copyUp" },
            { Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Down, "copyDown" },
            { mod, Qt::Key_BracketRight, "indent" },
            { mod, Qt::Key_BracketLeft, "outdent" },
            { Qt::AltModifier, Qt::Key_Z, "wrap" },
            // Shown in the table; Scintilla has no binding of its own for them.
            { Qt::AltModifier, Qt::Key_Up, "moveUp" },
            { Qt::AltModifier, Qt::Key_Down, "moveDown" },
            { mod, Qt::Key_L, "selectLine" },
            { Qt::ControlModifier | Qt::AltModifier, Qt::Key_BracketLeft, "foldAll" },
            { Qt::ControlModifier | Qt::AltModifier, Qt::Key_BracketRight, "unfoldAll" },
            { mod, Qt::Key_F, "find" },
        };
        // Replace is the one binding whose keys differ in shape by platform, matching the label
        // chosen in build_commands.
        if (!mac())
            out.push_back({ Qt::ControlModifier, Qt::Key_H, "replace" });
        else
            out.push_back({ Qt::AltModifier | Qt::MetaModifier, Qt::Key_F, "replace" });
        return out;
    }();
    return table;
}

}

const std::vector<EditorCmd>& editor_commands()
{
    // Built once and never changed afterwards, so the pointers palette_rows hands out stay valid.
    static const std::vector<EditorCmd> commands = build_commands();
    return commands;
}

const EditorCmd& cmd(const QString& id)
{
    for (const EditorCmd& c : editor_commands()) {
        if (id == QLatin1String(c.id)) return c;
    }
    // Callers pass ids of the table only.
    Q_ASSERT(false);
    // Reached only with an id outside the table. With assertions compiled out the caller gets the
    // first entry, so the id has to be right beforehand.
    return editor_commands().front();
}

void run_command(const QString& id, const EditorCtx& ctx)
{
    // Does nothing once the widget or the controllers are gone, which spares the actions that
    // test.
    if (!ctx.mounted()) return;
    cmd(id).run(ctx);
}

std::optional<QString> editor_binding(const QKeyEvent* e)
{
    // Drops other flags such as KeypadModifier, which Qt sets on arrow keys on macOS. With it left
    // in, Alt+Up would not equal the plain Alt of the moveUp entry.
    Qt::KeyboardModifiers const mods = e->modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    int key = e->key();
    // Some layouts report Shift+/ and the brackets with their shifted symbols.
    for (const Binding& b : bindings()) {
        // The modifiers have to match exactly, which keeps Alt+Up (moveUp) apart from Shift+Alt+Up
        // (copyUp).
        if (b.key == key && b.modifiers == mods) return QString::fromLatin1(b.id);
    }
    return std::nullopt;
}

bool is_editor_binding(const QKeyEvent* e)
{
    return editor_binding(e).has_value();
}

void install_editor_keys(QsciScintilla& editor)
{
    // Scintilla's own comment-free defaults that sit on keys the table or the window uses:
    // the window's save key, line delete and the keys of our bindings above.
    QsciCommandSet* commands = editor.standardCommands();
    // Plain ints, because QsciCommand stores a key and its modifiers as one int and the list is
    // compared with that.
    const int ctrl = Qt::CTRL;
    const int shift = Qt::SHIFT;
    const int alt = Qt::ALT;
    const QList<int> taken = {
        ctrl | Qt::Key_S,
        ctrl | Qt::Key_Slash,
        ctrl | Qt::Key_BracketLeft,
        ctrl | Qt::Key_BracketRight,
        ctrl | Qt::Key_L,
        ctrl | shift | Qt::Key_L,
        ctrl | shift | Qt::Key_K,
        ctrl | shift | Qt::Key_P,
        ctrl | Qt::Key_G,
        ctrl | Qt::Key_H,
        ctrl | Qt::Key_F,
        alt | Qt::Key_Up,
        alt | Qt::Key_Down,
        alt | shift | Qt::Key_Up,
        alt | shift | Qt::Key_Down,
        alt | Qt::Key_Z,
    };
    // Each command can have two keys, and either may be a taken one. Setting a key to 0 unbinds
    // it.
    for (QsciCommand* command : commands->commands()) {
        if (taken.contains(command->key())) command->setKey(0);
        if (taken.contains(command->alternateKey())) command->setAlternateKey(0);
    }
    // Redo answers the key the menus and the keyboard page show, beside Ctrl+Y.
    if (QsciCommand* redo = commands->find(QsciCommand::Redo)) {
        // Set as the alternate key so that the main one keeps working, and skipped if the main key
        // already is this combination.
        if (redo->key() != int(ctrl | shift | Qt::Key_Z))
            redo->setAlternateKey(int(ctrl | shift | Qt::Key_Z));
    }
    // Unbound whatever key it sits on, which leaves deleting lines to the deleteLine entry of the
    // bindings.
    if (QsciCommand* line_delete = commands->find(QsciCommand::LineDelete)) {
        line_delete->setKey(0);
        line_delete->setAlternateKey(0);
    }
}

std::vector<const EditorCmd*> palette_rows(const QString& query, bool has_sel)
{
    // Case and outer spaces don't count: "  FOLD " becomes "fold" and finds foldAll and unfoldAll
    // by their ids, whatever language the labels are in.
    const QString q = query.trimmed().toLower();
    std::vector<const EditorCmd*> out;
    for (const EditorCmd& c : editor_commands()) {
        // The palette doesn't list itself, and commands that need a selection, such as cut or
        // upper, are left out when there is none.
        if (QLatin1String(c.id) == u"palette" || (c.needs_sel && !has_sel)) continue;
        if (q.isEmpty() || c.text().toLower().contains(q)
            || QString::fromLatin1(c.id).toLower().contains(q))
            out.push_back(&c);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Palette

PaletteDialog::PaletteDialog(QWidget* parent, bool has_sel, bool ai)
    : ModalOverlay(parent)
    , m_has_sel(has_sel)
    , m_ai(ai)
    , m_field(new QLineEdit)
    , m_list(new QListWidget)
    , m_empty(new QLabel(t("没有匹配的命令")))
{
    const IdeColors& c = IdeTheme::ide(parent);
    card()->setFixedWidth(520);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(icon_text(Icon::Search));
    icon->setFont(icon_font(15));
    set_text_color(*icon, c.text_muted);
    row->addWidget(icon);
    m_field->setPlaceholderText(t("输入命令，例：格式化、注释、折叠…"));
    m_field->setFrame(false);
    m_field->setFont(ui_font(14));
    row->addWidget(m_field, 1);
    column->addLayout(row);
    m_list->setFrameShape(QFrame::NoFrame);
    // The list never takes the focus, so typing stays in the field. The arrow keys reach the list
    // through eventFilter.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMaximumHeight(380);
    m_list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;}"
                                         "QListWidget::item:selected{background:%1;}")
                              .arg(c.selection.name(QColor::HexArgb)));
    column->addWidget(m_list);
    m_empty->setFont(ui_font(13));
    set_text_color(*m_empty, c.text_muted);
    column->addWidget(m_empty);
    // A new query starts again at the first row, since the old index would point at an unrelated
    // command.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_index = 0;
        rebuild();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (!m_rows.empty()) choose(m_index);
    });
    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    m_field->installEventFilter(this);
    rebuild();
    // The card needs its final size before it is placed. In a parent 800 high, a card of 200 gets
    // its top at 160 - 100 = 60; at 400 the sum is -20 and it is held at 0.
    card()->adjustSize();
    // Centred across, its centre a fifth of the way down.
    card()->move((width() - card()->width()) / 2, std::max(0, height() / 5 - card()->height() / 2));
    show();
    raise();
    // Comes after show(), as a hidden field can't take the focus at once.
    m_field->setFocus();
}

QStringList PaletteDialog::row_ids() const
{
    QStringList out;
    for (const EditorCmd* c : m_rows)
        out.append(QString::fromLatin1(c->id));
    return out;
}

bool PaletteDialog::showing_empty() const
{
    return m_rows.empty();
}

void PaletteDialog::rebuild()
{
    // m_rows and the list widget are filled in the same order, so a list row can be used as an
    // index into m_rows. choose() relies on this.
    m_rows = palette_rows(m_field->text(), m_has_sel);
    if (!m_ai)
        std::erase_if(m_rows,
            [](const EditorCmd* command) { return is_ai_command(QLatin1String(command->id)); });
    // The empty case is split off because clamp needs its upper bound to be no less than its lower
    // one, and here it would be -1.
    m_index = m_rows.empty() ? 0 : std::clamp(m_index, 0, int(m_rows.size()) - 1);
    m_list->clear();
    const IdeColors& c = IdeTheme::ide(this);
    for (const EditorCmd* command : m_rows) {
        auto* item = new QListWidgetItem(m_list);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 0, 10, 0);
        auto* label = new QLabel(command->text());
        label->setFont(ui_font(13));
        set_text_color(*label, c.text);
        layout->addWidget(label, 1);
        // Tests the first character, so a command with an empty key string gets no key label.
        if (*command->keys) {
            // Read as UTF-8 because some of the key strings hold arrow characters.
            auto* keys = new QLabel(editor::key_label(QString::fromUtf8(command->keys)));
            keys->setFont(ui_font(12));
            set_text_color(*keys, c.text_muted);
            layout->addWidget(keys);
        }
        item->setSizeHint(QSize(0, 32));
        m_list->setItemWidget(item, row);
    }
    m_list->setCurrentRow(m_rows.empty() ? -1 : m_index);
    m_list->setVisible(!m_rows.empty());
    m_empty->setVisible(m_rows.empty());
    // Follows from the row height of 32 set above, plus 4. Five rows take 164; twelve would take
    // 388, so the list stops at 380 and scrolls.
    m_list->setFixedHeight(std::min(380, int(m_rows.size()) * 32 + 4));
    card()->adjustSize();
}

void PaletteDialog::choose(int row)
{
    // m_finished is shared with on_dismiss, so done is sent once at most, whichever of the two
    // comes first. The range test covers a row that no longer exists.
    if (m_finished || row < 0 || row >= int(m_rows.size())) return;
    m_finished = true;
    Q_EMIT done(QString::fromLatin1(m_rows[size_t(row)]->id));
    close_overlay();
}

void PaletteDialog::on_dismiss()
{
    if (m_finished) return;
    m_finished = true;
    // An empty value tells the receiver that the palette closed without a choice.
    Q_EMIT done(std::nullopt);
    close_overlay();
}

bool PaletteDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_field && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Down) {
            // The next rebuild holds it at the last row.
            ++m_index;
            rebuild();
            return true;
        }
        if (key->key() == Qt::Key_Up) {
            // Held at the first row, so Up doesn't wrap round to the end.
            m_index = std::max(0, m_index - 1);
            rebuild();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
    }
    return ModalOverlay::eventFilter(watched, e);
}

PaletteDialog* show_palette(const EditorCtx& ctx)
{
    if (!ctx.mounted()) return nullptr;
    // The selection and the AI offer are read once, on opening. The palette keeps these answers
    // for as long as it is shown.
    auto* dialog = new PaletteDialog(ctx.context, ctx.has_sel(), ctx.offers_ai());
    // ctx.context is also the receiver, so the connection ends with that widget. mounted() is
    // asked again because the choice comes later than this call.
    QObject::connect(dialog, &PaletteDialog::done, ctx.context, [ctx](std::optional<QString> id) {
        if (id && ctx.mounted()) run_command(*id, ctx);
    });
    return dialog;
}

// ---------------------------------------------------------------------------------------
// Comment, fold and line commands

void set_language_command_hooks(LanguageCommandHooks h)
{
    hooks() = std::move(h);
}

bool can_format(const QString& path)
{
    return editor::can_format(path);
}

void toggle_comment(const EditorCtx& ctx, bool block)
{
    const std::optional<editor::CommentSyntax> syntax = editor::comment_of(
        ctx.path, block ? editor::CommentKind::Block : editor::CommentKind::Line);
    // A file type without this kind of comment is left as it is.
    if (!syntax) return;
    EditorDoc& doc = ctx.ctl();
    const TextSel sel = doc.selection();
    const int from = sel.start().line;
    const int to = sel.end().line;
    QStringList lines;
    for (int line = from; line <= to; ++line)
        lines.append(doc.line(line));
    // Groups the replacement into one undo step.
    doc.editor()->beginUndoAction();
    doc.select_lines(from, to);
    doc.replace_selection(editor::toggle_comment(lines, *syntax).join(u'\n'));
    doc.editor()->endUndoAction();
    // Selects the same line numbers again, so running the command twice acts on the same lines.
    // This counts on toggle_comment giving back as many lines as it was given.
    doc.select_lines(from, to);
}

void fold_all(const EditorCtx& ctx)
{
    FoldController* fold = ctx.controllers->fold_of(ctx.path);
    if (!fold) return;
    std::vector<FoldController::Region> regions;
    for (const auto& r : fold->regions()) {
        // Keeps a region only if at least one line lies between its start and end: 4 to 6 stays, 4
        // to 5 goes.
        if (r.end - r.start - 1 > 0) regions.push_back(r);
    }
    std::vector<FoldController::Region> outer;
    for (const auto& r : regions) {
        // Finds the outermost regions. Of 0–20, 3–8 and 25–30, the second lies within the first
        // and is dropped. Two regions with equal bounds don't count as enclosing each other, or
        // both would vanish.
        const bool enclosed = std::any_of(regions.begin(), regions.end(), [&r](const auto& o) {
            return o.start <= r.start && o.end >= r.end && (o.start != r.start || o.end != r.end);
        });
        if (!enclosed) outer.push_back(r);
    }
    // Collapsed from the bottom up, so each step leaves the regions above it, still to be done,
    // where they were.
    std::sort(
        outer.begin(), outer.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
    for (const auto& r : outer)
        fold->collapse(r.start);
}

void unfold_all(const EditorCtx& ctx)
{
    FoldController* fold = ctx.controllers->fold_of(ctx.path);
    if (!fold) return;
    // Goes over the lines again in case some still report as collapsed after a pass, and stops at
    // the first pass that finds none. The limit of six guarantees an end.
    for (int pass = 0; pass < 6; ++pass) {
        bool expanded = false;
        for (int line = fold->line_count() - 1; line >= 0; --line) {
            if (fold->is_collapsed(line)) {
                fold->expand(line);
                expanded = true;
            }
        }
        if (!expanded) break;
    }
}

PromptDialog* goto_line(const EditorCtx& ctx)
{
    if (!ctx.mounted()) return nullptr;
    // Counted when the prompt opens; the hint, the check and the final parse all use this number.
    const int n = ctx.ctl().line_count();
    const QString count = QString::number(n);
    // Used both to check the input and to read the result, so the two can't disagree. With 120
    // lines, "1" and "120" pass, while "0", "121" and "abc" give nothing.
    auto parse = [n](const QString& text) -> std::optional<int> {
        bool ok = false;
        int const line = text.toInt(&ok);
        if (!ok || line < 1 || line > n) return std::nullopt;
        return line;
    };
    PromptOptions options;
    options.hint = t("1 到 {n}", { { "n", count } });
    options.ok = t("转到");
    options.check = [parse, count](const QString& text) -> std::optional<QString> {
        // For a check, an empty value means the input is fine and a string is the message to show.
        if (parse(text)) return std::nullopt;
        return t("填 1 到 {n} 之间的行号", { { "n", count } });
    };
    return prompt(ctx.context, t("转到行"), options, [ctx, parse](std::optional<QString> text) {
        // No text means there is nothing to jump to, and the controllers may have gone while the
        // prompt was open. The line is passed on as typed, counted from 1, unlike the lines of a
        // TextSel.
        if (!text || !ctx.controllers) return;
        if (std::optional<int> line = parse(*text)) ctx.controllers->jump(ctx.path, *line, 0);
    });
}

void copy_lines(const EditorCtx& ctx, bool up)
{
    EditorDoc& doc = ctx.ctl();
    const TextSel sel = doc.selection();
    const int from = sel.start().line;
    const int to = sel.end().line;
    QStringList block;
    for (int line = from; line <= to; ++line)
        block.append(doc.line(line));
    const QString text = block.join(u'\n');
    doc.editor()->beginUndoAction();
    if (up) {
        // Inserted at the start of the first line, the copy takes over the numbers from..to and
        // pushes the original down. Selecting the same numbers therefore marks the upper copy.
        doc.set_selection({ { from, 0 }, { from, 0 } });
        doc.replace_selection(text + u'\n');
        doc.editor()->endUndoAction();
        doc.select_lines(from, to);
        return;
    }
    // Inserting after the last character with the line break in front also works on the last line
    // of a file, which has no line below it.
    const int end = int(doc.line(to).size());
    doc.set_selection({ { to, end }, { to, end } });
    doc.replace_selection(u'\n' + text);
    doc.editor()->endUndoAction();
    doc.select_lines(to + 1, to + (to - from) + 1);
}

namespace {

// Puts the formatted text in with one edit and the caret at the start of the line the
// selection ended on, or of the last line when the text got shorter.
void apply_formatted(EditorDoc& doc, const QString& formatted)
{
    // Read first, because select_all replaces the selection it comes from.
    const int line = doc.selection().end().line;
    doc.editor()->beginUndoAction();
    doc.select_all();
    doc.replace_selection(formatted);
    doc.editor()->endUndoAction();
    const int target = std::max(0, std::min(line, doc.line_count() - 1));
    doc.set_selection({ { target, 0 }, { target, 0 } });
    doc.scroll_to_caret();
}

// The formatters write line feeds only; a file that uses CR LF keeps them, as Enter does, so
// formatting neither turns a Windows file over to line feeds nor reports a tidy one as changed.
QString with_file_line_ends(const EditorDoc& doc, QString formatted)
{
    // Expects text with bare line feeds; a carriage return already there would be doubled.
    if (doc.editor()->eolMode() == QsciScintilla::EolWindows)
        formatted.replace(u'\n', QStringLiteral("\r\n"));
    return formatted;
}

} // namespace

void format_file(const EditorCtx& ctx)
{
    // A format command for the path takes precedence over the built-in formatter, which is then
    // not tried at all, even if format_by_command is unset.
    if (hooks().has_format_command && hooks().has_format_command(ctx.path)) {
        if (hooks().format_by_command) hooks().format_by_command(ctx);
        return;
    }
    if (!can_format(ctx.path)) {
        if (ctx.mounted()) toast(ctx.context, t("这种文件不能格式化"));
        return;
    }
    EditorDoc& doc = ctx.ctl();
    const QString text = doc.text();
    const Result<QString, editor::FormatError> result = editor::format_code(ctx.path, text);
    // Text that can't be parsed is reported with its line, and the document isn't touched.
    if (result.is_error()) {
        const editor::FormatError& error = result.error();
        if (ctx.mounted())
            toast(ctx.context,
                t("JSON 第 {n} 行写得不对：{e}",
                    { { "n", QString::number(error.line) }, { "e", error.message } }),
                std::nullopt, true);
        return;
    }
    // Line ends are put right before the comparison, or a tidy CR LF file would look changed.
    const QString formatted = with_file_line_ends(doc, result.value());
    // Returning here means no edit is made and no undo step is added for a file that is already
    // tidy.
    if (formatted == text) {
        if (ctx.mounted()) toast(ctx.context, t("已经是规整的了"));
        return;
    }
    apply_formatted(doc, formatted);
}

// Formats without messages and without asking the format hooks. True means the document was
// changed; an unsupported type, a parse error and an already tidy text all give false.
bool format_quiet(const EditorCtx& ctx)
{
    if (!can_format(ctx.path)) return false;
    EditorDoc& doc = ctx.ctl();
    const QString text = doc.text();
    const Result<QString, editor::FormatError> result = editor::format_code(ctx.path, text);
    if (result.is_error()) return false;
    const QString formatted = with_file_line_ends(doc, result.value());
    if (formatted == text) return false;
    apply_formatted(doc, formatted);
    return true;
}

void ask_ai(const EditorCtx& ctx, const QString& kind)
{
    if (!ctx.controllers || !ctx.controllers->actions() || !ctx.controllers->actions()->ask_ai)
        return;
    EditorDoc& doc = ctx.ctl();
    QString code;
    int from = 1;
    int to = doc.line_count();
    if (doc.has_selection()) {
        code = doc.selected_text();
        const TextSel sel = doc.selection();
        from = sel.start().line + 1;
        to = sel.end().line + 1;
    } else {
        // Caps what is sent from an unselected file at 12000 UTF-16 units; a shorter text goes
        // whole.
        code = doc.text().left(12000);
    }
    QString prompt;
    // A kind other than "explain" or "fix" is treated as a request to optimise.
    if (kind == u"explain")
        prompt = t("解释这段代码在做什么、有没有问题");
    else if (kind == u"fix")
        prompt = t("找出这段代码的问题并直接改好");
    else
        prompt = t("优化这段代码（可读性、性能），直接改");
    const QString label = t("{path} 第 {from}–{to} 行",
        { { "path", ctx.path }, { "from", QString::number(from) }, { "to", QString::number(to) } });
    // Maps a file extension to the language tag sent along with the code. An extension not listed
    // gives an empty tag.
    static const QHash<QString, QString> kTags = {
        { QStringLiteral("wxml"), QStringLiteral("wxml") },
        { QStringLiteral("wxss"), QStringLiteral("wxss") },
        { QStringLiteral("js"), QStringLiteral("javascript") },
        { QStringLiteral("wxs"), QStringLiteral("wxs") },
        { QStringLiteral("json"), QStringLiteral("json") },
    };
    const AiCodeRef ref { label, kTags.value(project::ext_of(ctx.path)), code };
    // Explaining goes out in "chat" mode; the other kinds, whose prompts ask for the code to be
    // changed, use "agent".
    ctx.controllers->actions()->ask_ai(
        prompt, ref, kind == u"explain" ? QStringLiteral("chat") : QStringLiteral("agent"));
}

} // namespace zrv::ui::workbench
