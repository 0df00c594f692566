/*
 * Runs the preview tools by name against a real hub and workspace, with a recording fake in place
 * of the mini program. The fixture builds workspace, hub and tool runner in that order, since each
 * takes the one before it, and tears them down in reverse. A test attaches the fake with
 * run_program(), calls exec(), which turns the callback answer into a plain result, and compares
 * the answer text with the calls the fake saw. The first two tests need no fixture because they
 * check static text helpers on values they build themselves.
 */
#include "app/core/preview/preview_ctl.h"

#include "app/core/preview/preview_hub.h"

#include "tests/app/core/preview/preview_test_support.h"

#include "app/core/app/pref_store.h"
#include "app/core/app/prefs.h"
#include "app/core/project/workspace.h"
#include "tests/support/idle_timers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace zrv::preview {
namespace {

using Json = PreviewCtl::Json;
using project::FileData;
using project::FileMap;
using test::spin_until;
using test::u8;

// A running mini program that records what the tools did to it. Scripts answer from a table
// (the text of the first key the script contains), else "".
class RecordingProgram final : public PreviewProgram, public PreviewDriver {
public:
    std::optional<QString> route() const override { return u8("pages/index/index"); }
    int page_depth() const override { return 1; }
    // Answers before it returns, so the tool's callback runs inside this call; can_pop decides
    // whether the step back counts as done.
    void back(std::function<void(bool)> done) override
    {
        calls << u8("back");
        done(can_pop);
    }
    // Not recorded, so the call lists compared below hold just input, scripts and back steps.
    void lifecycle(int) override { }
    // The program is its own driver, so back steps and driver input land in one list, in the order
    // they happened.
    PreviewDriver& driver() override { return *this; }

    void eval(const QString& code, std::function<void(Result<QString>)> done) override
    {
        calls << u8("eval ") + code;
        // The first key found in the script wins, so a key must be specific enough to pick one
        // script. A stored error reaches the tool as a failed eval.
        for (const auto& [key, answer] : answers)
            if (code.contains(key)) return done(answer);
        done(QString());
    }
    void capture(const QString& path, std::function<void(bool)> done) override
    {
        // Kept even when nothing gets written, so a test can also look for leftovers after a
        // failed capture.
        shot_path = path;
        if (writes_shot) {
            QFile file(path);
            // The second hex escape ends at 'j', which is no hex digit, so the file holds six
            // bytes.
            if (file.open(QIODevice::WriteOnly)) file.write("\xff\xd8jpeg");
        }
        done(writes_shot);
    }
    bool runs_game() const override { return false; }
    void pointer(int phase, double x, double y) override
    {
        // arg() prints a double without trailing zeros: 12.5 gives "12.5" and 100.0 gives "100",
        // the form the expected calls use.
        calls << QStringLiteral("pointer %1 %2 %3").arg(phase).arg(x).arg(y);
    }
    void send_text(const QString& text) override { calls << u8("text ") + text; }
    void send_key(const QString& name) override { calls << u8("key ") + name; }

    QStringList calls;
    std::vector<std::pair<QString, Result<QString>>> answers;
    bool can_pop { true };
    bool writes_shot { true };
    QString shot_path;
};

// The fixed time 9:05:07 lets whole reports be compared as strings that contain [09:05:07]. An
// empty stack argument leaves the field untouched.
ConsoleLine line(const char* level, const char* text, const char* stack = "")
{
    ConsoleLine l;
    l.level = u8(level);
    l.text = u8(text);
    if (*stack) l.stack = u8(stack);
    l.time = QDateTime(QDate(2026, 1, 2), QTime(9, 5, 7));
    return l;
}

class PreviewCtlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::core_app();
        // The path has to be set before Prefs is initialised from it. It lies in the temporary
        // folder, so a run works on its own settings file.
        app::PrefStore::set_path(tmp.filePath(u8("prefs.ini")));
        app::Prefs::instance().init(app::PrefStore::path());
        // Prefs is one instance for the whole process, so an earlier test could leave landscape
        // on. The expected 375×812 size and the swipe's start point depend on portrait.
        app::Prefs::instance().set_preview_landscape(false);
        project::ProjectWorkspace::Options options;
        options.timers = std::make_shared<test_support::IdleTimers>();
        // Both pages are tab pages here, which is why preview_navigate to the cart page is
        // expected to use switchTab.
        ws = std::make_unique<project::ProjectWorkspace>(
            project::Project(project::Json { { "id", "p1" } }),
            FileMap { { u8("app.json"),
                FileData::of_text(u8(R"({"pages":["pages/index/index","pages/cart/cart"],
                    "tabBar":{"list":[{"pagePath":"pages/index/index"},
                                      {"pagePath":"pages/cart/cart"}]}})")) } },
            options);
        PreviewHub::Options hub_options;
        hub_options.root = tmp.filePath(u8("preview"));
        hub_options.settle_ms = 20;
        // The network hook stays out of the calls the tools make.
        hub_options.net_attach_ms = 600'000;
        hub = std::make_unique<PreviewHub>(*ws, hub_options);
        ctl = std::make_unique<PreviewCtl>(*hub);
    }
    // Reverse order of construction: ctl was built on *hub and hub on *ws, so neither may outlive
    // what it refers to. The fake program is still alive when the hub goes.
    void TearDown() override
    {
        ctl.reset();
        hub.reset();
        ws.reset();
        app::PrefStore::set_path({});
    }

    // The hub gets the address of the fixture's own program and does not own it. A test that skips
    // this call sees the tools as they answer before a first build.
    void run_program()
    {
        hub->set_controller(&program);
        hub->mark_ready();
    }

    // The answer may come during the call or later from the event loop, so the loop is spun until
    // it is there. A tool that never answers fails the test and yields an error instead of an
    // empty optional.
    Result<Json> exec(const char* name, Json args = Json::object())
    {
        std::optional<Result<Json>> out;
        ctl->exec(u8(name), args, [&](Result<Json> r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(spin_until([&] { return out.has_value(); }, 10'000)) << name;
        if (!out) return Error::make(ErrorKind::Internal, "no answer");
        return std::move(*out);
    }
    // Failures get the prefix "failed: ", which keeps a failed tool apart from one that succeeds
    // with an error in its text, such as preview_eval with "ERROR: ...".
    static QString text_of(const Result<Json>& r)
    {
        if (r.is_error()) return u8("failed: ") + QString::fromStdString(r.error().message);
        return QString::fromStdString(r.value().value("text", ""));
    }

    // Declared first, so it is destroyed last and the folder outlasts the objects that use paths
    // in it.
    QTemporaryDir tmp;
    std::unique_ptr<project::ProjectWorkspace> ws;
    std::unique_ptr<PreviewHub> hub;
    std::unique_ptr<PreviewCtl> ctl;
    RecordingProgram program;
};

TEST(PreviewConsoleReport, FoldsMergesCutsAndCounts)
{
    // The log line in between must not split the errors: three equal "boom" lines make one row
    // marked ×3 and count as one error in the header.
    QList<ConsoleLine> triple { line("error", "boom"), line("error", "boom"), line("log", "x"),
        line("error", "boom") };
    // Frames may arrive as separate log lines. Text starting with "at", even when indented, or a
    // bracketed source position joins the error above; "plain after" starts a row of its own.
    QList<ConsoleLine> folded { line("error", "TypeError: a is undefined"),
        line("log", "  at onLoad (pages/index/index.js:3)"), line("log", "(/app-service.js:9)"),
        line("log", "plain after") };
    QList<ConsoleLine> long_stack;
    {
        QStringList frames;
        // Twenty frames under one message: the row keeps the message and at f0 to at f11, 13 lines
        // in all, and the note gives the remaining 20 - 12 = 8.
        for (int i = 0; i < 20; ++i)
            frames << QStringLiteral("at f%1").arg(i);
        ConsoleLine l = line("error", "deep");
        l.stack = frames.join(u'\n');
        long_stack << l;
    }
    QList<ConsoleLine> many;
    // Five different warnings and one debug line make six rows. With limit 2 just w4 and dbg are
    // listed, while the header still counts all five warnings.
    for (int i = 0; i < 5; ++i)
        many << line("warn", QStringLiteral("w%1").arg(i).toUtf8().constData());
    many << line("debug", "dbg");

    struct Case {
        const char* name;
        QList<ConsoleLine> lines;
        ConsoleMode mode;
        int limit;
        bool since_build;
        const char* expected;
    };
    // since_build selects the header's opening words in these cases; the lines passed in are the
    // same kind either way. An empty list ends differently by mode: no output at all for All, no
    // errors for Errors.
    const Case cases[] = {
        { "identical errors are one row with a count", triple, ConsoleMode::Errors, 40, true,
            "最近一次编译以来：报错 1 条、警告 0 条（相同的已合并）\n[09:05:07] [error] ×3 boom" },
        { "stack lines fold into the error above them", folded, ConsoleMode::All, 40, false,
            "全部：报错 1 条、警告 0 条（相同的已合并）\n"
            "[09:05:07] [error] TypeError: a is undefined\nat onLoad (pages/index/index.js:3)\n"
            "(/app-service.js:9)\n[09:05:07] [log] plain after" },
        { "a stack past 13 lines is cut", long_stack, ConsoleMode::Errors, 40, true,
            "最近一次编译以来：报错 1 条、警告 0 条（相同的已合并）\n[09:05:07] [error] deep\n"
            "at f0\nat f1\nat f2\nat f3\nat f4\nat f5\nat f6\nat f7\nat f8\nat f9\nat f10\nat f11"
            "\n    …（还有 8 行堆栈）" },
        { "only the last rows within the limit; debug reads as log", many, ConsoleMode::All, 2,
            true,
            "最近一次编译以来：报错 0 条、警告 5 条（相同的已合并），只列最后 2 条\n"
            "[09:05:07] [warn] w4\n[09:05:07] [log] dbg" },
        { "no output", {}, ConsoleMode::All, 40, true,
            "最近一次编译以来：报错 0 条、警告 0 条（相同的已合并）；控制台没有输出" },
        { "logs only, errors asked", { line("log", "hi") }, ConsoleMode::Errors, 40, false,
            "全部：报错 0 条、警告 0 条（相同的已合并）；控制台没有报错" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            PreviewCtl::console_report(c.lines, c.mode, c.limit, c.since_build), u8(c.expected));
    }

    // A huge console is cut with a note, on a whole character.
    QList<ConsoleLine> huge;
    // A different character per row keeps the rows from merging. Each takes 200 characters plus
    // the 17 of "[09:05:07] [log] ", so 100 rows come to well over 12000.
    for (int i = 0; i < 100; ++i)
        huge << line("log", QString(200, QChar(0x4e00 + i)).toUtf8().constData());
    const QString report = PreviewCtl::console_report(huge, ConsoleMode::All, 100, true);
    EXPECT_TRUE(report.endsWith(u8("\n…（太长，后面截掉了）")));
    // The limit counts QString units, not UTF-8 bytes, and the note is added on top of the 12000.
    EXPECT_EQ(report.size(), 12000 + u8("\n…（太长，后面截掉了）").size());
}

TEST(PreviewToolText, NumbersClipsAndNavigationScripts)
{
    struct Num {
        Json value;
        double fallback;
        const char* text;
    };
    // Numeric text is accepted with spaces around it. Null, "abc" and "1e400", which is too large
    // for a double, give the fallback; whole numbers print without a decimal point.
    const Num nums[]
        = { { 12.5, 0, "12.5" }, { "12.5", 0, "12.5" }, { 100.0, 0, "100" }, { "abc", 40, "40" },
              { nullptr, 7, "7" }, { " 3 ", 0, "3" }, { "1e400", 9, "9" }, { -0.1, 0, "-0.1" } };
    for (const Num& n : nums) {
        SCOPED_TRACE(n.value.dump());
        EXPECT_EQ(PreviewCtl::number_text(
                      PreviewCtl::number_arg(Json { { "x", n.value } }, "x", n.fallback)),
            u8(n.text));
    }
    // A missing key takes the fallback as well, and the fallback may be negative.
    EXPECT_EQ(
        PreviewCtl::number_text(PreviewCtl::number_arg(Json::object(), "x", -300)), u8("-300"));

    EXPECT_EQ(PreviewCtl::clip(QString(4000, u'a')), QString(4000, u'a'));
    // One character over the limit: the first 4000 stay and the note gives the full length, 4001.
    EXPECT_EQ(PreviewCtl::clip(QString(4001, u'a')),
        QString(4000, u'a') + u8("…（共 4001 字，后面截掉了）"));

    const QString app = u8(R"({"tabBar":{"list":[{"pagePath":"pages/cart/cart"}]}})");
    // The URL gains a leading slash if it has none, and the script ends in 'ok' so that eval has a
    // value to return.
    EXPECT_EQ(PreviewCtl::navigate_script(u8("pages/cart/cart"), app),
        u8(R"(wx.switchTab({ url: "/pages/cart/cart" }); 'ok')"));
    // The query is ignored when the page is looked up in the tab list but stays in the URL that is
    // opened.
    EXPECT_EQ(PreviewCtl::navigate_script(u8("/pages/cart/cart?x=1"), app),
        u8(R"(wx.switchTab({ url: "/pages/cart/cart?x=1" }); 'ok')"));
    // Not a tab page, or no readable app.json: navigateTo, then switchTab, then reLaunch. The
    // URL is a JSON string, so a quote in it stays inside the string.
    const QString other = u8(
        R"(wx.navigateTo({ url: "/pages/a\"b", fail() { wx.switchTab({ url: "/pages/a\"b", fail() { wx.reLaunch({ url: "/pages/a\"b" }); } }); } }); 'ok')");
    EXPECT_EQ(PreviewCtl::navigate_script(u8("pages/a\"b"), app), other);
    EXPECT_EQ(PreviewCtl::navigate_script(u8("pages/a\"b"), u8("{")), other);
}

TEST_F(PreviewCtlTest, WithoutARunningProgramEveryToolSaysWhy)
{
    // run_program() was not called, so there is neither a program nor a build error to report.
    EXPECT_EQ(text_of(exec("preview_tap")), u8("failed: 预览还没编译出来"));
    hub->set_error_text(u8("pages/index/index.wxml: 标签没闭合") + QString(400, u'x'));
    const QString failed = text_of(exec("preview_screenshot"));
    EXPECT_TRUE(failed.startsWith(u8("failed: 预览没有画面：编译失败了 —— pages/index")));
    // The build error is cut to 300 characters, so a long compiler message cannot flood the
    // answer.
    EXPECT_EQ(failed.size(), u8("failed: 预览没有画面：编译失败了 —— ").size() + 300);
    // preview_inspect is the exception: it succeeds without a program and reports the device and
    // the build error.
    EXPECT_TRUE(text_of(exec("preview_inspect"))
                    .startsWith(u8("预览还没有小程序实例，机型：375×812 手机，逻辑尺寸 375×812\n"
                                   "编译 / 启动错误：pages/index")));
    EXPECT_EQ(text_of(exec("preview_fly")), u8("failed: 不认识的预览操作：preview_fly"));
    // Every tool marks the preview as driven by the agent.
    EXPECT_TRUE(hub->driven());
}

TEST_F(PreviewCtlTest, ToolsDriveTheProgramAndAnswerForTheModel)
{
    run_program();
    // Matched against the scripts the tools generate, so a change to their wording there must be
    // followed here.
    program.answers = { { u8("getCurrentPages().map"), QString(u8(R"(["pages/index/index"])")) },
        { u8(".data :"), QString(u8(R"({"count":1})")) },
        { u8("throw"), Error::make(ErrorKind::Internal, "ReferenceError: nope") } };
    struct Case {
        const char* name;
        const char* tool;
        Json args;
        const char* text;
        std::vector<const char*> calls;
    };
    // A tap is phase 0 then phase 2 at one point. A successful navigation evaluates the page stack
    // afterwards and quotes it, while going back evaluates nothing.
    const Case cases[] = {
        { "tap at a text number", "preview_tap", { { "x", "12.5" }, { "y", 100.0 } },
            "点了 (12.5, 100)", { "pointer 0 12.5 100", "pointer 2 12.5 100" } },
        { "type with enter", "preview_type", { { "text", "你好" }, { "enter", true } },
            "输入了「你好」 并回车（要先点中输入框）", { "text 你好", "key enter" } },
        { "enter only when exactly true", "preview_type", { { "text", "a" }, { "enter", "true" } },
            "输入了「a」（要先点中输入框）", { "text a" } },
        { "a failing script answers its error", "preview_eval", { { "code", "throw 1" } },
            "ERROR: ReferenceError: nope", { "eval throw 1" } },
        { "a tab page opens by switchTab", "preview_navigate", { { "url", "pages/cart/cart" } },
            R"(已跳到 pages/cart/cart；页面栈：["pages/index/index"])",
            { R"(eval wx.switchTab({ url: "/pages/cart/cart" }); 'ok')",
                "eval JSON.stringify(getCurrentPages().map((p) => p.route))" } },
        { "an empty URL goes back", "preview_navigate", Json::object(), "返回了上一页",
            { "back" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by the cases, so each one starts with an empty record.
        program.calls.clear();
        EXPECT_EQ(text_of(exec(c.tool, c.args)), u8(c.text));
        QStringList calls;
        for (const char* call : c.calls)
            calls << u8(call);
        // Compares the whole list, so an extra call or a different order fails too.
        EXPECT_EQ(program.calls, calls);
    }

    program.calls.clear();
    // Without arguments the swipe starts at the screen centre, 375 / 2 = 187.5 and 812 / 2 = 406,
    // and moves by (0, -300).
    EXPECT_EQ(text_of(exec("preview_swipe")), u8("从 (187.5, 406) 滑了 (0, -300)"));
    // One press, twelve moves and one release. Call 6 is the sixth move, halfway: 406 - 150 = 256;
    // the release is at 406 - 300 = 106.
    ASSERT_EQ(program.calls.size(), 14);
    EXPECT_EQ(program.calls[6], u8("pointer 1 187.5 256"));
    EXPECT_EQ(program.calls[13], u8("pointer 2 187.5 106"));

    // An empty url means the same as a missing one; a refused step back is a normal answer, not a
    // failure.
    program.can_pop = false;
    EXPECT_EQ(text_of(exec("preview_navigate", { { "url", "" } })), u8("已经是第一页"));

    // preview_inspect lists console rows without the time that console_report() prints.
    hub->log(line("log", "ready"));
    const QString inspected = text_of(exec("preview_inspect"));
    EXPECT_EQ(inspected,
        u8("机型：375×812 手机，逻辑尺寸 375×812（点击坐标按这个算，左上角为原点；顶部导航栏约 "
           "88px 高）\n页面栈：[\"pages/index/index\"]\n当前页 data：{\"count\":1}\n编译：正常\n"
           "最近控制台：\n[log] ready"));
}

TEST_F(PreviewCtlTest, ConsoleWaitsForTheBuildAndClampsItsLimit)
{
    run_program();
    // The texts differ, so nothing merges and the header counts all 120 whatever the limit is.
    for (int i = 0; i < 120; ++i)
        hub->log(line("error", QStringLiteral("e%1").arg(i).toUtf8().constData()));
    struct Case {
        const char* name;
        Json args;
        const char* header;
    };
    // The limit is held within 1 to 100. Text that is no number falls back to 40 instead of being
    // clamped, and since "all" changes the header's opening words.
    const Case cases[] = {
        { "limit 500 is 100", { { "limit", "500" } },
            "最近一次编译以来：报错 120 条、警告 0 条（相同的已合并），只列最后 100 条" },
        { "limit abc is 40", { { "limit", "abc" }, { "since", "all" } },
            "全部：报错 120 条、警告 0 条（相同的已合并），只列最后 40 条" },
        { "limit 0 is 1", { { "limit", 0 }, { "level", "all" } },
            "最近一次编译以来：报错 120 条、警告 0 条（相同的已合并），只列最后 1 条" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the header line is compared; the rows below it depend on the limit.
        EXPECT_EQ(text_of(exec("preview_console", c.args)).section(u'\n', 0, 0), u8(c.header));
    }
    // A build error is put ahead of the console report and does not replace it.
    hub->set_error_text(u8("app.json 不是合法的 JSON"));
    EXPECT_TRUE(text_of(exec("preview_console"))
                    .startsWith(u8("编译 / 启动错误：app.json 不是合法的 JSON\n最近一次编译以来")));
}

TEST_F(PreviewCtlTest, ScreenshotsAreJpegDataAndLeaveNoFile)
{
    run_program();
    const Result<Json> shot = exec("preview_screenshot");
    ASSERT_TRUE(shot.is_ok()) << text_of(shot).toStdString();
    EXPECT_EQ(text_of(shot), u8("截图 375×812（逻辑像素）"));
    // The image is the file's bytes in base64, unchanged, so the fake need not write a decodable
    // picture.
    EXPECT_EQ(shot.value()["image"],
        "data:image/jpeg;base64," + QByteArray("\xff\xd8jpeg").toBase64().toStdString());
    const QFileInfo taken(program.shot_path);
    EXPECT_TRUE(taken.fileName().startsWith(u8("ai-shot-")) && taken.suffix() == u8("jpg"));
    EXPECT_FALSE(taken.exists());
    EXPECT_FALSE(taken.dir().exists()) << "the private folder goes with the shot";

    // The fake now reports failure and writes no file, yet the folder made for the shot must still
    // be removed.
    program.writes_shot = false;
    EXPECT_EQ(text_of(exec("preview_screenshot")), u8("failed: 预览画布还没准备好"));
    EXPECT_FALSE(QFileInfo::exists(program.shot_path));
    EXPECT_FALSE(QFileInfo(program.shot_path).dir().exists());

    // Turning the device swaps the logical size in the answer from 375×812 to 812×375.
    hub->set_landscape(true);
    program.writes_shot = true;
    EXPECT_EQ(text_of(exec("preview_screenshot")), u8("截图 812×375（逻辑像素）"));
}

} // namespace
} // namespace zrv::preview
