#include "app/ui/workbench/lang_commands.h"

#include "app/core/agent/local_mirror.h"
#include "app/core/agent/run_shell.h"
#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/ext/languages.h"
#include "app/core/metrics/metrics.h"
#include "app/core/project/project_paths.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_hub.h"
#include "app/l10n/l10n.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/workbench/code_editor.h"
#include "app/ui/workbench/editor_commands.h"

#include <QSettings>

#include <memory>

namespace zrv::ui::workbench {

using app::t;

namespace {

constexpr char kDocs[] = "https://tobrin.dev/docs/languages";

LanguageCommandDeps& deps()
{
    static LanguageCommandDeps value;
    return value;
}

std::unique_ptr<editor::FormatRunner>& runner_slot()
{
    static std::unique_ptr<editor::FormatRunner> value;
    return value;
}

editor::FormatRunner& runner()
{
    std::unique_ptr<editor::FormatRunner>& value = runner_slot();
    if (!value) {
        editor::ShellRunner shell = deps().shell;
        if (!shell) {
            shell = [](const QString& command, const QString& folder, int timeout_ms,
                        std::function<void(editor::ShellEnd)> done) {
                agent::run_shell(command, folder, timeout_ms, [done](agent::ShellResult r) {
                    done(editor::ShellEnd { r.error, r.code, r.err, r.timeout });
                });
            };
        }
        value = std::make_unique<editor::FormatRunner>(shell, deps().format_timeout_ms);
    }
    return *value;
}

void track(const char* what)
{
    if (auto* metrics = metrics::Metrics::instance())
        metrics->track(QStringLiteral("ide_action"), cloud::Json { { "what", what } });
}

void say(const EditorCtx& ctx, const QString& text, bool error = false)
{
    if (ctx.mounted()) toast(ctx.context, text, std::nullopt, error);
}

// Commands from an extension run only once the user has seen and allowed their exact text;
// a changed text asks again.
void allowed(const EditorCtx& ctx, const QString& kind, const ext::LangDef& def,
    const QString& command, std::function<void()> go, std::function<void()> declined = {})
{
    const QString key = QStringLiteral("cmd:ok:") + kind + u':' + def.id();
    const std::unique_ptr<QSettings> settings = app::PrefStore::open();
    if (settings->value(key).toString() == command) {
        go();
        return;
    }
    if (!ctx.mounted()) {
        if (declined) declined();
        return;
    }
    const QString title
        = kind == QLatin1String("run") ? t("运行这条命令？") : t("用这条命令格式化？");
    confirm(ctx.context, title,
        t("来自「{lang}」语言支持：\n{cmd}", { { "lang", def.name() }, { "cmd", command } }),
        t("允许并运行"), false,
        [key, command, go = std::move(go), declined = std::move(declined)](bool yes) {
            if (!yes) {
                if (declined) declined();
                return;
            }
            app::PrefStore::open()->setValue(key, command);
            go();
        });
}

struct Place {
    QString folder;
    QString file;
};

// The file's place in the local copy: only a plain project path that lands inside the copy.
std::optional<Place> place_of(const EditorCtx& ctx, agent::LocalMirror& mirror)
{
    const Result<QString> folder = mirror.dir();
    if (!folder) {
        say(ctx, QString::fromStdString(folder.error().message), true);
        return std::nullopt;
    }
    const std::optional<QString> checked = project::check_path(ctx.path);
    const Result<agent::ResolvedPath> resolved = mirror.resolve(ctx.path);
    if (!checked || checked->isEmpty() || *checked != ctx.path || !resolved
        || !resolved.value().inside) {
        say(ctx, t("这个文件的路径放不进本机副本：{p}", { { "p", ctx.path } }), true);
        return std::nullopt;
    }
    return Place { folder.value(), resolved.value().path };
}

// The terminals' copy of the project, or, without terminals, a copy made for this command
// (held in `own`).
agent::LocalMirror& mirror_of(
    project::ProjectWorkspace& workspace, std::unique_ptr<agent::LocalMirror>& own)
{
    if (deps().mirror) {
        if (agent::LocalMirror* shared = deps().mirror(workspace)) return *shared;
    }
    const project::Project project = workspace.project();
    own = std::make_unique<agent::LocalMirror>([project] {
        return agent::MirrorProject { project.id(), project.name() };
    });
    return *own;
}

} // namespace

void install_language_commands(LanguageCommandDeps value)
{
    deps() = std::move(value);
    runner_slot().reset();
    LanguageCommandHooks hooks;
    hooks.has_format_command = [](const QString& path) { return has_format_command(path); };
    hooks.format_by_command = [](const EditorCtx& ctx) { format_by_command(ctx); };
    hooks.run_file = [](const EditorCtx& ctx) { run_file(ctx); };
    set_language_command_hooks(std::move(hooks));
}

bool has_format_command(const QString& path)
{
    const std::optional<ext::LangDef> def = ext::Languages::instance().of(path);
    return def && !def->format().isEmpty();
}

void run_file(const EditorCtx& ctx)
{
    const std::optional<ext::LangDef> def = ext::Languages::instance().of(ctx.path);
    if (!def || def->run().isEmpty()) {
        say(ctx,
            t("这种文件没有运行命令：装一个写了 run 的语言支持插件（文档：")
                + QString::fromLatin1(kDocs) + t("）"));
        return;
    }
    project::ProjectWorkspace* workspace = ctx.controllers ? ctx.controllers->workspace() : nullptr;
    terminal::TermHub* hub = workspace && deps().hub ? deps().hub(*workspace) : nullptr;
    if (!hub) {
        say(ctx, t("这个项目还没有终端"));
        return;
    }
    std::unique_ptr<agent::LocalMirror> own;
    const std::optional<Place> place = place_of(ctx, mirror_of(*workspace, own));
    if (!place) return;
    const QString command = editor::fill_command(def->run(), place->file, place->folder);
    QPointer<terminal::TermHub> keep(hub);
    allowed(ctx, QStringLiteral("run"), *def, def->run(), [ctx, keep, command] {
        if (!keep) return;
        keep->run_visible(command, [ctx](std::optional<QString> reason) {
            if (reason) say(ctx, *reason, true);
        });
        track("run_file");
    });
}

void format_by_command(const EditorCtx& ctx, bool quiet, std::function<void(bool)> done)
{
    const auto finish = [done](bool ok) {
        if (done) done(ok);
    };
    const std::optional<ext::LangDef> def = ext::Languages::instance().of(ctx.path);
    project::ProjectWorkspace* workspace = ctx.controllers ? ctx.controllers->workspace() : nullptr;
    if (!def || def->format().isEmpty() || !workspace || !ctx.mounted()) {
        finish(false);
        return;
    }
    std::unique_ptr<agent::LocalMirror> own;
    const std::optional<Place> place = place_of(ctx, mirror_of(*workspace, own));
    if (!place) {
        finish(false);
        return;
    }
    const QString command = def->format();
    allowed(
        ctx, QStringLiteral("format"), *def, command,
        [ctx, quiet, place = *place, command, finish] {
            if (!ctx.mounted()) {
                finish(false);
                return;
            }
            const QString start = ctx.ctl().text();
            runner().run(command, place.folder, place.file, start,
                [ctx, quiet, start, finish](editor::FormatOutcome outcome, QString filled) {
                    using Kind = editor::FormatOutcome::Kind;
                    if (!ctx.mounted()) {
                        finish(false);
                        return;
                    }
                    switch (outcome.kind) {
                    case Kind::Busy:
                        if (!quiet) say(ctx, t("这个文件正在格式化，等它跑完"));
                        finish(false);
                        return;
                    case Kind::Failed:
                        say(ctx,
                            t("格式化命令失败（退出码 {code}）：{why}",
                                { { "code", QString::number(outcome.code) },
                                    { "why",
                                        editor::failure_reason(
                                            outcome, filled, t("（30 秒没跑完）")) } }),
                            true);
                        finish(false);
                        return;
                    case Kind::ReadFailed:
                        say(ctx, t("读不回格式化的结果：{why}", { { "why", outcome.reason } }),
                            true);
                        finish(false);
                        return;
                    case Kind::Unchanged:
                    case Kind::Changed:
                        break;
                    }
                    EditorDoc& doc = ctx.ctl();
                    if (doc.text() != start) {
                        if (!quiet) say(ctx, t("格式化时内容又改了，没有套用"));
                        finish(false);
                        return;
                    }
                    if (outcome.kind == Kind::Unchanged) {
                        if (!quiet) say(ctx, t("已经是规整的了"));
                        finish(false);
                        return;
                    }
                    const int line = doc.selection().caret.line;
                    doc.set_text(outcome.text);
                    const int target = std::min(line, doc.line_count() - 1);
                    doc.set_selection({ { target, 0 }, { target, 0 } });
                    doc.scroll_to_caret();
                    track("format_cmd");
                    finish(true);
                });
        },
        [finish] { finish(false); });
}

void save_current(const EditorCtx& ctx, const std::function<void()>& flush)
{
    project::ProjectWorkspace* workspace = ctx.controllers ? ctx.controllers->workspace() : nullptr;
    // Only a text file has an editor to format.
    const bool formatting = app::Prefs::instance().format_on_save() && !ctx.path.isEmpty()
        && workspace && workspace->text(ctx.path).has_value();
    if (formatting && has_format_command(ctx.path)) {
        // The command runs for a while: what is typed so far is saved meanwhile, and the
        // formatted text in a second save.
        flush();
        format_by_command(ctx, true, [flush](bool changed) {
            if (changed) flush();
        });
        return;
    }
    if (formatting && can_format(ctx.path) && format_quiet(ctx)) track("format_save");
    flush();
}

} // namespace zrv::ui::workbench
