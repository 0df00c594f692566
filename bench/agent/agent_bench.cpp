// The agent's hot paths beside their peers, one run each:
//  - a 20,000-character reply streamed in 200 server-sent events: the live bubble rebuilt,
//    laid out and painted on every event (ms per tick), and our Markdown passes beside md4c's
//    parser on the same text (whole, and summed over the 200 growing prefixes);
//  - the local folder of 5,000 project files: the first push, a push and a pull with nothing
//    changed (which must write nothing), beside `rsync -a` copying the same tree and
//    re-checking it;
//  - a tool call to a stdio MCP server (tests/support/mcp_fake) through our client, beside a
//    plain Python client of the same server (ms per call, sequential calls).
// Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/agent/bench_agent [reply] [mirror] [mcp]
#include "app/core/agent/markdown_blocks.h"
#include "app/core/ext/stdio_mcp.h"
#include "app/core/net/sse_reader.h"
#include "app/core/terminal/term_places.h"
#include "app/ui/workbench/agent/markdown_view.h"

#include <md4c.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace md = zrv::agent::markdown;

// Counted in QString units (UTF-16), not bytes: a Chinese character in the reply is one unit here
// but three bytes once encoded as UTF-8.
constexpr int kReplyChars = 20000;
constexpr int kChunks = 200;
constexpr int kFiles = 5000;
// Both clients divide their total by this count. The Python one receives it on its command line,
// so the two averages cover the same number of calls.
constexpr int kCalls = 300;

double ms_of(qint64 ns)
{
    return double(ns) / 1e6;
}

// Nearest-rank percentile, with p from 0 to 1. The vector is taken by value because it gets
// sorted: bench_reply still reads the last tick in time order after calling this.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest index. For 200 ticks, p = 0.95 gives 0.95 * 199 + 0.5 =
    // 189.55, so index 189, and p = 1 gives index 199, the maximum. The min keeps the index inside
    // the vector.
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// Returns the fastest of several runs, since interference from other work on the machine can only
// add time. The lambda is run afresh each time, so whatever it accumulates outside itself grows
// with the number of runs.
double best_ms(int runs, const std::function<void()>& run)
{
    double best = 1e18;
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, ms_of(timer.nsecsElapsed()));
    }
    return best;
}

// A reply as the model writes one: steps under headings, paragraphs with bold and inline
// code, lists and fenced code, in Chinese and English.
QString reply_text()
{
    QString out;
    // The length is only checked between steps, so the loop overshoots and the final cut can land
    // inside a paragraph or a code fence. The parsers then also see an unfinished block, as they
    // do while a reply is streaming.
    for (int step = 1; out.size() < kReplyChars; ++step) {
        out += QStringLiteral("## 第 %1 步：把页面拆成组件\n\n").arg(step);
        out += QStringLiteral(
            "先看 `pages/index/index.wxml`，里面的列表和**底部按钮**可以各自成为一个"
            "组件。The list keeps its own `data`, and the button only emits "
            "a **tap** event to the page, so the page stays small.\n\n");
        out += QStringLiteral("- 新建 `components/item-list`，把 `wx:for` 挪过去\n"
                              "- 按钮改成 `<action-bar bind:go=\"onGo\"/>`\n"
                              "1. 跑一遍预览，**确认**列表还在\n"
                              "2. 看控制台有没有报错\n\n");
        out += QStringLiteral("```js\nComponent({\n  properties: { items: Array },\n  methods: {\n"
                              "    tap(e) { this.triggerEvent('go', e.currentTarget.dataset) },\n"
                              "  },\n})\n```\n\n");
    }
    return out.left(kReplyChars);
}

// The chat stream's body: one "text" event per chunk of the reply.
QByteArray sse_body(const QString& reply, std::vector<qsizetype>& ends)
{
    QByteArray body;
    const qsizetype per = reply.size() / kChunks;
    for (int i = 0; i < kChunks; ++i) {
        // Each piece is 20000 / 200 = 100 units. The last one takes everything that is left, so no
        // text is lost if the constants stop dividing evenly.
        const QString piece = i + 1 == kChunks ? reply.mid(i * per) : reply.mid(i * per, per);
        zrv::cloud::Json data = { { "text", piece.toStdString() } };
        body += "event: text\ndata: ";
        // JSON escapes the line breaks inside the text, which keeps the payload on a single data
        // line. A raw line break would end the field early, and the blank line added below is what
        // closes the event.
        body += QByteArray::fromStdString(data.dump());
        body += "\n\n";
        ends.push_back(body.size());
    }
    return body;
}

struct Md4cCount {
    long blocks = 0;
    long spans = 0;
    long text = 0;
};

// Runs md4c with callbacks that do nothing but count, so the time measured is almost wholly its
// parser. The counts are added to whatever `count` already holds, so callers pass a fresh one for
// each parse.
void md4c_parse(const QByteArray& utf8, Md4cCount& count)
{
    MD_PARSER parser {};
    parser.abi_version = 0;
    // No flags means plain CommonMark, without md4c's extensions such as tables or strikethrough.
    parser.flags = 0;
    // The lambdas capture nothing so that they convert to the C function pointers md4c expects;
    // the counter travels through the user pointer instead. Each returns 0 because any other value
    // makes md4c stop parsing.
    parser.enter_block = [](MD_BLOCKTYPE, void*, void* user) {
        ++static_cast<Md4cCount*>(user)->blocks;
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void* user) {
        ++static_cast<Md4cCount*>(user)->spans;
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* user) {
        static_cast<Md4cCount*>(user)->text += long(size);
        return 0;
    };
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &count);
}

// Runs both of our passes, first splitting into blocks and then splitting each block's text into
// inline pieces. The returned count gives the caller a result that depends on the work done.
long ours_parse(const QString& text)
{
    long seen = 0;
    for (const md::Block& block : md::blocks(text)) {
        ++seen;
        // Code blocks skip the inline pass, because Markdown marks inside code are literal text.
        if (block.kind != md::Block::Kind::Code) seen += md::pieces(block.text).size();
    }
    return seen;
}

void bench_reply()
{
    std::printf("\n== A %d-character reply in %d events ==\n", kReplyChars, kChunks);
    const QString reply = reply_text();
    std::vector<qsizetype> ends;
    const QByteArray body = sse_body(reply, ends);

    // The live bubble as the chat draws it: its Markdown view given the whole text on every
    // event (it keeps the blocks that stayed), laid out at the chat's width and the visible
    // end painted.
    QWidget chat;
    chat.resize(600, 800);
    chat.show();
    QImage screen(600, 800, QImage::Format_ARGB32_Premultiplied);
    // The decoder and the event parser live outside the loop and are reused for every tick, as
    // they would be over one connection.
    zrv::cloud::Utf8Stream decoder;
    zrv::cloud::SseParser parser;
    QString content;
    // The widgets made with new are owned through Qt parents: the frame belongs to `chat`, and the
    // view is adopted by the frame through its layout. All are destroyed with `chat` when the
    // function returns.
    auto* live = new QFrame(&chat);
    live->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(live);
    inner->setContentsMargins(10, 8, 10, 8);
    auto* view = new zrv::ui::workbench::MarkdownView(QString());
    inner->addWidget(view);
    live->setFixedWidth(560);
    live->show();
    std::vector<double> ticks;
    qsizetype from = 0;
    for (qsizetype end : ends) {
        QElapsedTimer timer;
        timer.start();
        // Every slice ends where an event ends, so no character or event is split between two
        // ticks.
        const auto fed = decoder.feed(body.mid(from, end - from));
        from = end;
        for (const zrv::cloud::SseEvent& event : parser.add(fed.text))
            content += QString::fromStdString(event.data.value("text", std::string()));
        view->set_source(content);
        // heightForWidth returns a value below zero when the layout's height doesn't depend on its
        // width; the size hint is used then.
        const int height
            = live->heightForWidth(560) > 0 ? live->heightForWidth(560) : live->sizeHint().height();
        live->resize(560, height);
        QPainter painter(&screen);
        // Only the bottom 800 px are rendered. At a height of 3000 the region starts at 2200,
        // while a bubble shorter than 800 starts at 0. This bounds the painting per tick however
        // long the reply grows.
        live->render(&painter, QPoint(), QRegion(0, std::max(0, height - 800), 560, 800));
        painter.end();
        ticks.push_back(ms_of(timer.nsecsElapsed()));
        // Pending events are handled after the tick has been recorded, so their cost stays out of
        // the figures.
        QCoreApplication::processEvents();
    }
    // Confirms that decoding and event parsing gave back the reply unchanged, so the timings
    // belong to the full text.
    if (content != reply) std::printf("!! the streamed text differs from the reply\n");
    std::printf("live bubble per tick: median %.2f ms, p95 %.2f ms, max %.2f ms (goal <= 8 ms)\n",
        percentile(ticks, 0.5), percentile(ticks, 0.95), percentile(ticks, 1.0));
    std::printf("  last tick (all %d characters): %.2f ms\n", kReplyChars, ticks.back());

    // The Markdown passes alone, ours from the chat's text beside md4c's from UTF-8.
    const QByteArray utf8 = reply.toUtf8();
    // Collects a result from every parse and is tested at the end of the function, so the compiler
    // can't discard the parsing as unused work.
    long sink = 0;
    const double ours_whole = best_ms(20, [&] { sink += ours_parse(reply); });
    const double md4c_whole = best_ms(20, [&] {
        Md4cCount count;
        md4c_parse(utf8, count);
        sink += count.blocks;
    });
    // The prefixes are cut and encoded before any timing, so neither parser is charged for the
    // copies or the UTF-8 conversion. One run over all of them parses 100 + 200 + ... + 20000 =
    // 2,010,000 characters.
    std::vector<QString> prefixes;
    std::vector<QByteArray> prefixes_utf8;
    for (int i = 1; i <= kChunks; ++i) {
        prefixes.push_back(reply.left(qsizetype(reply.size()) * i / kChunks));
        prefixes_utf8.push_back(prefixes.back().toUtf8());
    }
    const double ours_ticks = best_ms(3, [&] {
        for (const QString& prefix : prefixes)
            sink += ours_parse(prefix);
    });
    const double md4c_ticks = best_ms(3, [&] {
        for (const QByteArray& prefix : prefixes_utf8) {
            Md4cCount count;
            md4c_parse(prefix, count);
            sink += count.spans;
        }
    });
    std::printf("Markdown, whole reply: ours %.3f ms, md4c %.3f ms, ours/md4c %.2fx (goal <= 2x)\n",
        ours_whole, md4c_whole, ours_whole / md4c_whole);
    std::printf("Markdown, %d prefixes: ours %.2f ms, md4c %.2f ms, ours/md4c %.2fx\n", kChunks,
        ours_ticks, md4c_ticks, ours_ticks / md4c_ticks);
    if (sink == 42) std::printf(" ");
}

QString file_text(int i)
{
    QString text = QStringLiteral("// file %1\n").arg(i);
    // Gives seven minimum sizes, from 1200 to 1800 characters; file 8, for example, gets at least
    // 1300. The current length serves as the number in each constant's name, so names don't repeat
    // within a file.
    while (text.size() < 1200 + (i % 7) * 100)
        text += QStringLiteral("export const value%1 = %2; // 一些中文注释\n")
                    .arg(text.size())
                    .arg(i);
    return text;
}

QString file_path(int i)
{
    // Puts 100 files in each folder, with the folder number padded to two digits: file 1234
    // becomes src/m12/f1234.js and file 42 becomes src/m00/f42.js. With 5000 files that makes
    // folders m00 to m49.
    return QStringLiteral("src/m%1/f%2.js").arg(i / 100, 2, 10, QChar(u'0')).arg(i);
}

// Every file under a folder with its modification time and size, for "nothing was written".
std::map<QString, std::pair<qint64, qint64>> stamps(const QString& folder)
{
    std::map<QString, std::pair<qint64, qint64>> out;
    // Hidden files are included, so any dot file inside the folder counts in the check as well.
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        out[info.filePath()] = { info.lastModified().toMSecsSinceEpoch(), info.size() };
    }
    return out;
}

// The time includes starting the process, and the clock is read before any error output is
// handled. The wait has no time limit.
double run_ms(const QString& program, const QStringList& args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, args);
    process.waitForFinished(-1);
    const double ms = ms_of(timer.nsecsElapsed());
    if (process.exitCode() != 0)
        std::printf(
            "!! %s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return ms;
}

void bench_mirror()
{
    std::printf("\n== The local folder of %d files ==\n", kFiles);
    // Holds our folder and both rsync trees, and removes them all when the function returns.
    QTemporaryDir tmp;
    QMap<QString, QString> files;
    for (int i = 0; i < kFiles; ++i)
        files.insert(file_path(i), file_text(i));
    zrv::terminal::PlainTermWorkspace workspace(QStringLiteral("bench"), files);
    const QString mine = tmp.filePath(QStringLiteral("mine"));
    zrv::terminal::PlainTermMirror mirror(workspace, mine);

    QElapsedTimer timer;
    timer.start();
    if (mirror.push_down().is_error()) std::printf("!! the first push failed\n");
    const double first_push = ms_of(timer.nsecsElapsed());

    // A second later, so a rewrite would show in the times. Passes with nothing changed, the
    // best of three (as for rsync below).
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto before = stamps(mine);
    double again_push = 1e18, again_pull = 1e18;
    // Keeps the result of the latest pull, which is the one examined after the loop. It starts as
    // an empty pull because the variable needs a value before the first round.
    zrv::Result<zrv::terminal::MirrorPull> pulled = zrv::terminal::MirrorPull {};
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        if (mirror.push_down().is_error()) std::printf("!! a no-change push failed\n");
        again_push = std::min(again_push, ms_of(timer.nsecsElapsed()));
        timer.restart();
        pulled = mirror.pull_up();
        again_pull = std::min(again_pull, ms_of(timer.nsecsElapsed()));
        if (pulled.is_error()) break;
    }
    const auto after = stamps(mine);
    int written = 0;
    for (const auto& [path, stamp] : after) {
        const auto it = before.find(path);
        // A path counts as written if it is new or if its time or size differs, so a rewrite with
        // identical content still shows through the newer time.
        if (it == before.end() || it->second != stamp) ++written;
    }
    // Adds the files that disappeared: those in `before` minus those still present. If 5000 were
    // there and 4998 remain, this adds 2.
    written += int(before.size())
        - int(std::count_if(before.begin(), before.end(),
            [&](const auto& entry) { return after.count(entry.first); }));
    if (pulled.is_error())
        std::printf("!! the pull failed\n");
    else if (pulled.value().changed + pulled.value().added + pulled.value().removed != 0)
        std::printf("!! the pull found changes: %s\n", qPrintable(pulled.value().summary));
    std::printf("no-change push and pull wrote %d files (must be 0)\n", written);

    // The peer: the same tree on disk copied by rsync, then checked again with nothing changed.
    const QString source = tmp.filePath(QStringLiteral("source"));
    // Written outside any timing, from the same map that fills the workspace, so both sides handle
    // the same paths and contents.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = source + u'/' + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(it.value().toUtf8());
    }
    const QString target = tmp.filePath(QStringLiteral("target"));
    // The trailing slash on the source makes rsync copy the folder's contents rather than the
    // folder itself. Since -a also keeps modification times, the later runs find equal sizes and
    // times and have nothing to transfer.
    const double rsync_first
        = run_ms(QStringLiteral("rsync"), { QStringLiteral("-a"), source + u'/', target + u'/' });
    double rsync_again = 1e18;
    for (int round = 0; round < 3; ++round)
        rsync_again = std::min(rsync_again,
            run_ms(
                QStringLiteral("rsync"), { QStringLiteral("-a"), source + u'/', target + u'/' }));
    std::printf("first push: ours %.1f ms, rsync -a %.1f ms, ours/rsync %.2fx (goal <= 1.5x)\n",
        first_push, rsync_first, first_push / rsync_first);
    std::printf("no-change push: ours %.1f ms, rsync -a %.1f ms, ours/rsync %.2fx (goal <= 1.5x)\n",
        again_push, rsync_again, again_push / rsync_again);
    std::printf("no-change pull: ours %.1f ms, rsync -a %.1f ms, ours/rsync %.2fx (goal <= 1.5x)\n",
        again_pull, rsync_again, again_pull / rsync_again);
}

// ZRV_SOURCE_DIR has to be a string literal supplied by the build, as it is joined to the path at
// compile time. Both clients launch this same script.
const QString kServer = QStringLiteral(ZRV_SOURCE_DIR "/tests/support/mcp_fake/mcp_fake.py");

// Runs the event loop on this thread until `done` holds or the time is up, so callbacks that
// arrive through the loop can change what `done` reads. The final call to `done` gives the answer,
// so a condition met right at the deadline still counts as success.
bool wait_for(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return done();
}

double ours_mcp()
{
    zrv::ext::StdioMcp server(QStringLiteral("mcp-bench"), QStringLiteral("Bench"),
        QStringLiteral("python3"), { kServer }, QProcessEnvironment::systemEnvironment(),
        QDir::tempPath());
    bool started = false;
    server.start([&] { started = true; });
    // Both tests are needed: the first says that the start callback ran, the second that the
    // server actually ended up ready.
    if (!wait_for([&] { return started; }, 30'000)
        || server.state() != zrv::ext::StdioMcp::State::Ready) {
        std::printf("!! our client did not start the server: %s\n", qPrintable(server.error()));
        return 0;
    }
    int left = kCalls;
    int failed = 0;
    // Each answer sends the next call, so only one is in flight at a time. The first call is made
    // below and the callback makes the other 299, stopping when `left` reaches 0. A failed call is
    // counted but doesn't break the chain.
    std::function<void()> next = [&] {
        server.call(QStringLiteral("echo"), zrv::ext::McpJson { { "text", "hello 你好" } },
            [&](zrv::Result<QString> answer) {
                if (answer.is_error()) ++failed;
                if (--left > 0) next();
            });
    };
    // Started once the server is ready, so launching it isn't part of the time per call.
    QElapsedTimer timer;
    timer.start();
    next();
    wait_for([&] { return left == 0; }, 120'000);
    const double per = ms_of(timer.nsecsElapsed()) / kCalls;
    if (failed) std::printf("!! %d of our calls failed\n", failed);
    server.stop();
    return per;
}

double python_mcp()
{
    QTemporaryDir tmp;
    const QString script = tmp.filePath(QStringLiteral("client.py"));
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    // The script takes its own timing, after the handshake and the tool listing, and prints
    // milliseconds per call. Interpreter startup is therefore left out, matching our side. It
    // skips output lines that aren't JSON objects and waits for the answer carrying its own id.
    file.write(R"PY(import json, subprocess, sys, time
server, calls = sys.argv[1], int(sys.argv[2])
p = subprocess.Popen([sys.executable, server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
next_id = 0
def rpc(method, params):
    global next_id
    next_id += 1
    p.stdin.write((json.dumps({"jsonrpc": "2.0", "id": next_id, "method": method,
                               "params": params}) + "\n").encode())
    p.stdin.flush()
    while True:
        line = p.stdout.readline()
        if not line.strip().startswith(b"{"):
            continue
        answer = json.loads(line)
        if answer.get("id") == next_id:
            return answer
rpc("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                   "clientInfo": {"name": "bench", "version": "1"}})
p.stdin.write(b'{"jsonrpc": "2.0", "method": "notifications/initialized"}\n')
p.stdin.flush()
rpc("tools/list", {})
start = time.perf_counter()
for _ in range(calls):
    result = rpc("tools/call", {"name": "echo", "arguments": {"text": "hello 你好"}})["result"]
    text = "\n".join(c.get("text", "") for c in result.get("content", []))
print((time.perf_counter() - start) * 1000 / calls)
p.stdin.close()
p.wait()
)PY");
    // Closing flushes the buffered text to disk; Python has to find the whole script when it
    // starts.
    file.close();
    QProcess process;
    process.start(QStringLiteral("python3"), { script, kServer, QString::number(kCalls) });
    process.waitForFinished(120'000);
    return process.readAllStandardOutput().trimmed().toDouble();
}

void bench_mcp()
{
    std::printf("\n== A tool call to a stdio MCP server, %d in a row ==\n", kCalls);
    // Alternated, the best of three each: on a shared machine one run mostly measures the wait
    // for a core.
    double ours = 1e18, python = 1e18;
    // Every round starts a new server process for each client, so no state carries over from one
    // round to the next.
    for (int round = 0; round < 3; ++round) {
        ours = std::min(ours, ours_mcp());
        python = std::min(python, python_mcp());
    }
    std::printf("per call: ours %.3f ms, Python client %.3f ms, ours/Python %.2fx (goal <= 1.2x)\n",
        ours, python, ours / python);
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before any section runs, because the widgets, the event loop and the process
    // handling in them depend on it.
    QApplication app(argc, argv);
    std::printf("nproc %u\n", std::thread::hardware_concurrency());
    double load[3] = { 0, 0, 0 };
    // getloadavg returns how many samples it filled in, so the line is printed only when all three
    // are there.
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // Sections named on the command line ("reply", "mirror", "mcp") run alone.
    auto wanted = [&](const char* name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::string_view(argv[i]) == name) return true;
        return false;
    };
    // The sections run in this fixed order whatever the order of the arguments. The exit code
    // stays 0 even if a section reports a problem; those appear in the output as lines starting
    // with two exclamation marks.
    if (wanted("reply")) bench_reply();
    if (wanted("mirror")) bench_mirror();
    if (wanted("mcp")) bench_mcp();
    return 0;
}
