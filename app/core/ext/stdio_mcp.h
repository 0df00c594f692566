#pragma once

#include "engine/base/result.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QProcess;
class QTimer;

namespace zrv::ext {

using McpJson = nlohmann::ordered_json;

// One tool a server lists.
struct McpTool {
    QString name;
    QString description;
    McpJson input_schema = McpJson::object();
    McpJson annotations = McpJson::object();

    // The server says the tool only reads.
    [[nodiscard]] bool read_only() const;
};

// The user-level folders searched after the login shell's own PATH.
[[nodiscard]] QString mcp_extra_path();
// Whether a process ended because its command does not exist.
[[nodiscard]] bool looks_not_found(
    const QString& command, int exit_code, const QString& stderr_text);
// Whether a standard-error line is a complaint of a shell start-up file.
[[nodiscard]] bool is_rc_noise(const QString& line);
// A word quoted for a POSIX shell: nothing in it is interpreted.
[[nodiscard]] QString shell_quote(const QString& word);
// The user's login shell: $SHELL, else the passwd entry's, else bash.
[[nodiscard]] QString login_shell();

// One answer a server wrote: the id of the request it answers and its result object, or the
// failure its "error" member (of any type) gave.
struct RpcAnswer {
    qint64 id { 0 };
    Result<McpJson> result;
};

// A line of a server's standard output read as a JSON-RPC answer; none for anything else
// (notifications, requests, noise, broken JSON, ids that are not integers).
[[nodiscard]] std::optional<RpcAnswer> read_rpc_line(const QByteArray& line);
// Cuts a server's standard output into lines as it arrives, each byte searched once, with a
// cap on the line that has not ended yet: past it the reader stops (overflowed()) and holds
// nothing more. Owned by its server; any thread, one at a time.
class RpcLineReader {
public:
    static constexpr qsizetype kDefaultLineMax = qsizetype(64) << 20;

    explicit RpcLineReader(qsizetype line_max = kDefaultLineMax);

    // The lines the bytes completed, without their line feed; none once overflowed.
    [[nodiscard]] std::vector<QByteArray> add(const QByteArray& bytes);
    // Forgets what was read, an overflow included.
    void clear();
    [[nodiscard]] bool overflowed() const { return m_overflowed; }
    [[nodiscard]] qsizetype line_max() const { return m_line_max; }

private:
    QByteArray m_buffer;
    // How much of m_buffer is known to hold no line feed.
    qsizetype m_scanned { 0 };
    qsizetype m_line_max;
    bool m_overflowed { false };
};

// The text a tool's call result gives the model: its content pieces one per line (text as it
// is, images and resources named), cut to its length limit, "失败：" first when the result
// says it failed.
[[nodiscard]] QString tool_answer_text(const McpJson& result);

// The client of one local MCP server: starts its command in the user's login shell (a process
// group of its own, ended as one), speaks JSON-RPC over its standard input and output, lists
// its tools and calls them. Owned by the MCP host; UI thread only.
class StdioMcp final : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Starting, Ready, Error };

    StdioMcp(QString id, QString name, QString command, QStringList args, QProcessEnvironment env,
        QString cwd, QObject* parent = nullptr);
    ~StdioMcp() override;

    // Starts unless a start is under way or succeeded since the last stop; done runs when it
    // finishes, however it went.
    void start(std::function<void()> done = {});
    // The tool's answer text, or the failure of the request.
    void call(
        const QString& tool, const McpJson& arguments, std::function<void(Result<QString>)> done);
    // Ends the server now; with keep_error the error state and text stay.
    void stop(bool keep_error = false);

    [[nodiscard]] const QString& id() const { return m_id; }
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] bool not_found() const { return m_not_found; }
    [[nodiscard]] const std::vector<McpTool>& tools() const { return m_tools; }
    [[nodiscard]] const QString& stderr_text() const { return m_stderr; }
    // The process id while one runs (0 otherwise).
    [[nodiscard]] qint64 pid() const;
    // What the server is started as: two servers with equal keys are the same server.
    [[nodiscard]] QString config_key() const;
    // The last lines of standard error without shell start-up noise.
    [[nodiscard]] QString tail() const;

    // Tests shorten every time-out by this factor (1 in the IDE).
    static void set_time_scale_for_tests(double scale);

Q_SIGNALS:
    void changed();

private:
    struct Pending {
        std::function<void(Result<McpJson>)> done;
        std::chrono::steady_clock::time_point deadline;
        std::string fail; // the time-out's text
    };

    void run_start();
    void start_failed(const QString& text);
    void finish_start();
    void list_tools(McpJson cursor, int pages);
    void rpc(const QString& method, McpJson params, std::chrono::milliseconds timeout,
        std::function<void(Result<McpJson>)> done);
    void send(const McpJson& message);
    void take_stdout();
    void line(const QByteArray& bytes);
    // Stops the server and fails what waits on it with the text, kept as its error.
    void end_with(const QString& text);
    // Fails every pending request with the reason.
    void gone(const std::string& why = "MCP 服务的进程退出了");
    void kill_process();
    // Fails the requests whose time is up and sets the timer for the next one.
    void expire();
    void arm_deadline();

    QString m_id;
    QString m_name;
    QString m_command;
    QStringList m_args;
    QProcessEnvironment m_env;
    QString m_cwd;
    QProcess* m_process { nullptr };
    qint64 m_next_id { 0 };
    std::map<qint64, Pending> m_pending;
    // One timer for every pending request's time-out, set to the nearest.
    QTimer* m_deadline_timer { nullptr };
    std::vector<McpTool> m_tools;
    State m_state { State::Off };
    QString m_error;
    bool m_not_found { false };
    bool m_exited { false };
    QString m_stderr;
    RpcLineReader m_stdout;
    // The start: none, under way (its waiters), or done and kept until stop.
    enum class Start { None, Running, Done };
    Start m_start { Start::None };
    std::vector<std::function<void()>> m_start_waiters;
    quint64 m_generation { 0 };
};

// Ends every server process this process started and has not seen end, even one started by a
// server object that has left the host: the last word at quit.
void end_all_mcp_processes();

} // namespace zrv::ext
