/*
 * Runs an MCP server as a child process and exchanges JSON-RPC messages with it, one per line,
 * over its standard streams. start() launches the process, sends initialize, pages through
 * tools/list and then releases the callers waiting for it; call() goes through start() first when
 * the server is not ready. rpc() files each callback in m_pending under a fresh id, and the
 * callback leaves that map through an answer, a time-out or the end of the process. Each start,
 * failed start and plain stop() raises m_generation, so start callbacks from an earlier attempt
 * see another number and return. A process-wide set holds the process groups to kill at quit.
 */
#include "app/core/ext/stdio_mcp.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace zrv::ext {

namespace {

using namespace std::chrono_literals;

// Applies to what goes through scaled(): request time-outs and the wait in start_failed(). The
// one-second delays in kill_process() stay as they are.
double s_time_scale = 1.0;

// Process groups started and not yet ended.
std::set<qint64>& live_groups()
{
    // Shared by all StdioMcp objects without a lock, so it relies on the class being used from one
    // thread. A process id serves as the group id because the child calls setsid().
    static std::set<qint64> groups;
    return groups;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds ms)
{
    // The product is truncated, so a small scale could give 0: 800 ms at 0.001 is 0.8, cut to 0
    // and raised to 1.
    return std::chrono::milliseconds(
        std::max<qint64>(1, qint64(double(ms.count()) * s_time_scale)));
}

// "0:01:30.000000": how the time-out reads in the failure text.
QString duration_text(std::chrono::milliseconds ms)
{
    const qint64 total = ms.count();
    const qint64 seconds = total / 1000;
    // The milliseconds left over are multiplied by 1000 to fill six digits: 1500 ms reads
    // "0:00:01.500000". Hours are not padded.
    return QStringLiteral("%1:%2:%3.%4")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg((total % 1000) * 1000, 6, 10, QLatin1Char('0'));
}

QString text_of(const McpJson& json, const char* key)
{
    // A missing key, a null and a non-object all read as empty text. Other non-string values come
    // back as their JSON, so the number 5 gives "5".
    if (!json.is_object() || !json.contains(key)) return {};
    const McpJson& value = json[key];
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

// Standard error is cut back to the last 4096 characters only once it passes 8192, so a chatty
// server does not cause a copy on each small piece.
constexpr qsizetype kStderrKeep = 4096;
constexpr qsizetype kStderrMax = 8192;
constexpr qsizetype kAnswerMax = 30000;

} // namespace

RpcLineReader::RpcLineReader(qsizetype line_max)
    : m_line_max(line_max)
{
}

std::vector<QByteArray> RpcLineReader::add(const QByteArray& bytes)
{
    std::vector<QByteArray> lines;
    // After an overflow the rest of the long line is unusable, so input is dropped until clear().
    if (m_overflowed) return lines;
    m_buffer += bytes;
    qsizetype from = 0;
    // The tail kept from earlier calls holds no line feed, so the search skips it. With "ab" kept,
    // adding "c\nd" searches from 2, finds the feed at 3, returns "abc" and keeps "d" with
    // m_scanned at 1.
    qsizetype search = m_scanned;
    // A line past the cap stops the reader alike whether it ended in this piece or not.
    bool too_long = false;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', search);
        if (end < 0) {
            too_long = m_buffer.size() - from > m_line_max;
            break;
        }
        // A line of exactly m_line_max bytes still passes; one byte more does not.
        if (end - from > m_line_max) {
            too_long = true;
            break;
        }
        lines.push_back(m_buffer.mid(from, end - from));
        from = end + 1;
        search = from;
    }
    // clear() also resets the flag, so the flag must be set after it. Lines completed before the
    // long one are still returned.
    if (too_long) {
        clear();
        m_overflowed = true;
        return lines;
    }
    m_buffer.remove(0, from);
    m_scanned = m_buffer.size();
    return lines;
}

void RpcLineReader::clear()
{
    m_buffer.clear();
    m_buffer.squeeze();
    m_scanned = 0;
    m_overflowed = false;
}

std::optional<RpcAnswer> read_rpc_line(const QByteArray& bytes)
{
    const QByteArray trimmed = bytes.trimmed();
    // Cheap test that turns away log output before the parser runs.
    if (!trimmed.startsWith('{')) return std::nullopt;
    // With exceptions switched off, broken JSON gives a discarded value, which the next check
    // catches.
    McpJson message
        = McpJson::parse(trimmed.constData(), trimmed.constData() + trimmed.size(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) return std::nullopt;
    const auto error = message.find("error");
    const auto result = message.find("result");
    // A request from the server also carries an id. Without this check it could be taken for the
    // answer to one of our requests with the same number.
    if (error == message.end() && result == message.end()) return std::nullopt;
    // An "error" member of any kind fails the request: a server that says it failed has not
    // answered.
    if (error != message.end()) {
        // The text is the "message" of an error object, else a string as it is, else the JSON:
        // {"message":"x"} and "x" both give x, while {"code":1} is kept whole.
        const QString text = error->is_object() && error->contains("message")
            ? text_of(*error, "message")
            : QString::fromStdString(
                error->is_string() ? error->get<std::string>() : error->dump());
        return RpcAnswer { id->get<qint64>(),
            Error::make(ErrorKind::Internal, text.toStdString()) };
    }
    // A result that is not an object becomes an empty one, so callers can use contains() and look
    // up keys without checking the type first.
    return RpcAnswer { id->get<qint64>(), result->is_object() ? *result : McpJson::object() };
}

QString tool_answer_text(const McpJson& result)
{
    QString text;
    // Indexing a const JSON object with a missing key is undefined behaviour, so contains() has to
    // come before each lookup here.
    if (result.contains("content") && result["content"].is_array()) {
        for (const McpJson& item : result["content"]) {
            if (!item.is_object()) continue;
            const QString type = text_of(item, "type");
            if (type == QLatin1String("text")) {
                text += text_of(item, "text");
            } else if (type == QLatin1String("image")) {
                // The number shown is the length of the base64 text, not of the decoded image.
                text += QStringLiteral("［图片 ") + text_of(item, "mimeType") + QStringLiteral("，")
                    + QString::number(text_of(item, "data").size())
                    + QStringLiteral(" 字节 base64］");
            } else if (type == QLatin1String("resource")) {
                const McpJson resource = item.contains("resource") ? item["resource"] : McpJson();
                if (resource.is_object()) {
                    // The + binds tighter than the conditional: a resource with text gives that
                    // text alone, and the bracketed uri appears only when there is none.
                    text += resource.contains("text") ? text_of(resource, "text")
                                                      : QStringLiteral("［资源 ")
                            + text_of(resource, "uri") + QStringLiteral("］");
                } else {
                    text += QStringLiteral("［资源］");
                }
            } else {
                // A piece of an unknown type is passed on as JSON rather than dropped.
                text += QString::fromStdString(item.dump());
            }
            text += u'\n';
        }
    }
    // Takes off the last line feed, and makes content of nothing but blanks count as empty below.
    text = text.trimmed();
    if (text.size() > kAnswerMax) {
        // The cut never leaves half of a surrogate pair behind.
        qsizetype keep = kAnswerMax;
        if (text.at(keep - 1).isHighSurrogate()) --keep;
        // The note is added on top of the cap, as is the failure prefix below, so the returned
        // text can be somewhat longer than kAnswerMax.
        text = text.left(keep) + QStringLiteral("\n…（太长，后面截掉了）");
    }
    if (text.isEmpty()) text = QStringLiteral("（工具没有返回内容）");
    // Only a boolean true counts as failure; the string "true" does not.
    const bool failed = result.contains("isError") && result["isError"].is_boolean()
        && result["isError"].get<bool>();
    return failed ? QStringLiteral("失败：") + text : text;
}

bool McpTool::read_only() const
{
    return annotations.is_object() && annotations.contains("readOnlyHint")
        && annotations["readOnlyHint"].is_boolean() && annotations["readOnlyHint"].get<bool>();
}

QString mcp_extra_path()
{
    const QString home = qEnvironmentVariable("HOME");
    return home + QStringLiteral("/.local/bin:") + home
        + QStringLiteral("/.cargo/bin:/usr/local/bin");
}

bool looks_not_found(const QString& command, int exit_code, const QString& stderr_text)
{
    // 127 is the status a POSIX shell gives for a command it cannot find. The texts below cover
    // shells whose exit code does not tell.
    if (exit_code == 127) return true;
    // Escaped so that a name like "python3.11" matches its dot literally. "zsh:1: command not
    // found: npx" fits the first pattern, "bash: npx: command not found" the second.
    const QString c = QRegularExpression::escape(command);
    const QRegularExpression zsh(QStringLiteral("command not found: ") + c + QStringLiteral("\\b"));
    const QRegularExpression sh(
        QStringLiteral("\\b") + c + QStringLiteral(": (command )?not found"));
    const QRegularExpression cmd(u'\'' + c + QStringLiteral("' is not recognized"));
    return zsh.match(stderr_text).hasMatch() || sh.match(stderr_text).hasMatch()
        || cmd.match(stderr_text).hasMatch();
}

bool is_rc_noise(const QString& line)
{
    // The start-up file must be in the line's first word: "/home/u/.zshrc:12: ..." matches, a
    // message that names .zshrc further on does not.
    static const QRegularExpression noise(
        QStringLiteral(R"(^\S*\.(zshrc|zprofile|zshenv|zlogin|bashrc|bash_profile|profile)\b)"));
    return noise.match(line.trimmed()).hasMatch();
}

QString shell_quote(const QString& word)
{
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '' and stays
    // an argument of its own.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString login_shell()
{
    QString shell = qEnvironmentVariable("SHELL");
    if (!shell.isEmpty()) return shell;
    // getpwuid() returns storage that a later call may overwrite, so the shell's name is copied at
    // once. An empty pw_shell falls through to bash.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell);
    return QStringLiteral("/bin/bash");
}

void end_all_mcp_processes()
{
    // A negative number makes kill() signal the whole group. There is no SIGTERM first, unlike in
    // kill_process(), so nothing has to be waited for.
    for (const qint64 group : live_groups())
        ::kill(pid_t(-group), SIGKILL);
    live_groups().clear();
}

void StdioMcp::set_time_scale_for_tests(double scale)
{
    // Zero, negative, infinite and NaN factors all fall back to 1.
    s_time_scale = scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

StdioMcp::StdioMcp(QString id, QString name, QString command, QStringList args,
    QProcessEnvironment env, QString cwd, QObject* parent)
    : QObject(parent)
    , m_id(std::move(id))
    , m_name(std::move(name))
    , m_command(std::move(command))
    , m_args(std::move(args))
    , m_env(std::move(env))
    , m_cwd(std::move(cwd))
{
}

StdioMcp::~StdioMcp()
{
    // The callbacks that gone() runs may still use this object, since its members exist until this
    // body returns.
    m_state = State::Off;
    kill_process();
    gone();
}

qint64 StdioMcp::pid() const
{
    return m_process ? m_process->processId() : 0;
}

QString StdioMcp::config_key() const
{
    McpJson env = McpJson::object();
    // McpJson keeps insertion order, so the names are sorted to make equal environments give equal
    // text. The id and name are left out: renaming a server does not change its key.
    QStringList keys = m_env.keys();
    keys.sort();
    for (const QString& key : keys)
        env[key.toStdString()] = m_env.value(key).toStdString();
    McpJson args = McpJson::array();
    for (const QString& arg : m_args)
        args.push_back(arg.toStdString());
    return QString::fromStdString(
        McpJson::array({ m_command.toStdString(), args, env, m_cwd.toStdString() }).dump());
}

QString StdioMcp::tail() const
{
    QStringList kept;
    // Noise is dropped by whole lines before the cut below, so start-up complaints do not use up
    // the 1500 characters.
    for (const QString& l : m_stderr.split(u'\n'))
        if (!l.trimmed().isEmpty() && !is_rc_noise(l)) kept.push_back(l);
    QString text = kept.join(u'\n').trimmed();
    if (text.size() > 1500) text = text.right(1500);
    return text;
}

void StdioMcp::start(std::function<void()> done)
{
    // Here the callback runs before start() returns. Done outlives an exit of the process, so a
    // server that ended after a good start is launched again only after stop() has reset this.
    if (m_start == Start::Done) {
        if (done) done();
        return;
    }
    if (done) m_start_waiters.push_back(std::move(done));
    if (m_start == Start::Running) return;
    // Set before run_start(), which emits changed(): a slot that calls start() again then joins
    // the waiters instead of launching a second process.
    m_start = Start::Running;
    run_start();
}

void StdioMcp::run_start()
{
    // The callbacks below keep this number and compare it when they run.
    const quint64 generation = ++m_generation;
    m_state = State::Starting;
    m_error.clear();
    m_not_found = false;
    m_exited = false;
    m_stderr.clear();
    // Also lifts an overflow, without which the new process's output would be ignored.
    m_stdout.clear();
    m_tools.clear();
    Q_EMIT changed();

    QStringList words { shell_quote(m_command) };
    for (const QString& arg : m_args)
        words.push_back(shell_quote(arg));
    // The extra folders go last, so the user's own PATH wins. exec replaces the shell with the
    // server, so the process id and exit code are the server's. Command "npx" with argument "it's"
    // ends the script as: exec 'npx' 'it'\''s'
    const QString script = QStringLiteral("export PATH=\"$PATH:") + mcp_extra_path()
        + QStringLiteral("\"; exec ") + words.join(u' ');
    // Created without a parent because it can outlive this object: kill_process() hands it to the
    // application while the group is ending.
    auto* process = new QProcess;
    m_process = process;
    process->setProgram(login_shell());
    // A login and interactive shell reads both the profile and the rc files, where users set their
    // PATH.
    process->setArguments({ QStringLiteral("-ilc"), script });
    process->setWorkingDirectory(m_cwd);
    process->setProcessEnvironment(m_env);
    // A group of its own: the server and whatever it starts end together.
    process->setChildProcessModifier([] { ::setsid(); });
    connect(process, &QProcess::readyReadStandardOutput, this, &StdioMcp::take_stdout);
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        m_stderr += QString::fromUtf8(process->readAllStandardError());
        if (m_stderr.size() > kStderrMax) m_stderr = m_stderr.right(kStderrKeep);
    });
    connect(
        process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            if (process != m_process) return;
            // Reads what is left first, so an answer written just before the exit reaches its
            // caller and is not failed by gone().
            take_stdout();
            m_stderr += QString::fromUtf8(process->readAllStandardError());
            live_groups().erase(process->processId());
            gone();
            if (m_state == State::Off) return;
            // A process ended by a signal has no exit code of its own; it is shown as 128 + 15 =
            // 143 whichever signal it was.
            const int exit_code = status == QProcess::CrashExit ? 128 + SIGTERM : code;
            // During a start, gone() above has led to start_failed(), whose timer sees this flag
            // and leaves the error text set here in place.
            m_exited = true;
            m_state = State::Error;
            m_not_found = looks_not_found(m_command, exit_code, m_stderr);
            m_error = m_not_found ? QStringLiteral("找不到 ") + m_command
                                  : QStringLiteral("进程退出了（%1）：").arg(exit_code) + tail();
            Q_EMIT changed();
        });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Qt emits no finished() after FailedToStart, so this is the one error that needs handling
        // here; a crash arrives through finished().
        if (process != m_process || error != QProcess::FailedToStart) return;
        start_failed(QStringLiteral("起不来：") + process->errorString());
    });
    process->start();
    // A failed launch has id 0, which must stay out of the set: kill() with 0 signals the caller's
    // own group.
    if (process->processId() > 0) live_groups().insert(process->processId());

    rpc(QStringLiteral("initialize"),
        McpJson { { "protocolVersion", "2025-06-18" }, { "capabilities", McpJson::object() },
            { "clientInfo", { { "name", "tobrin-ide" }, { "version", "1.0.1" } } } },
        120s, [this, generation](Result<McpJson> answer) {
            if (generation != m_generation) return;
            if (answer.is_error())
                return start_failed(QString::fromStdString(answer.error().message));
            // A notification has no id and gets no answer, so it goes through send() and leaves no
            // entry in m_pending. The protocol wants it before further requests.
            send(McpJson { { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } });
            list_tools(McpJson(), 0);
        });
}

void StdioMcp::list_tools(McpJson cursor, int pages)
{
    const quint64 generation = m_generation;
    McpJson params = McpJson::object();
    // A null cursor asks for the first page, and the member is then left out altogether.
    if (!cursor.is_null()) params["cursor"] = cursor;
    rpc(QStringLiteral("tools/list"), std::move(params), 90s,
        [this, generation, pages](Result<McpJson> answer) {
            if (generation != m_generation) return;
            if (answer.is_error())
                return start_failed(QString::fromStdString(answer.error().message));
            const McpJson& result = answer.value();
            if (result.contains("tools") && result["tools"].is_array()) {
                for (const McpJson& item : result["tools"]) {
                    if (!item.is_object()) continue;
                    McpTool tool;
                    tool.name = text_of(item, "name");
                    tool.description = text_of(item, "description");
                    if (item.contains("inputSchema") && item["inputSchema"].is_object())
                        tool.input_schema = item["inputSchema"];
                    if (item.contains("annotations") && item["annotations"].is_object())
                        tool.annotations = item["annotations"];
                    m_tools.push_back(std::move(tool));
                }
            }
            const bool more = result.contains("nextCursor") && result["nextCursor"].is_string()
                && !result["nextCursor"].get<std::string>().empty();
            // pages counts from 0, so at most ten requests are made: at pages = 9 the test 10 < 10
            // fails. A server that keeps giving cursors therefore cannot hold up the start; it
            // finishes with the tools gathered so far.
            if (more && pages + 1 < 10) return list_tools(result["nextCursor"], pages + 1);
            finish_start();
        });
}

void StdioMcp::finish_start()
{
    // Set before the waiters run, because those from call() look at m_state to decide whether to
    // send their request.
    m_state = State::Ready;
    m_start = Start::Done;
    Q_EMIT changed();
    // Taken out first: a waiter may call start() again, which can append to m_start_waiters during
    // the loop.
    auto waiters = std::move(m_start_waiters);
    for (auto& done : waiters)
        done();
}

void StdioMcp::start_failed(const QString& text)
{
    // Turns away late answers of this attempt. If two failures come within the wait, only the last
    // timer acts.
    const quint64 generation = ++m_generation;
    // The process gets a moment to end, so its exit says why.
    QTimer::singleShot(scaled(800ms), this, [this, generation, text] {
        if (generation != m_generation) return;
        // When the process has ended, or end_with() stopped it, m_error already holds the better
        // text.
        if (!m_exited) {
            m_state = State::Error;
            const QString rest = tail();
            m_error = rest.isEmpty() ? text : text + u'\n' + rest;
        }
        stop(true);
        // Reset before the waiters run, so one of them may start the server again. stop(true) does
        // not do this itself.
        m_start = Start::None;
        Q_EMIT changed();
        auto waiters = std::move(m_start_waiters);
        for (auto& done : waiters)
            done();
    });
}

void StdioMcp::call(
    const QString& tool, const McpJson& arguments, std::function<void(Result<QString>)> done)
{
    if (m_state != State::Ready) {
        // The waiters run from a local list, so an earlier one may have deleted this object before
        // this one's turn.
        QPointer<StdioMcp> self(this);
        start([self, tool, arguments, done] {
            if (!self) return done(Error::make(ErrorKind::Internal, "MCP 服务没在跑"));
            // A failed start is delivered as answer text marked 失败, like a failing tool, whereas
            // time-outs and a lost process arrive as errors.
            if (self->m_state != State::Ready)
                return done(QStringLiteral("失败：MCP 服务「") + self->m_name
                    + QStringLiteral("」没起来：") + self->m_error);
            self->call(tool, arguments, done);
        });
        return;
    }
    rpc(QStringLiteral("tools/call"),
        McpJson { { "name", tool.toStdString() }, { "arguments", arguments } }, 300s,
        [done](Result<McpJson> answer) {
            if (answer.is_error()) return done(answer.release_error());
            done(tool_answer_text(answer.value()));
        });
}

void StdioMcp::stop(bool keep_error)
{
    // Done before gone(): a pending initialize or tools/list callback then stops at its generation
    // check and does not call start_failed().
    if (!keep_error) {
        m_state = State::Off;
        ++m_generation;
        m_start = Start::None;
    }
    kill_process();
    gone();
    Q_EMIT changed();
}

void StdioMcp::kill_process()
{
    if (!m_process) return;
    QProcess* process = m_process;
    // Cleared first, so a request made from a callback is refused by rpc() instead of being
    // written to a dying process.
    m_process = nullptr;
    // From here on the old process's output and exit no longer reach this object, which may
    // already have a new process.
    disconnect(process, nullptr, this, nullptr);
    // The application owns the process object until it goes: one still waiting when the IDE
    // quits is deleted with the application (the group has been ended by then).
    process->setParent(QCoreApplication::instance());
    // The id is 0 once the process is no longer running, hence the checks before kill().
    const qint64 group = process->processId();
    if (group > 0) ::kill(pid_t(-group), SIGTERM);
    // What is left of the group a moment later is killed; the process object goes then.
    QTimer::singleShot(1000, process, [process, group] {
        if (group > 0) ::kill(pid_t(-group), SIGKILL);
        live_groups().erase(group);
        // Lets Qt collect the killed child before its object is deleted.
        process->waitForFinished(1000);
        process->deleteLater();
    });
}

void StdioMcp::rpc(const QString& method, McpJson params, std::chrono::milliseconds timeout,
    std::function<void(Result<McpJson>)> done)
{
    // The callback runs before rpc() returns in this case.
    if (!m_process) return done(Error::make(ErrorKind::Internal, "MCP 服务没在跑"));
    // The counter is not reset by a restart, so an id is not used twice by one object.
    const qint64 id = ++m_next_id;
    // Shows the unscaled time-out, while the deadline below uses the scaled one.
    std::string fail = (QStringLiteral("MCP 服务 ") + duration_text(timeout)
        + QStringLiteral(" 内没回 ") + method)
                           .toStdString();
    // Filed before the line is sent, so an answer always finds its entry.
    m_pending[id] = Pending { std::move(done), std::chrono::steady_clock::now() + scaled(timeout),
        std::move(fail) };
    arm_deadline();
    send(McpJson { { "jsonrpc", "2.0" }, { "id", id }, { "method", method.toStdString() },
        { "params", std::move(params) } });
}

void StdioMcp::send(const McpJson& message)
{
    if (!m_process) return;
    // dump() without indentation gives one line and escapes line feeds inside strings, so the one
    // added here is the only one and ends the message.
    m_process->write(QByteArray::fromStdString(message.dump()) + '\n');
    // Hand the line to the pipe now rather than on the event loop's next pass: a call's answer
    // cannot come before its request left.
    m_process->waitForBytesWritten(0);
}

void StdioMcp::take_stdout()
{
    if (!m_process) return;
    QProcess* process = m_process;
    for (const QByteArray& bytes : m_stdout.add(process->readAllStandardOutput())) {
        line(bytes);
        // An answer's callback may have stopped or restarted the server.
        if (m_process != process) return;
    }
    // Checked after the loop, so answers that came before the long line are still delivered. The
    // shift turns bytes into MiB: 64 << 20 reads as 64.
    if (m_stdout.overflowed())
        end_with(QStringLiteral("MCP 服务在标准输出写了一行超过 %1 MiB 的内容，已停下")
                     .arg(m_stdout.line_max() >> 20));
}

void StdioMcp::end_with(const QString& text)
{
    // Read before gone(), whose callbacks can change m_start.
    const bool starting = m_start == Start::Running;
    m_state = State::Error;
    m_error = text;
    // The server did not exit by itself: its exit code says nothing more than the text.
    m_exited = true;
    kill_process();
    // A start under way fails through its pending request, which ends the start.
    if (!starting) m_start = Start::None;
    gone(text.toStdString());
    Q_EMIT changed();
}

void StdioMcp::line(const QByteArray& bytes)
{
    std::optional<RpcAnswer> answer = read_rpc_line(bytes);
    if (!answer) return;
    auto it = m_pending.find(answer->id);
    // An answer that comes after its request timed out has no entry any more and is dropped.
    if (it == m_pending.end()) return;
    // Moved out and erased before the callback runs, since that may send requests or stop the
    // server and so change the map. The timer is left running: if it fires for an answered
    // request, expire() finds nothing due and sets it for the next one.
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    pending.done(std::move(answer->result));
}

void StdioMcp::gone(const std::string& why)
{
    // Works on a map of its own, so a request filed by a callback goes into m_pending and is not
    // failed by this loop. The timer is stopped beforehand for the same reason: such a request
    // sets it anew.
    auto pending = std::move(m_pending);
    m_pending.clear();
    if (m_deadline_timer) m_deadline_timer->stop();
    for (auto& [id, request] : pending) {
        request.done(Error::make(ErrorKind::Network, why));
    }
}

void StdioMcp::arm_deadline()
{
    if (m_pending.empty()) {
        if (m_deadline_timer) m_deadline_timer->stop();
        return;
    }
    auto nearest = m_pending.begin()->second.deadline;
    for (const auto& [id, request] : m_pending)
        nearest = std::min(nearest, request.deadline);
    if (!m_deadline_timer) {
        m_deadline_timer = new QTimer(this);
        m_deadline_timer->setSingleShot(true);
        // Qt's default coarse timers may be off by 5 percent, which is 15 s on a 300 s time-out.
        m_deadline_timer->setTimerType(Qt::PreciseTimer);
        connect(m_deadline_timer, &QTimer::timeout, this, &StdioMcp::expire);
    }
    // Rounded up so the timer does not fire just before the deadline and find nothing due: 0.4 ms
    // left waits 1 ms, not 0.
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(nearest - std::chrono::steady_clock::now());
    const auto wait = std::max(left, std::chrono::milliseconds(0));
    // Requests are answered in turn, so the nearest time-out rarely moves: the timer is set
    // again only when it would fire later than this one.
    if (m_deadline_timer->isActive()
        && std::chrono::milliseconds(m_deadline_timer->remainingTime()) <= wait)
        return;
    m_deadline_timer->start(wait);
}

void StdioMcp::expire()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<Pending> late;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.deadline <= now) {
            late.push_back(std::move(it->second));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // Set for the remaining requests before any callback runs, because a callback may delete this
    // object. That is also why the late ones sit in a local list and self is checked after each.
    arm_deadline();
    QPointer<StdioMcp> self(this);
    for (Pending& request : late) {
        request.done(Error::make(ErrorKind::Network, request.fail));
        if (!self) return;
    }
}

} // namespace zrv::ext
