/*
 * Starts real MCP servers from a Python fixture through a login shell and checks what StdioMcp and
 * McpHost make of them. The first two tests drive single StdioMcp processes, well-behaved and
 * misbehaving; the last two hand rows to the McpHost singleton and let it start, name, route and
 * stop the servers. The fixture replaces HOME and SHELL and shortens the time-outs for the whole
 * process, so TearDown must put all of them back. Starting and calling are asynchronous, and the
 * helpers wait for the callbacks.
 */
#include "app/core/ext/extensions.h"
#include "app/core/ext/mcp_host.h"
#include "app/core/ext/stdio_mcp.h"

#include "app/core/app/u8.h"
#include "tests/support/cloud_fake/cloud_fake.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

namespace zrv::ext {
namespace {

using cloud_test::wait_until;

// The process's peak resident memory so far.
qint64 peak_memory_kib()
{
    // Linux reports the peak as a line such as "VmHWM:   5120 kB": the label's six characters are
    // cut and the first word, 5120, is the result. It is 0 when there is no such file or line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

const QString kServer = QStringLiteral(ZRV_SOURCE_DIR "/tests/support/mcp_fake/mcp_fake.py");

// A home whose login shell talks on both streams while it starts, as many do, and servers
// from the fixture started through it.
class McpTest : public ::testing::Test {
public:
    void SetUp() override
    {
        cloud_test::ensure_core_app();
        ASSERT_TRUE(home.isValid());
        // Kept before they are overwritten, since the environment belongs to the whole test
        // process.
        saved_home = qgetenv("HOME");
        saved_shell = qgetenv("SHELL");
        qputenv("HOME", home.path().toUtf8());
        qputenv("SHELL", "/bin/bash");
        // A login bash reads this file and not .bashrc, so it sources that one itself, as real
        // profiles do. Its greeting lands on the same standard output as the protocol.
        write(u8(".bash_profile"), "echo 'hello from the profile'\n. ~/.bashrc\n");
        write(u8(".bashrc"), "echo welcome\necho '.bashrc: line 2: nvm: command not found' >&2\n");
        // Scales the time-outs to a hundredth: two minutes become 1.2 seconds.
        StdioMcp::set_time_scale_for_tests(0.01);
    }
    void TearDown() override
    {
        // Servers are stopped while the shortened times and the temporary home still apply; the
        // environment is restored last.
        McpHost::instance().stop_all();
        McpHost::instance().set_rows({});
        StdioMcp::set_time_scale_for_tests(1);
        qputenv("HOME", saved_home);
        qputenv("SHELL", saved_shell);
    }
    void write(const QString& name, const QByteArray& text)
    {
        QFile file(home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A server of the fixture with these switches; started and waited for.
    std::unique_ptr<StdioMcp> server(QStringList args, const QString& command = u8("python3"))
    {
        // The script path comes first, so that python3 runs it and passes the rest on as switches.
        args.prepend(kServer);
        auto s = std::make_unique<StdioMcp>(u8("mcp-Fake"), u8("Fake"), command, args,
            QProcessEnvironment::systemEnvironment(), home.path());
        bool started = false;
        // The callback also runs when the start fails, so callers look at state() to learn how it
        // ended.
        s->start([&] { started = true; });
        EXPECT_TRUE(wait_until([&] { return started; }, 20'000));
        return s;
    }
    Result<QString> call(StdioMcp& s, const char* tool, McpJson args = McpJson::object())
    {
        std::optional<Result<QString>> answer;
        s.call(u8(tool), args, [&](Result<QString> r) { answer = std::move(r); });
        EXPECT_TRUE(wait_until([&] { return answer.has_value(); }, 20'000));
        return answer ? std::move(*answer)
                      : Result<QString>(Error::make(ErrorKind::Internal, "no answer"));
    }
    // Builds an installed, enabled row as the service would send it. The server's FAKE_TOKEN is
    // filled from the config key TOKEN, so a test can follow a value from the configuration into
    // the process.
    static ExtRow row(const QString& id, QStringList args, McpJson config = McpJson::object())
    {
        McpJson list = McpJson::array();
        list.push_back(kServer.toStdString());
        for (const QString& arg : args)
            list.push_back(arg.toStdString());
        McpJson item = { { "id", id.toStdString() }, { "name", id.toStdString() },
            { "kind", "mcp" }, { "transport", "stdio" }, { "command", "python3" }, { "args", list },
            { "envVars", { { "FAKE_TOKEN", "${TOKEN}" } } },
            { "env", McpJson::array({ { { "key", "TOKEN" }, { "label", "Token" } } }) } };
        return *ExtRow::of(
            { { "item", item }, { "installed", true }, { "enabled", true }, { "config", config } });
    }
    // The rows are captured by value, because the host may ask for them again after this function
    // has returned.
    void use_rows(std::vector<ExtRow> rows)
    {
        McpHost::instance().set_rows(
            [rows](std::function<void(std::vector<ExtRow>)> done) { done(rows); });
    }
    void ensure(const QString& folder)
    {
        bool done = false;
        // The host gets 20 seconds and the wait below 25, so the host's own limit comes first and
        // its callback can still arrive.
        McpHost::instance().ensure(
            folder, [&] { done = true; }, 20'000);
        ASSERT_TRUE(wait_until([&] { return done; }, 25'000));
    }

    QTemporaryDir home;
    QByteArray saved_home;
    QByteArray saved_shell;
};

TEST_F(McpTest, AServerBehindANoisyLoginShellListsAndAnswers)
{
    auto s = server({ u8("--noise") });
    ASSERT_EQ(s->state(), StdioMcp::State::Ready) << s->error().toStdString();
    ASSERT_EQ(s->tools().size(), 6u);
    EXPECT_TRUE(s->tools()[0].read_only());
    EXPECT_FALSE(s->tools()[1].read_only());
    struct Case {
        const char* tool;
        McpJson args;
        const char* expected;
    };
    // A result is cut after 30000 characters and a note is added, so the reader knows that text is
    // missing.
    const QString big = QString(30000, u'y') + u8("\n…（太长，后面截掉了）");
    // A failure reported by the tool itself is still an ok Result, with its text marked as failed.
    // Parts that are not text turn into short placeholders, and an empty answer gets a sentence of
    // its own.
    const Case cases[] = {
        { "echo", { { "text", "it's $HOME \"quoted\"" } }, "it's $HOME \"quoted\"" },
        { "image", McpJson::object(), "［图片 image/png，1000 字节 base64］\nafter" },
        { "resource", McpJson::object(), "inside\n［资源 file:///b］\n［资源］" },
        { "fail", McpJson::object(), "失败：bad" },
        { "nothing", McpJson::object(), "（工具没有返回内容）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        Result<QString> answer = call(*s, c.tool, c.args);
        ASSERT_TRUE(answer.is_ok()) << answer.error().message;
        EXPECT_EQ(answer.value(), u8(c.expected));
    }
    EXPECT_EQ(call(*s, "big").value(), big);
    // Arguments reach the server as they were, whatever the shell would make of them.
    auto quoted = server({ u8("it's"), u8("two words"), u8("$HOME"), u8("`id`") });
    // The args tool answers with the arguments the process received, written as a JSON list.
    const McpJson argv = McpJson::parse(call(*quoted, "args").value().toStdString());
    EXPECT_EQ(argv[0], "it's");
    EXPECT_EQ(argv[1], "two words");
    EXPECT_EQ(argv[2], "$HOME");
    EXPECT_EQ(argv[3], "`id`");
}

TEST_F(McpTest, MisbehavingServersEndInTheirStateAndText)
{
    auto silent = server({ u8("--silent-init") });
    EXPECT_EQ(silent->state(), StdioMcp::State::Error);
    // The text names the full two minutes, although the scaled wait was about a second.
    EXPECT_TRUE(silent->error().startsWith(u8("MCP 服务 0:02:00.000000 内没回 initialize")))
        << silent->error().toStdString();
    // The shell's own start-up complaints stay out of the error text.
    EXPECT_EQ(silent->error().indexOf(u8(".bashrc")), -1);

    auto crash = server({ u8("--crash-on-call") });
    ASSERT_EQ(crash->state(), StdioMcp::State::Ready);
    Result<QString> crashed = call(*crash, "echo");
    // The call that was open when the process ended gets an error Result.
    ASSERT_TRUE(crashed.is_error());
    EXPECT_EQ(crashed.error().message, "MCP 服务的进程退出了");
    // The state may change after the call was answered, so it is waited for.
    ASSERT_TRUE(wait_until([&] { return crash->state() == StdioMcp::State::Error; }));
    EXPECT_TRUE(crash->error().startsWith(u8("进程退出了（3）"))) << crash->error().toStdString();
    // A call made after the crash gets an ok Result whose text explains the failure, in contrast
    // to the open call above.
    EXPECT_EQ(call(*crash, "echo").value(), u8("失败：MCP 服务「Fake」没起来：") + crash->error());

    auto flood = server({ u8("--stderr-flood"), u8("20000") });
    // The kept error output is bounded: of the flood at least 4096 and at most 8192 characters
    // remain.
    EXPECT_GE(flood->stderr_text().size(), 4096);
    EXPECT_LE(flood->stderr_text().size(), 8192);

    // A line feed that never comes stops the server once the line passes its cap, without
    // holding much more than the cap.
    const qint64 peak_before = peak_memory_kib();
    // Full time-outs here: the flood takes longer to write than a shortened one.
    StdioMcp::set_time_scale_for_tests(1);
    auto endless_line = server({ u8("--stdout-flood"), u8("96") });
    StdioMcp::set_time_scale_for_tests(0.01);
    EXPECT_EQ(endless_line->state(), StdioMcp::State::Error);
    EXPECT_TRUE(endless_line->error().startsWith(
        u8("MCP 服务在标准输出写了一行超过 64 MiB 的内容，已停下")))
        << endless_line->error().toStdString();
    // No process is left behind: a stopped server has the pid 0.
    EXPECT_EQ(endless_line->pid(), 0);
    // AddressSanitizer's shadow memory and quarantine lift the peak far above what the reader
    // itself holds.
#ifndef ZRV_SANITIZED_BUILD
    EXPECT_LT(peak_memory_kib() - peak_before, 200 * 1024);
#else
    (void)peak_before;
#endif

    auto stringly = server({ u8("--error-string") });
    Result<QString> refused = call(*stringly, "echo");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message, "boom");

    auto endless = server({ u8("--endless-cursor") });
    // Reaching Ready at all shows that listing the tools comes to an end with this server.
    ASSERT_EQ(endless->state(), StdioMcp::State::Ready);
    EXPECT_EQ(endless->tools().size(), 10u);

    auto missing = server({}, u8("no-such-command-here"));
    EXPECT_EQ(missing->state(), StdioMcp::State::Error);
    // An unknown command has a flag of its own, so it can be told from a server that started and
    // failed.
    EXPECT_TRUE(missing->not_found());
    EXPECT_EQ(missing->error(), u8("找不到 no-such-command-here"));
}

TEST_F(McpTest, TheHostOffersNamedCappedToolsAndRoutesCalls)
{
    // The "mcp-" prefix goes, letters become small and other characters turn into single
    // underscores, with none left at the end.
    EXPECT_EQ(
        McpHost::tool_name(u8("mcp-Files"), u8("Read File!")), u8("local_mcp_files_read_file"));
    // Dashes in the server id are dropped and the rest is cut to 12 characters:
    // "averylongserverid" becomes "averylongser".
    EXPECT_EQ(McpHost::tool_name(u8("mcp-a-very-long-server-id"), u8("x")),
        u8("local_mcp_averylongser_x"));
    // A relative DB path is joined to the folder, giving /w/data.db. DIR has no value and falls
    // back to the folder, while the blank TOKEN and the unknown GONE become empty.
    EXPECT_EQ(McpHost::fill(u8("${DB}|${DIR}|${workspace}|${TOKEN}|${GONE}"),
                  { { u8("DB"), u8("data.db") }, { u8("TOKEN"), u8("  ") } }, u8("/w")),
        u8("/w/data.db|/w|/w||"));
    EXPECT_EQ(
        McpHost::fill(u8("${DB}"), { { u8("DB"), u8("/tmp/x.db") } }, u8("/w")), u8("/tmp/x.db"));

    // Each server offers far more tools than the caps allow, and just the first one has a token
    // configured.
    use_rows({ row(u8("mcp-one"), { u8("--tools"), u8("100") }, { { "TOKEN", "t1" } }),
        row(u8("mcp-two"), { u8("--tools"), u8("100") }),
        row(u8("mcp-three"), { u8("--tools"), u8("100") }) });
    const QString folder = home.filePath(u8("project"));
    QDir().mkpath(folder);
    ensure(folder);
    McpHost& host = McpHost::instance();
    ASSERT_EQ(host.servers().size(), 3u);
    const McpJson specs = host.specs();
    // One server may offer 40 tools and all of them together 70. The first fills positions 0 to
    // 39, which leaves 30 for the others.
    ASSERT_EQ(specs.size(), 70u);
    EXPECT_EQ(specs[0]["name"], "local_mcp_one_echo");
    EXPECT_EQ(specs[0]["description"], "［mcp-one］Says the text back");
    EXPECT_EQ(specs[2]["parameters"].dump(), R"({"type":"object","properties":{}})");
    // Six fixed tools come before the numbered ones, which start at 0, so position 39 holds number
    // 33.
    EXPECT_EQ(specs[39]["name"], "local_mcp_one_tool_33");
    EXPECT_EQ(specs[40]["name"], "local_mcp_two_echo");
    EXPECT_NE(
        host.rule().indexOf(u8("用户电脑上开着这些 MCP 服务：mcp-one、mcp-two、mcp-three")), -1);
    EXPECT_TRUE(host.read_only(u8("local_mcp_one_echo")));
    EXPECT_FALSE(host.read_only(u8("local_mcp_one_big")));

    std::optional<Result<QString>> answer;
    host.call(u8("local_mcp_one_args"), McpJson::object(),
        [&](Result<QString> r) { answer = std::move(r); });
    ASSERT_TRUE(wait_until([&] { return answer.has_value(); }));
    const McpJson argv = McpJson::parse(answer->value().toStdString());
    // The last two entries show that the process saw the folder and the token filled in from the
    // configuration.
    EXPECT_EQ(argv[argv.size() - 2], folder.toStdString());
    EXPECT_EQ(argv[argv.size() - 1], "t1");
    // Cleared so that the earlier answer cannot stand in for the next one.
    answer.reset();
    host.call(u8("local_mcp_made_up"), McpJson::object(),
        [&](Result<QString> r) { answer = std::move(r); });
    // A made-up name is answered within the call, as an ok Result with an explanation, so no wait
    // is needed.
    EXPECT_EQ(answer->value(), u8("没有这个本机 MCP 工具（服务可能刚停了）：local_mcp_made_up"));

    // The same folder starts nothing new; another restarts them all.
    StdioMcp* before = host.server_of(u8("mcp-one"));
    ensure(folder);
    EXPECT_EQ(host.server_of(u8("mcp-one")), before);
    ensure(home.path());
    EXPECT_NE(host.server_of(u8("mcp-one")), before);

    host.stop_all();
    EXPECT_TRUE(host.rule().isEmpty());
    EXPECT_TRUE(host.specs().empty());
}

TEST_F(McpTest, NoServerProcessOutlivesStopAll)
{
    const QString pidfile = home.filePath(u8("pids"));
    use_rows({ row(u8("mcp-kids"), { u8("--pidfile"), pidfile }) });
    ensure(home.path());
    QFile file(pidfile);
    // The file can appear after the server is ready, so its content is waited for before it is
    // read.
    ASSERT_TRUE(wait_until([&] { return QFileInfo(pidfile).size() > 0; }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = file.readAll().trimmed().split(' ');
    // Two process ids are expected, so the check below covers more than a single process.
    ASSERT_EQ(pids.size(), 2);
    auto alive = [](const QByteArray& pid) {
        // A zombie has ended; only its entry waits to be collected.
        QFile status(u8("/proc/") + QString::fromLatin1(pid) + u8("/stat"));
        if (!status.open(QIODevice::ReadOnly)) return false;
        const QByteArray stat = status.readAll();
        // The state letter follows the name in brackets: in "42 (python3) S 1" the bracket closes
        // at 11 and the S is at 13. The last bracket is taken because a name may contain one
        // itself.
        const qsizetype close = stat.lastIndexOf(')');
        return close > 0 && stat.mid(close + 2, 1) != "Z";
    };
    // Both must be running first, or finding them gone afterwards would prove nothing.
    EXPECT_TRUE(alive(pids[0]));
    EXPECT_TRUE(alive(pids[1]));
    McpHost::instance().stop_all();
    // Ending takes the processes a moment after stop_all() returns, so their end is waited for.
    EXPECT_TRUE(wait_until([&] { return !alive(pids[0]) && !alive(pids[1]); }, 10'000));
}

} // namespace
} // namespace zrv::ext
