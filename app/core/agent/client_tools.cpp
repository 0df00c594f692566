/*
 * Describes and runs the tools that a model's turn can call on the user's own machine: the app's
 * settings, shell commands, terminals, files and forwarded MCP calls. run() picks the tool by
 * name, and the answer goes to the ToolDone callback, often after an approval and a terminal or
 * shell run. Local file work follows one pattern: resolve the path, decide whether it really lies
 * in the project's folder, ask where needed, push the project down to disk, act, and pull changes
 * back up after a write. Callbacks that outlive a question or a command hold a QPointer to the
 * object, because the project may close meanwhile.
 */
#include "app/core/agent/client_tools.h"

#include "app/core/agent/chat_msg.h"
#include "app/core/agent/local_mirror.h"
#include "app/core/agent/run_shell.h"
#include "app/core/app/prefs.h"
#include "app/core/app/settings_registry.h"
#include "app/core/project/workspace.h"
#include "app/core/terminal/term_hub.h"
#include "app/core/terminal/term_places.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace zrv::agent {

namespace {

using Json = cloud::Json;

// 200 × 1024 bytes, the 200KB named in the refusal text of read_file; change both together.
constexpr qint64 kMaxReadBytes = 204'800;
constexpr int kMaxListed = 300;

Json text_answer(const QString& text)
{
    return Json { { "text", text.toStdString() } };
}

Json error_answer(const QString& text)
{
    return Json { { "error", text.toStdString() } };
}

// Accepts values that are not strings: a number 14 sent for a text argument arrives as "14".
// Missing and null both give the empty string, so callers cannot tell them apart.
QString text_arg(const Json& args, const char* key)
{
    const auto it = args.find(key);
    return it == args.end() ? QString() : json_text(*it);
}

// Only a JSON true counts. The string "true" reads as false, so a flag sent as text has no effect.
bool flag_arg(const Json& args, const char* key)
{
    const auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

// A number argument: none when absent or null, an error when it is not a number.
Result<std::optional<double>> number_arg(const Json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::optional<double>();
    if (!it->is_number())
        return Error::make(ErrorKind::InvalidArgument, std::string("参数 ") + key + " 要是数字");
    const double value = it->get<double>();
    if (!std::isfinite(value))
        return Error::make(ErrorKind::InvalidArgument, std::string("参数 ") + key + " 要是数字");
    return std::optional<double>(value);
}

// Cuts toward zero, so 2.9 gives 2, and holds large values at the ends of int. The range tests
// come first because casting an out-of-range double to int is undefined behaviour.
int saturate(double value)
{
    if (!std::isfinite(value)) return 0;
    if (value >= 2'147'483'647.0) return 2'147'483'647;
    // Written as a subtraction because 2147483648 does not fit in int, so negating it would not
    // give an int constant.
    if (value <= -2'147'483'648.0) return -2'147'483'647 - 1;
    return static_cast<int>(value);
}

Json param(const char* type, const char* description)
{
    return Json { { "type", type }, { "description", description } };
}

// Builds one entry of the tool list, with the arguments described as a JSON schema object. A key
// in `required` should also be present in `properties`; nothing here checks that.
Json spec(const char* name, int timeout, const char* description, Json properties,
    std::initializer_list<const char*> required)
{
    Json list = Json::array();
    for (const char* key : required)
        list.push_back(key);
    return Json { { "name", name }, { "description", description }, { "timeout", timeout },
        { "parameters",
            Json { { "type", "object" }, { "properties", std::move(properties) },
                { "required", std::move(list) } } } };
}

constexpr const char* kRisk
    = "你判断这一步有风险时设 true：会删除或覆盖项目以外的文件、改系统设置、装系统级软件（sudo / "
      "brew / "
      "全局 npm）、推送 / "
      "发布到外部、发消息或邮件、花钱。设了会先请用户确认；编译、测试、装项目依赖、读写项目里的文件"
      "都不用设";

// Writes a file without following a link at its name: the text goes to a fresh file beside
// it, which then replaces whatever the name was (a link included).
Result<void> write_no_follow(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary sits in the target's own folder so that the rename stays within one file
    // system, which rename needs. The process id keeps two running copies of the app from picking
    // the same name.
    const QByteArray temp = target + ".tobrin-" + QByteArray::number(::getpid()) + ".tmp";
    // O_EXCL makes the open fail if the name already exists, even as a link, so the bytes can only
    // go into a file created here.
    const int fd
        = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Error::make(ErrorKind::Io, "写不了：" + path.toStdString());
    qsizetype done = 0;
    // One write call may take only part of the data, so the loop continues from `done` until all
    // of it is out. Empty content skips the loop and still yields an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal that arrives before any byte was written is no failure; the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.constData());
            return Error::make(ErrorKind::Io, "写不了：" + path.toStdString());
        }
        done += n;
    }
    ::close(fd);
    // Until this succeeds the old file is untouched, and each failure path after the open removes
    // the temporary.
    if (::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return Error::make(ErrorKind::Io, "写不了：" + path.toStdString());
    }
    return {};
}

} // namespace

ClientTools::ClientTools(project::ProjectWorkspace& workspace, Approve approve,
    std::function<ToolPlaces()> places, QObject* parent)
    : QObject(parent)
    , m_workspace(&workspace)
    , m_approve(std::move(approve))
    , m_places(std::move(places))
{
}

ClientTools::~ClientTools() = default;

// Looks at the prefix only. A name with the right prefix but no such tool still comes to run(),
// which answers that it does not exist.
bool ClientTools::handles(const QString& name)
{
    return name.startsWith(QLatin1String("ide_")) || name.startsWith(QLatin1String("local_"));
}

// The order of the tests matters. The "auto" policy allows everything, even outside the project
// folder. The "allow all" answer covers only what is inside: with allow_all true, a read of a file
// elsewhere has `outside` set and still asks. The risk mark plays no part in the decision.
Consent consent(const QString& policy, bool allow_all, const Approval& approval)
{
    if (policy == QLatin1String("auto")) return Consent::Allow;
    if (allow_all && !approval.outside) return Consent::Allow;
    return Consent::Ask;
}

// The two settings tools are always offered, the local ones only when `local_on` is set. The names
// must match those that run() compares with, and the argument keys those its handlers read; a
// renamed entry would otherwise be answered as an unknown tool.
Json ClientTools::specs(bool local_on)
{
    Json list = Json::array();
    list.push_back(spec("ide_settings", 30,
        "列出Tobrin IDE 的本机设置：key｜名字｜现在的值｜可选值。用户要改外观、编辑器、预览、AI "
        "相关的设置时先看它",
        Json::object(), {}));
    list.push_back(spec("ide_set_setting", 30,
        "改一项Tobrin IDE 的本机设置（key 与可选值见 ide_settings；动作类的 value 写 "
        "run）。改完马上生效",
        Json { { "key", param("string", "设置的 key，例 theme、editor.fontSize") },
            { "value",
                param("string", "新的值：开关写 true / false，选项写可选值里等号左边的那个") } },
        { "key", "value" }));
    if (!local_on) return list;
    list.push_back(spec("local_run_command", 900,
        "在用户这台电脑上、IDE 的终端里运行一条命令（用户自己的 shell "
        "与环境变量），默认目录是项目的本机文件夹。"
        "自动挑空闲的终端跑，都在忙就新开一个（用户在终端面板里看得到）；跑之前把项目写到这个文件夹"
        "，"
        "跑完把改了 / 新建的文字文件同步回项目。直接执行，只有你标了 risky 才先问用户",
        Json { { "command", param("string", "要运行的命令") },
            { "cwd", param("string", "在哪个目录跑（可空：项目的本机文件夹）") },
            { "background",
                param("boolean",
                    "不会自己结束的（起服务、watch）设 true：看几秒输出就回，命令留在终端里跑") },
            { "wait", param("number", "background 时先看几秒（默认 6，最多 60）") },
            { "timeout", param("number", "最多跑几秒（默认 180，最多 1800；到了按 Ctrl-C）") },
            { "terminal", param("number", "指定第几个终端（一般不填，让它自动挑）") },
            { "risky", param("boolean", kRisk) },
            { "why", param("string", "risky 时用一句话告诉用户为什么要确认") } },
        { "command" }));
    list.push_back(spec("local_terminal_output", 60,
        "看本机某个终端最近的输出与状态（后台服务的日志、长命令跑到哪了）",
        Json { { "terminal", param("number", "第几个终端（local_run_command 回的终端号）") } },
        { "terminal" }));
    list.push_back(spec("local_terminal_stop", 60,
        "停掉本机某个终端里在跑的命令（Ctrl-C）；close: true 连终端一起关",
        Json { { "terminal", param("number", "第几个终端") },
            { "close", param("boolean", "连终端一起关") } },
        { "terminal" }));
    list.push_back(spec("local_read_file", 300,
        "读本机的一个文字文件（相对路径按项目的本机文件夹算，也可以是绝对路径）",
        Json { { "path", param("string", "路径") } }, { "path" }));
    list.push_back(spec("local_write_file", 300,
        "写本机的一个文字文件（相对路径按项目的本机文件夹算，写在里面的会同步回项目；也可以是绝对路"
        "径）",
        Json { { "path", param("string", "路径") }, { "content", param("string", "完整内容") },
            { "risky", param("boolean", kRisk) },
            { "why", param("string", "risky 时用一句话说明") } },
        { "path", "content" }));
    list.push_back(
        spec("local_list_dir", 300, "列出本机一个目录里的文件与子目录（可空：项目的本机文件夹）",
            Json { { "path", param("string", "目录") } }, {}));
    return list;
}

// Text for the model that goes with specs(): the settings part is always there, while the part on
// local tools needs both the preference and a known mirror folder, whose path is written into the
// text.
QString ClientTools::rule_for(const std::optional<QString>& mirror_path)
{
    QString rule = QStringLiteral(
        "你运行在Tobrin IDE 桌面版（linux）里。用户想改 IDE "
        "本身的设置（主题、字号、自动换行、默认模式、预览横竖屏、"
        "思考深度…）时用 ide_settings 看、ide_set_setting 改，改完一句话告诉用户。");
    if (!app::Prefs::instance().local_tools() || !mirror_path) return rule;
    rule += QStringLiteral("\n你能用 local_* 在用户的电脑上跑命令、读写文件：项目的本机文件夹是 ")
        + *mirror_path
        + QStringLiteral("（命令默认在这里跑，跑完改了的文字文件会同步回项目）。命令在 IDE "
                         "的终端里跑（用户看得到），"
                         "自动挑空闲的终端、都忙就新开：起服务（go run、npm run dev "
                         "这类不会自己结束的）一定用 background: "
                         "true，之后 local_terminal_output 看日志、local_terminal_stop "
                         "停掉；互不相干的几件事（同时编译前后端）"
                         "可以在同一步里调几次，会在不同终端里同时跑。编译、跑测试、装依赖、起后端"
                         "联调、分析文件、生成文档、"
                         "跑脚本都用它，直接执行、不用等用户。风险由你判断：会删项目外的文件、改系"
                         "统设置、装系统级软件、"
                         "对外发布 / 推送、发消息、花钱的，调用时设 risky: true 并在 why "
                         "里说明，用户确认后才执行；"
                         "用户在这次对话里明确要你做的事照做，不要反复确认。");
    return rule;
}

std::optional<QString> ClientTools::mirror_path() const
{
    if (!m_workspace) return std::nullopt;
    return agent::mirror_path(m_workspace->project().id(), m_workspace->project().name());
}

bool ClientTools::really_inside(const QString& path, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist or an empty name, so callers
    // that pass an empty folder after an error get "outside".
    if (root.isEmpty()) return false;
    // The deepest part of the path that exists decides where the rest would land.
    QString existing = normalise_path(path);
    QString rest;
    // exists() follows links and is false for a dangling one. Without the isSymLink test the loop
    // would climb past such a link and treat its name as an ordinary missing file.
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0) return false;
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    QString real = QFileInfo(existing).canonicalFilePath();
    // A dangling link points nowhere we can check.
    if (real.isEmpty()) return false;
    real = normalise_path(real + rest);
    // The added slash keeps a sibling out: with root /p, the path /p2/x starts with the root's
    // text but is not inside it.
    return real == root || real.startsWith(root + u'/');
}

// Uses the shared mirror pair only when both halves are given; otherwise it builds its own set
// once and keeps it. The hub comes from the shared places in either case and may be null. The
// returned pointers are not owned by the caller. Building the own set dereferences m_workspace, so
// the workspace must be alive at that moment.
ClientTools::Places ClientTools::places()
{
    ToolPlaces shared = m_places ? m_places() : ToolPlaces {};
    if (shared.mirror && shared.local) return Places { shared.hub, shared.mirror, shared.local };
    if (!m_own_local) {
        QPointer<project::ProjectWorkspace> workspace = m_workspace;
        m_own_local = std::make_unique<LocalMirror>([workspace] {
            if (!workspace) return MirrorProject {};
            return MirrorProject { workspace->project().id(), workspace->project().name() };
        });
        m_own_term_workspace = std::make_unique<terminal::ProjectTermWorkspace>(*m_workspace);
        // The mirror's callback holds this raw pointer, so m_own_local must not be replaced while
        // m_own_mirror is in use.
        LocalMirror* local = m_own_local.get();
        m_own_mirror = std::make_unique<terminal::PlainTermMirror>(
            *m_own_term_workspace, [local] { return local->dir(); });
    }
    return Places { shared.hub, m_own_mirror.get(), m_own_local.get() };
}

// With no approver set, the answer is a refusal. The decision may arrive before this returns or
// much later, so callers must finish their own work before calling it.
void ClientTools::ask(Approval approval, std::function<void(bool)> decided)
{
    if (!m_approve) return decided(false);
    m_approve(approval, std::move(decided));
}

// The order of the checks is part of the behaviour: the settings tools come first and work with
// local tools switched off or the project closed, and all others need both. Arguments that are not
// an object are treated as empty, so the handlers can look up keys without testing the type.
void ClientTools::run(const QString& name, const Json& raw_args, ToolDone done)
{
    const Json args = raw_args.is_object() ? raw_args : Json::object();
    if (name == QLatin1String("ide_settings")) return done(text_answer(app::settings_for_ai()));
    if (name == QLatin1String("ide_set_setting")) {
        // The agent's own entry: it never switches approvals to "auto" for itself.
        app::apply_setting_for_agent(text_arg(args, "key"), text_arg(args, "value"),
            [done](const QString& text) { done(text_answer(text)); });
        return;
    }
    if (!app::Prefs::instance().local_tools())
        return done(text_answer(QStringLiteral("本机工具没开（设置 → AI 与工具 → 本机工具）")));
    if (!m_workspace) return done(error_answer(QStringLiteral("项目已经关了")));
    if (name.startsWith(QLatin1String("local_mcp_"))) {
        if (!mcp_call) return done(text_answer(QStringLiteral("没有这个工具：") + name));
        // Tools reported as read-only run without a question; when no mcp_read_only callback is
        // set, each MCP call asks.
        if (mcp_read_only && mcp_read_only(name)) return mcp_call(name, args, std::move(done));
        Approval approval { QStringLiteral("mcp"), name, {}, flag_arg(args, "risky"),
            text_arg(args, "why"), false };
        QPointer<ClientTools> self(this);
        ask(approval, [self, name, args, done](bool allowed) {
            if (!allowed) return done(text_answer(QStringLiteral("用户没有允许调用这个工具")));
            // Checked again because the user may answer long after the question, when this object
            // or its callback may be gone.
            if (!self || !self->mcp_call) return done(error_answer(QStringLiteral("项目已经关了")));
            self->mcp_call(name, args, done);
        });
        return;
    }
    if (name == QLatin1String("local_run_command")) return run_command(args, std::move(done));
    if (name == QLatin1String("local_terminal_output")
        || name == QLatin1String("local_terminal_stop")) {
        terminal::TermHub* hub = places().hub;
        if (!hub) return done(text_answer(QStringLiteral("终端面板没开")));
        auto n = number_arg(args, "terminal");
        if (n.is_error()) return done(error_answer(QString::fromStdString(n.error().message)));
        // A missing number reaches the hub as 0, and a fraction is cut, so 2.7 means terminal 2.
        const int terminal = saturate(n.value().value_or(0));
        if (name == QLatin1String("local_terminal_output"))
            return done(text_answer(hub->tail(terminal)));
        hub->stop(terminal, flag_arg(args, "close"),
            [done](const QString& text) { done(text_answer(text)); });
        return;
    }
    if (name == QLatin1String("local_read_file")) return read_file(args, std::move(done));
    if (name == QLatin1String("local_write_file")) return write_file(args, std::move(done));
    if (name == QLatin1String("local_list_dir")) return list_dir(args, std::move(done));
    done(text_answer(QStringLiteral("没有这个工具：") + name));
}

// Prepares everything before asking, so that the question shows the real folder and a bad argument
// never reaches the user. After approval the command goes to the terminal hub if there is one,
// else to run_shell, where this method does the pull itself and adds its summary to the output.
void ClientTools::run_command(const Json& args, ToolDone done)
{
    const QString command = text_arg(args, "command").trimmed();
    if (command.isEmpty()) return done(text_answer(QStringLiteral("要给 command")));
    auto timeout = number_arg(args, "timeout");
    auto wait = number_arg(args, "wait");
    auto terminal_n = number_arg(args, "terminal");
    // All three numbers are checked before the folder is made or written to, so a bad argument
    // leaves the disk as it was.
    for (auto* n : { &timeout, &wait, &terminal_n })
        if (n->is_error()) return done(error_answer(QString::fromStdString(n->error().message)));
    Places at = places();
    Result<QString> folder = at.local->dir(true);
    if (folder.is_error())
        return done(error_answer(QString::fromStdString(folder.error().message)));
    // The push comes before the folder test below, so a directory that exists in the project but
    // not yet on disk can be used as the working folder.
    if (auto pushed = at.mirror->push_down(); pushed.is_error())
        return done(error_answer(QString::fromStdString(pushed.error().message)));
    Result<ResolvedPath> resolved = at.local->resolve(text_arg(args, "cwd"));
    if (resolved.is_error())
        return done(error_answer(QString::fromStdString(resolved.error().message)));
    const QString cwd = resolved.value().path;
    // Commands run in the project's folder or below it; a folder elsewhere, or one a link
    // leads out of, is not offered.
    if (!QFileInfo(cwd).isDir() || !really_inside(cwd, folder.value()))
        return done(text_answer(QStringLiteral("没有这个目录：") + cwd));
    // `outside` is false because the folder was just checked to be within the project, so an
    // earlier "allow all" covers commands.
    Approval approval { QStringLiteral("command"), command, cwd, flag_arg(args, "risky"),
        text_arg(args, "why"), false };
    QPointer<ClientTools> self(this);
    const bool background = flag_arg(args, "background");
    const QString root = normalise_path(folder.value());
    ask(approval,
        [self, command, cwd, root, background, timeout = timeout.value(), wait = wait.value(),
            terminal_n = terminal_n.value(), done](bool allowed) {
            if (!allowed) return done(text_answer(QStringLiteral("用户没有允许运行这条命令")));
            if (!self) return done(error_answer(QStringLiteral("项目已经关了")));
            // Asked for anew rather than captured, since the hub and mirrors may have changed
            // while the question was open.
            Places at = self->places();
            if (at.hub) {
                terminal::TermHub::RunRequest request;
                request.command = command;
                request.background = background;
                // The project's root is passed as an empty cwd, and a path is given only for a
                // folder below it.
                request.cwd = cwd == root ? QString() : cwd;
                request.terminal = saturate(terminal_n.value_or(0));
                request.timeout = timeout.value_or(180);
                request.wait = wait.value_or(6);
                at.hub->run_command(request, [done](Result<QString> report) {
                    if (report.is_error())
                        return done(error_answer(QString::fromStdString(report.error().message)));
                    done(text_answer(report.value()));
                });
                return;
            }
            // Without a hub the limit is held between 5 and 600 seconds: a request for 2 becomes
            // 5, 5000 becomes 600, and none means 120.
            const int seconds = std::clamp(saturate(timeout.value_or(120)), 5, 600);
            run_shell(command, cwd, seconds * 1000, [self, seconds, done](ShellResult result) {
                if (result.error) return done(text_answer(*result.error));
                if (!self) return done(error_answer(QStringLiteral("项目已经关了")));
                QString text = result.timeout
                    ? QStringLiteral("超时（%1 秒）被停下了").arg(seconds)
                    : QStringLiteral("退出码 %1，用时 %2 ms").arg(result.code).arg(result.ms);
                text += u'\n';
                if (!result.out.isEmpty())
                    text += QStringLiteral("── stdout ──\n") + result.out + u'\n';
                if (!result.err.isEmpty())
                    text += QStringLiteral("── stderr ──\n") + result.err + u'\n';
                // Pulls after a failed or timed-out command too, since it may have changed files
                // before it ended. A failed pull only adds its message; the command's output is
                // still returned.
                Result<terminal::MirrorPull> pulled = self->places().mirror->pull_up();
                text += pulled.is_ok() ? pulled.value().summary
                                       : QString::fromStdString(pulled.error().message);
                done(text_answer(text));
            });
        });
}

// A file inside the project is read without a question, after a push so that the model gets the
// project's current text. Any other path asks first.
void ClientTools::read_file(const Json& args, ToolDone done)
{
    Places at = places();
    Result<ResolvedPath> resolved = at.local->resolve(text_arg(args, "path"));
    if (resolved.is_error())
        return done(error_answer(QString::fromStdString(resolved.error().message)));
    const QString path = resolved.value().path;
    const QString folder = at.local->dir(true).value_or(QString());
    // Both tests must hold: the resolved path has to count as inside, and so does the place its
    // links lead to. If the folder cannot be had, it is empty here and the file is treated as
    // outside.
    const bool inside = resolved.value().inside && really_inside(path, folder);
    // Shared by both ways below. Its checks run when it is called, so they see the disk as it is
    // after the push or the user's answer.
    auto read = [path, done] {
        QFileInfo info(path);
        if (!info.isFile()) return done(text_answer(QStringLiteral("没有这个文件：") + path));
        if (info.size() > kMaxReadBytes)
            return done(text_answer(
                QStringLiteral("文件太大（超过 200KB）：用 local_run_command 截一段看")));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return done(error_answer(QStringLiteral("读不了：") + path));
        const QByteArray bytes = file.read(kMaxReadBytes + 1);
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(bytes);
        // Bytes that are not UTF-8 are refused rather than returned with replacement characters,
        // which the model could later write back.
        if (decoder.hasError())
            return done(error_answer(QStringLiteral("不是 UTF-8 文字：") + path));
        done(text_answer(text));
    };
    if (inside) {
        if (auto pushed = at.mirror->push_down(); pushed.is_error())
            return done(error_answer(QString::fromStdString(pushed.error().message)));
        return read();
    }
    // The last value marks the path as outside, so a standing "allow all" does not cover it.
    ask(Approval { QStringLiteral("read"), path, {}, false, {}, true }, [read, done](bool allowed) {
        if (!allowed) return done(text_answer(QStringLiteral("用户没有允许读这个文件")));
        read();
    });
}

// Inside the project the steps are push, write, pull, so the new text lands on a current copy and
// then returns to the project. Outside it, the file is only written. `inside` is settled before
// the question because it decides whether "allow all" may apply.
void ClientTools::write_file(const Json& args, ToolDone done)
{
    Places at = places();
    Result<ResolvedPath> resolved = at.local->resolve(text_arg(args, "path"));
    if (resolved.is_error())
        return done(error_answer(QString::fromStdString(resolved.error().message)));
    const QString path = resolved.value().path;
    const QString folder = at.local->dir(true).value_or(QString());
    const bool inside = resolved.value().inside && really_inside(path, folder);
    const QByteArray content = text_arg(args, "content").toUtf8();
    Approval approval { QStringLiteral("write"), path, {}, flag_arg(args, "risky"),
        text_arg(args, "why"), !inside };
    QPointer<ClientTools> self(this);
    // Every write asks first (the policy may answer at once); the model's risk mark only
    // picks the words of the question.
    ask(approval, [self, path, inside, content, done](bool allowed) {
        if (!allowed) return done(text_answer(QStringLiteral("用户没有允许写这个文件")));
        if (!self) return done(error_answer(QStringLiteral("项目已经关了")));
        Places at = self->places();
        // The push has to come before the write; after it, the project's older copy could replace
        // the new text.
        if (inside) {
            if (auto pushed = at.mirror->push_down(); pushed.is_error())
                return done(error_answer(QString::fromStdString(pushed.error().message)));
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return done(
                error_answer(QStringLiteral("建不了文件夹：") + QFileInfo(path).absolutePath()));
        // The folders just made may not have moved the path out through a link.
        const QString folder = at.local->dir(true).value_or(QString());
        // The earlier result may be out of date: links can change while the question is open. A
        // file approved as inside is therefore not written once its path leads elsewhere.
        if (inside && !really_inside(path, folder))
            return done(error_answer(QStringLiteral("路径经过链接出了项目文件夹：") + path));
        if (auto written = write_no_follow(path, content); written.is_error())
            return done(error_answer(QString::fromStdString(written.error().message)));
        if (!inside) return done(text_answer(QStringLiteral("已写入 ") + path));
        // A failed pull does not undo the write, so the answer still says the file was written and
        // adds the pull's message.
        Result<terminal::MirrorPull> pulled = at.mirror->pull_up();
        const QString summary = pulled.is_ok() ? pulled.value().summary
                                               : QString::fromStdString(pulled.error().message);
        done(text_answer(QStringLiteral("已写入 ") + path + QStringLiteral("；") + summary));
    });
}

// Follows the same rule as read_file: a push and no question inside the project, a question marked
// as outside for any other folder.
void ClientTools::list_dir(const Json& args, ToolDone done)
{
    Places at = places();
    Result<ResolvedPath> resolved = at.local->resolve(text_arg(args, "path"));
    if (resolved.is_error())
        return done(error_answer(QString::fromStdString(resolved.error().message)));
    const QString path = resolved.value().path;
    const QString folder = at.local->dir(true).value_or(QString());
    const bool inside = resolved.value().inside && really_inside(path, folder);
    auto list = [path, done] {
        QDir dir(path);
        if (!QFileInfo(path).isDir())
            return done(text_answer(QStringLiteral("没有这个目录：") + path));
        QStringList lines;
        // Hidden adds dot files, and System adds entries such as dangling links and sockets, which
        // Qt leaves out by default on Linux.
        const QFileInfoList entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // The cut happens before the sort below, so the kept entries are the first 300 in
            // QDir's name order. The sort only rearranges the finished lines.
            if (lines.size() == kMaxListed) break;
            lines.push_back(entry.isDir() ? entry.fileName() + u'/'
                                          : entry.fileName() + QStringLiteral("  ")
                        + QString::number(entry.size()) + QStringLiteral(" B"));
        }
        std::sort(lines.begin(), lines.end());
        done(text_answer(lines.isEmpty() ? QStringLiteral("（空目录）") : lines.join(u'\n')));
    };
    if (inside) {
        if (auto pushed = at.mirror->push_down(); pushed.is_error())
            return done(error_answer(QString::fromStdString(pushed.error().message)));
        return list();
    }
    ask(Approval { QStringLiteral("read"), path, {}, false, {}, true }, [list, done](bool allowed) {
        if (!allowed) return done(text_answer(QStringLiteral("用户没有允许看这个目录")));
        list();
    });
}

} // namespace zrv::agent
