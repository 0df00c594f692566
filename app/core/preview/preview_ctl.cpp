/*
 * Takes a tool name with JSON arguments, runs the tool against the hub's running program and hands
 * one JSON text, or a failure, to a callback. exec wakes the hub and picks the tool; the tool gets
 * the current driver through find_driver or eval_text, acts, and lets timers give the program time
 * to react before it answers. The hub holds the state (driver, console, error text), so the tools
 * keep only values captured for their own callbacks. The callback may run before exec returns, for
 * example when there is no driver, or much later. Since the hub and this object can go while a
 * step is pending, later steps look the driver up again or check their pointers first.
 */
#include "app/core/preview/preview_ctl.h"

#include "app/core/preview/console_line.h"
#include "app/core/preview/preview_driver.h"
#include "app/core/preview/preview_hub.h"
#include "app/core/project/workspace.h"
#include "engine/base/numeric.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zrv::preview {

namespace {

using Json = PreviewCtl::Json;

// Lengths here are in UTF-16 units: kClip bounds one evaluated value and kReportMax a whole
// console report. kRowLines bounds the lines of one console row, its message included, so a
// one-line message keeps 12 stack lines.
constexpr int kClip = 4000;
constexpr int kReportMax = 12000;
constexpr int kRowLines = 13;

// Characters are UTF-16 code units here, as everywhere the model's texts are measured; a cut
// never splits a surrogate pair.
QString cut(const QString& text, int n)
{
    if (text.size() <= n) return text;
    // With n = 4000 and a high surrogate at index 3999, the cut keeps 3999 units and leaves the
    // whole pair out.
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

// Accepts whatever JSON type the model sent: a string as it is, 42 as "42", true as "true". A
// missing key and null both give an empty string, so callers can't tell them apart.
QString text_arg(const Json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

Result<Json> answer(const QString& text)
{
    return Json { { "text", text.toStdString() } };
}

// Gives the tools' own failures one error kind; what tells them apart is the message.
Error failure(const QString& text)
{
    return Error::make(ErrorKind::InvalidArgument, text.toStdString());
}

QString size_text(QSize phone)
{
    return QString::number(phone.width()) + QStringLiteral("×") + QString::number(phone.height());
}

// Evaluates to a JSON array as text, such as ["pages/home/index"], with the current page last.
// inspect and navigate both put it into their answers unparsed.
const QString kPageRoutes = QStringLiteral("JSON.stringify(getCurrentPages().map((p) => p.route))");

} // namespace

PreviewCtl::PreviewCtl(PreviewHub& hub, QObject* parent)
    : QObject(parent)
    , m_hub(&hub)
{
}

void PreviewCtl::exec(const QString& name, const Json& raw_args, Done done)
{
    // The only hub check for tools that use m_hub directly in their synchronous part, such as
    // inspect and navigate; call them through here.
    if (!m_hub) return done(failure(QStringLiteral("预览还没编译出来")));
    m_hub->drive();
    // Arguments that are not an object count as an empty one, so the tool runs on its defaults
    // instead of failing in find().
    const Json args = raw_args.is_object() ? raw_args : Json::object();
    const QSize phone = m_hub->phone();
    if (name == QLatin1String("preview_screenshot")) return screenshot(std::move(done));
    if (name == QLatin1String("preview_inspect")) return inspect(std::move(done));
    if (name == QLatin1String("preview_console")) return read_console(args, std::move(done));
    if (name == QLatin1String("preview_tap"))
        return tap(number_arg(args, "x", 0), number_arg(args, "y", 0), std::move(done));
    // Without arguments the swipe starts mid-screen and moves 300 up: on a 400×800 phone from
    // (200, 400) to (200, 100), as y grows downwards.
    if (name == QLatin1String("preview_swipe"))
        return swipe(number_arg(args, "x", phone.width() / 2.0),
            number_arg(args, "y", phone.height() / 2.0), number_arg(args, "dx", 0),
            number_arg(args, "dy", -300), std::move(done));
    if (name == QLatin1String("preview_type")) {
        const auto enter = args.find("enter");
        // Only a JSON true presses Enter; the string "true" or the number 1 does not.
        return type(text_arg(args, "text"),
            enter != args.end() && enter->is_boolean() && enter->get<bool>(), std::move(done));
    }
    if (name == QLatin1String("preview_eval"))
        return evaluate(text_arg(args, "code"), std::move(done));
    if (name == QLatin1String("preview_navigate"))
        return navigate(text_arg(args, "url"), std::move(done));
    done(failure(QStringLiteral("不认识的预览操作：") + name));
}

// Arguments and texts.

double PreviewCtl::number_arg(const Json& args, const char* key, double fallback)
{
    const auto it = args.find(key);
    if (it == args.end()) return fallback;
    // A non-finite number falls through to the text branch, where it dumps as "null", fails to
    // parse and ends as the fallback.
    if (it->is_number()) {
        const double value = it->get<double>();
        if (std::isfinite(value)) return value;
    }
    bool ok = false;
    const double parsed = text_arg(args, key).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : fallback;
}

QString PreviewCtl::number_text(double value)
{
    // Below 9.0e15 a double still holds each whole number exactly, so the integer form loses
    // nothing: 120.0 prints as "120", and -0.0 as "0". Larger values and fractions take the
    // shortest form.
    if (std::isfinite(value) && value == std::round(value) && std::abs(value) < 9.0e15)
        return QString::number(saturate_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString PreviewCtl::clip(const QString& text)
{
    if (text.size() <= kClip) return text;
    return cut(text, kClip) + QStringLiteral("…（共 ") + QString::number(text.size())
        + QStringLiteral(" 字，后面截掉了）");
}

QString PreviewCtl::navigate_script(const QString& url, const QString& app_json)
{
    const QString with_slash = url.startsWith(u'/') ? url : QStringLiteral("/") + url;
    // Dumping the address as a JSON string also makes it a quoted script literal: quotes and
    // backslashes in the url are escaped and can't end the string early.
    const QString target = QString::fromStdString(Json(with_slash.toStdString()).dump());
    QStringList tabs;
    // An empty or malformed app.json gives an empty object, hence no tabs; the script then relies
    // on the navigateTo fallbacks to reach a tab page.
    const QJsonDocument doc = QJsonDocument::fromJson(app_json.toUtf8());
    for (const auto& item : doc.object()
                                .value(QStringLiteral("tabBar"))
                                .toObject()
                                .value(QStringLiteral("list"))
                                .toArray()) {
        const QJsonValue path = item.toObject().value(QStringLiteral("pagePath"));
        if (!path.isUndefined() && !path.isNull()) tabs << path.toVariant().toString();
    }
    // Tab pages are listed without leading slash or query, so both are stripped for the comparison
    // only: "/pages/home/index?a=1" is looked up as "pages/home/index".
    const QString path = with_slash.mid(1).section(u'?', 0, 0);
    if (tabs.contains(path))
        return QStringLiteral("wx.switchTab({ url: ") + target + QStringLiteral(" }); 'ok'");
    // Each fallback sits in the fail handler of the call before it, so the next one is tried only
    // once the previous has failed. The closing 'ok' makes the script end in a plain string.
    return QStringLiteral("wx.navigateTo({ url: ") + target
        + QStringLiteral(", fail() { wx.switchTab({ url: ") + target
        + QStringLiteral(", fail() { wx.reLaunch({ url: ") + target
        + QStringLiteral(" }); } }); } }); 'ok'");
}

QString PreviewCtl::console_report(
    const QList<ConsoleLine>& lines, ConsoleMode mode, int limit, bool since_build)
{
    struct Row {
        QString level;
        QString time;
        QString text;
        int count { 1 };
    };
    static const QRegularExpression stack_line(
        QStringLiteral(R"(^\s*(at\s|\(\/|@\/|[\w$.<>]+@\S+:\d+))"));

    // Rows, with stack lines printed on their own folded into the error above them.
    std::vector<Row> rows;
    bool last_is_problem = false;
    for (const ConsoleLine& line : lines) {
        const QString level
            = line.level == QLatin1String("debug") ? QStringLiteral("log") : line.level;
        QString text = line.text;
        if (line.stack && !line.stack->isEmpty()) text += u'\n' + *line.stack;
        // last_is_problem stays true after a fold, so a run of separate stack lines all joins the
        // same error or warning, whatever level the lines themselves carry.
        if (last_is_problem && !rows.empty() && stack_line.match(text).hasMatch()) {
            rows.back().text += u'\n' + text.trimmed();
            continue;
        }
        const bool problem = level == QLatin1String("error") || level == QLatin1String("warn");
        if (mode == ConsoleMode::All || problem) {
            rows.push_back(Row { level, line.time.toString(QStringLiteral("HH:mm:ss")), text });
            last_is_problem = problem;
        } else {
            // A skipped row is not the last row: stack lines after it stay their own.
            last_is_problem = false;
        }
    }

    // Long stacks cut, then identical rows merged into the first.
    std::vector<Row> merged;
    for (Row& row : rows) {
        QStringList parts = row.text.split(u'\n');
        if (parts.size() > kRowLines) {
            // The count is taken before the list shrinks: a row of 20 lines keeps 13 and its note
            // says 7.
            const qsizetype dropped = parts.size() - kRowLines;
            parts.resize(kRowLines);
            row.text = parts.join(u'\n') + QStringLiteral("\n    …（还有 ")
                + QString::number(dropped) + QStringLiteral(" 行堆栈）");
        }
        // Compares the shortened texts, so rows that differ only in dropped lines merge if the
        // same number was dropped. The first row keeps its place and time, and the repeats only
        // raise its count.
        auto same = std::find_if(merged.begin(), merged.end(),
            [&](const Row& m) { return m.level == row.level && m.text == row.text; });
        if (same != merged.end())
            ++same->count;
        else
            merged.push_back(std::move(row));
    }

    // Counted over the merged rows and before the limit: one error logged three times adds 1 here
    // and shows ×3 on its row, and rows that are not listed still count.
    int errors = 0;
    int warnings = 0;
    for (const Row& row : merged) {
        errors += row.level == QLatin1String("error");
        warnings += row.level == QLatin1String("warn");
    }
    const int count = static_cast<int>(merged.size());
    // A negative limit counts as 0. With 50 rows and a limit of 40, the loop below starts at index
    // 10 and lists the newest 40 in their original order.
    const int shown = std::min(count, std::max(limit, 0));
    QString header = (since_build ? QStringLiteral("最近一次编译以来") : QStringLiteral("全部"))
        + QStringLiteral("：报错 ") + QString::number(errors) + QStringLiteral(" 条、警告 ")
        + QString::number(warnings) + QStringLiteral(" 条（相同的已合并）");
    if (shown < count)
        header += QStringLiteral("，只列最后 ") + QString::number(shown) + QStringLiteral(" 条");
    if (shown == 0)
        return header
            + (mode == ConsoleMode::All ? QStringLiteral("；控制台没有输出")
                                        : QStringLiteral("；控制台没有报错"));
    QStringList out { header };
    for (int i = count - shown; i < count; ++i) {
        const Row& row = merged[static_cast<size_t>(i)];
        out << QStringLiteral("[") + row.time + QStringLiteral("] [") + row.level
                + QStringLiteral("]")
                + (row.count >= 2 ? QStringLiteral(" ×") + QString::number(row.count) : QString())
                + QStringLiteral(" ") + row.text;
    }
    const QString report = out.join(u'\n');
    // The cut comes off the end, so the header with its totals survives in a report that is too
    // long.
    if (report.size() <= kReportMax) return report;
    return cut(report, kReportMax) + QStringLiteral("\n…（太长，后面截掉了）");
}

// The running program.

Result<PreviewDriver*> PreviewCtl::find_driver() const
{
    // The order decides which reason the model reads: no hub, then a compile error (first 300
    // units), then simply not built yet. A driver that exists wins even if an error text is set.
    if (!m_hub) return failure(QStringLiteral("预览还没编译出来"));
    if (PreviewDriver* driver = m_hub->driver()) return driver;
    if (const auto& error = m_hub->error_text(); error && !error->isEmpty())
        return failure(QStringLiteral("预览没有画面：编译失败了 —— ") + cut(*error, 300));
    return failure(QStringLiteral("预览还没编译出来"));
}

void PreviewCtl::eval_text(const QString& code, std::function<void(Result<QString>)> done)
{
    auto driver = find_driver();
    // An error reaches done only from here, when there is no program to run the script in. A
    // script that fails arrives as an ordinary value starting with "ERROR: ", so a caller's
    // is_error() check does not catch it.
    if (driver.is_error()) return done(driver.release_error());
    QPointer<PreviewCtl> self(this);
    driver.value()->eval(code, [self, done](Result<QString> result) {
        if (!self) return;
        if (result.is_error())
            return done(QStringLiteral("ERROR: ") + QString::fromStdString(result.error().message));
        done(result.release_value());
    });
}

void PreviewCtl::after(int ms, std::function<void()> then)
{
    // This object is the timer's context, so Qt drops the pending callback when the object is
    // destroyed. That is why the polling and swipe lambdas may use `this` without a guard.
    QTimer::singleShot(ms, this, std::move(then));
}

void PreviewCtl::wait_for_build(std::function<void()> then)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto poll = std::make_shared<std::function<void()>>();
    // The poll holds itself only through the timer's copy, so it ends with the last tick.
    std::weak_ptr<std::function<void()>> weak = poll;
    *poll = [this, clock, weak, then] {
        // Settled means no pending settle and an outcome to report, either a ready preview or an
        // error text. If the hub goes away this stays false and the poll runs until its time is
        // up.
        const bool settled = m_hub && !m_hub->settle_armed()
            && (m_hub->ready() || (m_hub->error_text() && !m_hub->error_text()->isEmpty()));
        // Checks again every 150 ms until six seconds after the call; `then` runs even if the
        // build never settled, so the caller must look at the hub's state itself.
        if (!settled && clock->elapsed() <= 5999) {
            if (auto next = weak.lock()) after(150, [next] { (*next)(); });
            return;
        }
        // A preview that just became ready gets a moment for its first logs.
        qint64 rest = 0;
        if (m_hub && m_hub->ready() && m_hub->ready_at()) {
            const qint64 since = m_hub->ready_at()->msecsTo(QDateTime::currentDateTime());
            // Fills up to 1200 ms since the preview became ready: ready 200 ms ago waits 1000
            // more, ready 3 s ago waits none. A clock set back gives a negative age, which counts
            // as 0 and keeps the wait at 1200.
            if (since < 1200) rest = 1200 - std::max<qint64>(since, 0);
        }
        after(static_cast<int>(rest), then);
    };
    after(350, [poll] { (*poll)(); });
}

QString PreviewCtl::device_line() const
{
    // Uses the hub unchecked, as recent_logs does; callers make sure it still exists.
    const QSize phone = m_hub->phone();
    return size_text(phone) + QStringLiteral(" 手机")
        + (m_hub->landscape() ? QStringLiteral("（横屏）") : QString());
}

QString PreviewCtl::recent_logs() const
{
    const QList<ConsoleLine>& console = m_hub->console();
    QStringList out;
    // Starts at the 25th line from the end: with 30 lines at index 5, with 10 at 0, where the max
    // stops a negative index. Unlike console_report, this neither merges repeats nor folds stack
    // lines.
    for (qsizetype i = std::max<qsizetype>(0, console.size() - 25); i < console.size(); ++i) {
        const ConsoleLine& line = console[i];
        QString row = QStringLiteral("[")
            + (line.level == QLatin1String("debug") ? QStringLiteral("log") : line.level)
            + QStringLiteral("] ") + line.text;
        if (line.stack && !line.stack->isEmpty()) row += u'\n' + *line.stack;
        out << row;
    }
    return out.join(u'\n');
}

// The tools.

void PreviewCtl::screenshot(Done done)
{
    auto driver = find_driver();
    if (driver.is_error()) return done(driver.release_error());
    // The shot lives in a folder only this user can read, and goes with it.
    auto folder
        = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tobrin-shot-XXXXXX"));
    if (!folder->isValid()) return done(failure(QStringLiteral("预览画布还没准备好")));
    const QString path = folder->path() + QStringLiteral("/ai-shot-")
        + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QStringLiteral(".jpg");
    // The text is finished before the capture starts, so the callback needs neither this object
    // nor the hub; its copy of `folder` keeps the directory alive until the picture has been read.
    const QString text
        = QStringLiteral("截图 ") + size_text(m_hub->phone()) + QStringLiteral("（逻辑像素）");
    driver.value()->capture(path, [folder, path, text, done](bool written) {
        QFile file(path);
        QByteArray bytes;
        if (written && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
        // Closed before removal, since some platforms refuse to delete an open file. Both removals
        // come before the answer, so nothing is left on disk on the failure path either.
        file.close();
        QFile::remove(path);
        folder->remove();
        // A capture that reported failure, a file that won't open and an empty file all end here,
        // since each leaves no bytes.
        if (bytes.isEmpty()) return done(failure(QStringLiteral("预览画布还没准备好")));
        done(Json { { "text", text.toStdString() },
            { "image", "data:image/jpeg;base64," + bytes.toBase64().toStdString() } });
    });
}

void PreviewCtl::inspect(Done done)
{
    PreviewDriver* driver = m_hub->driver();
    const QString size = size_text(m_hub->phone());
    const std::optional<QString>& error = m_hub->error_text();
    const bool failed = error && !error->isEmpty();
    // Without a driver, or with a game, there is no page stack to ask for, so the answer is built
    // at once from the hub and done runs before exec returns.
    if (!driver || driver->runs_game()) {
        const QString first = (driver ? QStringLiteral("小游戏（game.js）")
                                      : QStringLiteral("预览还没有小程序实例"))
            + QStringLiteral("，机型：") + device_line() + QStringLiteral("，逻辑尺寸 ") + size;
        const QString build = failed ? QStringLiteral("编译 / 启动错误：") + cut(*error, 600)
                                     : QStringLiteral("编译：正常");
        return done(answer(QStringList {
            first, build, console_report(m_hub->console(), ConsoleMode::All, 25, true) }
                               .join(u'\n')));
    }
    // Tells the model the coordinate system that preview_tap expects. The bar height is the status
    // bar plus 44: a status bar of 20 gives 64.
    const QString head = QStringLiteral("机型：") + device_line() + QStringLiteral("，逻辑尺寸 ")
        + size + QStringLiteral("（点击坐标按这个算，左上角为原点；顶部导航栏约 ")
        + QString::number(m_hub->status_bar() + 44) + QStringLiteral("px 高）");
    QPointer<PreviewCtl> self(this);
    // Two evaluations in sequence: the routes first, then the data of the topmost page, which is
    // null when the stack is empty. The routes travel in the second callback's capture.
    eval_text(kPageRoutes, [self, head, done](Result<QString> routes) {
        if (!self || !self->m_hub) return;
        if (routes.is_error()) return done(routes.release_error());
        self->eval_text(QStringLiteral("JSON.stringify(getCurrentPages().length ? "
                                       "getCurrentPages()[getCurrentPages().length - 1].data : "
                                       "null)"),
            [self, head, routes = routes.value(), done](Result<QString> data) {
                if (!self || !self->m_hub) return;
                if (data.is_error()) return done(data.release_error());
                // Error text and logs are read only now, after both evaluations, so they show the
                // hub's state at the time of the answer.
                const std::optional<QString>& error = self->m_hub->error_text();
                const QString logs = self->recent_logs();
                done(answer(QStringList { head, QStringLiteral("页面栈：") + routes,
                    QStringLiteral("当前页 data：") + clip(data.value()),
                    error && !error->isEmpty() ? QStringLiteral("编译错误：") + cut(*error, 600)
                                               : QStringLiteral("编译：正常"),
                    QStringLiteral("最近控制台：")
                        + (logs.isEmpty() ? QStringLiteral("（空）") : u'\n' + logs) }
                                .join(u'\n')));
            });
    });
}

void PreviewCtl::read_console(const Json& args, Done done)
{
    // The arguments are read before the wait because `args` belongs to exec and is gone when the
    // callback runs. An unknown level means errors and warnings only.
    const bool all = text_arg(args, "level") == QLatin1String("all");
    const bool since_build = text_arg(args, "since") != QLatin1String("all");
    // Clamped while still a double, so the cast to int can't overflow: 0 becomes 1, 500 becomes
    // 100, and 2.7 becomes 2.
    const int limit = static_cast<int>(std::clamp(number_arg(args, "limit", 40), 1.0, 100.0));
    QPointer<PreviewCtl> self(this);
    wait_for_build([self, all, since_build, limit, done] {
        if (!self || !self->m_hub) return;
        QStringList parts;
        if (const auto& error = self->m_hub->error_text(); error && !error->isEmpty())
            parts << QStringLiteral("编译 / 启动错误：") + cut(*error, 1500);
        parts << console_report(self->m_hub->console(),
            all ? ConsoleMode::All : ConsoleMode::Errors, limit, since_build);
        done(answer(parts.join(u'\n')));
    });
}

void PreviewCtl::tap(double x, double y, Done done)
{
    auto driver = find_driver();
    if (driver.is_error()) return done(driver.release_error());
    PreviewDriver* d = driver.value();
    // A tap sends pointer code 0, then code 2 at the same point 60 ms later; swipe sends code 1
    // for the moves in between.
    d->pointer(0, x, y);
    QPointer<PreviewCtl> self(this);
    after(60, [self, x, y, done] {
        if (!self) return;
        // The driver is looked up again instead of reusing `d`, which may no longer be the hub's
        // driver after the pause.
        auto again = self->find_driver();
        if (again.is_error()) return done(again.release_error());
        again.value()->pointer(2, x, y);
        // The answer waits another 400 ms, so a tool call that follows it sees the program after
        // it had time to handle the tap.
        self->after(400, [x, y, done] {
            done(answer(QStringLiteral("点了 (") + number_text(x) + QStringLiteral(", ")
                + number_text(y) + QStringLiteral(")")));
        });
    });
}

void PreviewCtl::swipe(double x, double y, double dx, double dy, Done done)
{
    auto driver = find_driver();
    if (driver.is_error()) return done(driver.release_error());
    driver.value()->pointer(0, x, y);
    auto step = std::make_shared<std::function<void(int)>>();
    // The step function captures itself weakly, because a strong capture would be a cycle that
    // never frees it; the pending timer's lambda holds the strong reference.
    std::weak_ptr<std::function<void(int)>> weak = step;
    *step = [this, weak, x, y, dx, dy, done](int i) {
        auto d = find_driver();
        if (d.is_error()) return done(d.release_error());
        if (i <= 12) {
            // Twelve moves about 16 ms apart, each a twelfth of the way: dy = -300 gives 25 units
            // per move, and i = 12 lands exactly on the end point.
            d.value()->pointer(1, x + dx * i / 12.0, y + dy * i / 12.0);
            if (auto next = weak.lock()) after(16, [next, i] { (*next)(i + 1); });
            return;
        }
        // Reached with i = 13: the release repeats the end point, so it adds no further movement.
        // If the driver disappears earlier, the swipe ends with a failure instead.
        d.value()->pointer(2, x + dx, y + dy);
        after(600, [x, y, dx, dy, done] {
            done(answer(QStringLiteral("从 (") + number_text(x) + QStringLiteral(", ")
                + number_text(y) + QStringLiteral(") 滑了 (") + number_text(dx)
                + QStringLiteral(", ") + number_text(dy) + QStringLiteral(")")));
        });
    };
    after(16, [step] { (*step)(1); });
}

void PreviewCtl::type(const QString& text, bool enter, Done done)
{
    auto driver = find_driver();
    if (driver.is_error()) return done(driver.release_error());
    // Empty text is skipped, so a call with only `enter` set presses the key alone. The text goes
    // before the key, so Enter applies to what was just typed.
    if (!text.isEmpty()) driver.value()->send_text(text);
    if (enter) driver.value()->send_key(QStringLiteral("enter"));
    after(200, [text, enter, done] {
        done(answer(QStringLiteral("输入了「") + text + QStringLiteral("」")
            + (enter ? QStringLiteral(" 并回车") : QString())
            + QStringLiteral("（要先点中输入框）")));
    });
}

void PreviewCtl::evaluate(const QString& code, Done done)
{
    QPointer<PreviewCtl> self(this);
    eval_text(code, [self, done](Result<QString> result) {
        if (!self) return;
        if (result.is_error()) return done(result.release_error());
        // The result is already fixed here; the 300 ms give effects of the script time to happen
        // before the model's next call.
        self->after(300, [text = result.value(), done] { done(answer(clip(text))); });
    });
}

void PreviewCtl::navigate(const QString& url, Done done)
{
    QPointer<PreviewCtl> self(this);
    // No url means go back one page; `popped` is false when there was no page to return to, which
    // is answered as a text and not as a failure.
    if (url.isEmpty()) {
        auto driver = find_driver();
        if (driver.is_error()) return done(driver.release_error());
        driver.value()->back([self, done](bool popped) {
            if (!self) return;
            self->after(500, [popped, done] {
                done(answer(
                    popped ? QStringLiteral("返回了上一页") : QStringLiteral("已经是第一页")));
            });
        });
        return;
    }
    // Read from the workspace at each call, so the tab list follows the current app.json. A
    // missing file gives an empty text and therefore no tabs.
    const QString app_json
        = m_hub->workspace().text(QStringLiteral("app.json")).value_or(QString());
    eval_text(navigate_script(url, app_json), [self, url, done](Result<QString> result) {
        if (!self) return;
        if (result.is_error()) return done(result.release_error());
        self->after(700, [self, url, done] {
            if (!self) return;
            // The page stack is read back 700 ms after the script, so the answer shows where the
            // program really ended up and not just the requested url.
            self->eval_text(kPageRoutes, [url, done](Result<QString> routes) {
                if (routes.is_error()) return done(routes.release_error());
                done(answer(QStringLiteral("已跳到 ") + url + QStringLiteral("；页面栈：")
                    + routes.value()));
            });
        });
    });
}

} // namespace zrv::preview
