#include "app/core/app/prefs.h"
#include "app/core/project/workspace.h"
#include "app/ui/workbench/code_editor.h"

#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QWindow>

#include "bench/support/devtools_peer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace zrv;
namespace fs = std::filesystem;

namespace {

QString big_js(int lines)
{
    QString out;
    out.reserve(lines * 40);
    for (int i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0:
            out += QStringLiteral("function f%1(a, b) { // step %1\n").arg(i);
            break;
        case 1:
            out += QStringLiteral("  const s = 'text %1' + \"more\";\n").arg(i);
            break;
        case 2:
            out += QStringLiteral("  if (a > %1) return a * 2.5;\n").arg(i);
            break;
        case 3:
            out += QStringLiteral("  return /re[gx]+/.test(s) ? b : null;\n");
            break;
        default:
            out += QStringLiteral("}\n");
        }
    }
    return out;
}

// Counts paints of a widget's viewport.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* viewport) { viewport->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

bool spin(const std::function<bool()>& done, int limit_ms = 60'000)
{
    QElapsedTimer timer;
    timer.start();
    // One dispatch round at a time, so that what a round posts (work queued once a frame is
    // painted) is not timed with the frame before `done` is asked.
    while (!done() && timer.elapsed() < limit_ms)
        QApplication::processEvents(QEventLoop::AllEvents);
    return done();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Processor time of this thread in ms: beside the wall clock, what the open cost whatever else
// the machine was doing.
double thread_cpu_ms()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures {
    double first_paint = 0;
    double first_paint_cpu = 0;
    double styled = 0;
    double styled_cpu = 0;
    double keystroke = 0;
    double page_down = 0;
};

// Drives one editor: shown, styled to the end, typed into and paged down.
Figures measure(QsciScintilla& editor, QElapsedTimer& since_open, double cpu_at_open)
{
    Figures f;
    PaintWatch watch(editor.viewport());
    editor.resize(1000, 800);
    editor.show();
    spin([&] { return watch.paints > 0; });
    f.first_paint = since_open.nsecsElapsed() / 1e6;
    f.first_paint_cpu = thread_cpu_ms() - cpu_at_open;
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    spin([&] { return editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) >= length; });
    f.styled = since_open.nsecsElapsed() / 1e6;
    f.styled_cpu = thread_cpu_ms() - cpu_at_open;

    editor.setFocus();
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    std::vector<double> keys;
    for (int i = 0; i < 21; ++i) {
        spin([] { return false; }, 5);
        const int before = watch.paints;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&editor, Qt::Key_X);
        spin([&] { return watch.paints > before; });
        keys.push_back(t.nsecsElapsed() / 1e6);
    }
    f.keystroke = median(keys);
    std::vector<double> pages;
    for (int i = 0; i < 21; ++i) {
        const int before = watch.paints;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&editor, Qt::Key_PageDown);
        spin([&] { return watch.paints > before; });
        pages.push_back(t.nsecsElapsed() / 1e6);
    }
    f.page_down = median(pages);
    return f;
}

// One word for /bin/sh, whatever the path holds.
std::string sh_quote(const std::string& word)
{
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// CodeMirror 6 with its JavaScript language in headless Chromium, prepared by
// scripts/setup-codemirror-peer under the build folder. Every figure is taken by the page.
class CodeMirrorPeer {
public:
    // Prepares the page and reads the file into it; false when the peer cannot run.
    bool start(const QString& text, bool setup)
    {
        const fs::path out = fs::path(ZRV_BENCH_OUT) / "codemirror";
        const fs::path dist = out / "dist";
        if (setup || !fs::exists(dist / "bundle.js")) {
            std::fprintf(stderr, "codemirror: preparing the peer in %s\n", out.c_str());
            const std::string command = sh_quote(ZRV_REPO_DIR "/scripts/setup-codemirror-peer")
                + " " + sh_quote(out.string());
            if (std::system(command.c_str()) != 0 || !fs::exists(dist / "bundle.js")) {
                std::fprintf(stderr, "codemirror: setup failed; measuring without it\n");
                return false;
            }
        }
        {
            const QByteArray bytes = text.toUtf8();
            std::ofstream(dist / "big.js", std::ios::binary)
                .write(bytes.constData(), std::streamsize(bytes.size()));
        }
        m_profile = fs::temp_directory_path() / ("zrv-editor-bench-" + std::to_string(::getpid()));
        if (!m_peer.start(m_profile, { "--allow-file-access-from-files" })
            || !m_peer.open("file://" + (dist / "index.html").string(), 1000, 800, 1)) {
            std::fprintf(stderr, "codemirror: chromium did not start; measuring without it\n");
            return false;
        }
        (void)m_peer.call("Emulation.setFocusEmulationEnabled", { { "enabled", true } });
        const auto length = eval("bench.load('big.js')");
        if (!length || length->get<double>() != double(text.size())) {
            std::fprintf(stderr, "codemirror: the page did not read big.js\n");
            return false;
        }
        m_length = text.size();
        return eval("bench.warm()") == json(true);
    }

    // One round: a new editor over the file, opened, typed into at the start and paged down.
    std::optional<Figures> round()
    {
        const auto opened = eval("bench.open()");
        if (!opened || !(*opened)["complete"].get<bool>()) {
            std::fprintf(stderr, "codemirror: the page did not open or parse the file\n");
            return std::nullopt;
        }
        Figures f;
        f.first_paint = (*opened)["first_paint"].get<double>();
        f.styled = (*opened)["styled"].get<double>();
        if (eval("bench.home()") != json(true)) {
            std::fprintf(stderr, "codemirror: the editor did not take focus\n");
            return std::nullopt;
        }
        std::vector<double> keys;
        for (int i = 0; i < 21; ++i) {
            ::usleep(5000);
            if (auto ms = key({ { "key", "x" }, { "code", "KeyX" }, { "text", "x" },
                    { "unmodifiedText", "x" }, { "windowsVirtualKeyCode", 88 } }))
                keys.push_back(*ms);
        }
        const auto grown = eval("bench.length()");
        if (keys.size() != 21 || !grown || grown->get<double>() != double(m_length + 21)) {
            std::fprintf(stderr, "codemirror: typing did not reach the document\n");
            return std::nullopt;
        }
        f.keystroke = median(keys);
        std::vector<double> pages;
        const auto before = eval("bench.caret()");
        for (int i = 0; i < 21; ++i) {
            if (auto ms = key({ { "key", "PageDown" }, { "code", "PageDown" },
                    { "windowsVirtualKeyCode", 34 } }))
                pages.push_back(*ms);
        }
        const auto after = eval("bench.caret()");
        if (pages.size() != 21 || !before || !after || *after <= *before) {
            std::fprintf(stderr, "codemirror: page-down did not move the caret\n");
            return std::nullopt;
        }
        f.page_down = median(pages);
        return f;
    }

    ~CodeMirrorPeer()
    {
        if (!m_profile.empty()) {
            std::error_code ignored;
            fs::remove_all(m_profile, ignored);
        }
    }

private:
    using json = nlohmann::json;

    // The value of a page expression, promises awaited.
    std::optional<json> eval(const std::string& expression)
    {
        auto answer = m_peer.call("Runtime.evaluate",
            { { "expression", expression }, { "awaitPromise", true }, { "returnByValue", true } });
        if (!answer || answer->contains("exceptionDetails")) return std::nullopt;
        return (*answer)["result"]["value"];
    }

    // One key pressed and released through the browser's input path; the page's figure from
    // the keydown to the paint after it.
    std::optional<double> key(const json& fields)
    {
        if (!eval("bench.arm()")) return std::nullopt;
        json down = fields;
        down["type"] = fields.contains("text") ? "keyDown" : "rawKeyDown";
        json up = fields;
        up.erase("text");
        up.erase("unmodifiedText");
        up["type"] = "keyUp";
        if (!m_peer.call("Input.dispatchKeyEvent", down)
            || !m_peer.call("Input.dispatchKeyEvent", up))
            return std::nullopt;
        const auto ms = eval("bench.next");
        if (!ms || !ms->is_number()) return std::nullopt;
        return ms->get<double>();
    }

    bench::DevToolsPeer m_peer;
    fs::path m_profile;
    qsizetype m_length = 0;
};

// The median of one figure over the rounds, and the range of one side's ratio to another's.
double median_of(const std::vector<Figures>& rounds, double Figures::*field)
{
    std::vector<double> values;
    for (const Figures& f : rounds)
        values.push_back(f.*field);
    return median(values);
}

std::string ratio_range(
    const std::vector<Figures>& top, const std::vector<Figures>& bottom, double Figures::*field)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < top.size() && i < bottom.size(); ++i) {
        if (bottom[i].*field > 0) ratios.push_back(top[i].*field / (bottom[i].*field));
    }
    if (ratios.empty()) return "-";
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    char out[64];
    std::snprintf(out, sizeof out, "%.2f [%.2f-%.2f]",
        median_of(top, field) / std::max(1e-9, median_of(bottom, field)), *lo, *hi);
    return out;
}

void row(const char* name, double Figures::*field, const std::vector<Figures>& ours,
    const std::vector<Figures>& bare, const std::vector<Figures>& cm)
{
    std::printf("%-22s %9.2f %9.2f %17s", name, median_of(ours, field), median_of(bare, field),
        ratio_range(ours, bare, field).c_str());
    if (cm.empty())
        std::printf(" %11s %17s\n", "-", "-");
    else
        std::printf(" %11.2f %17s\n", median_of(cm, field), ratio_range(cm, ours, field).c_str());
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool with_chromium = bench::have_chromium();
    bool setup = false;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-chromium") with_chromium = false;
        if (arg == "--setup") setup = true;

        if (arg == "--rounds" && i + 1 < argc) rounds = std::clamp(std::atoi(argv[++i]), 1, 99);
    }
    std::printf("nproc %d\n", QThread::idealThreadCount());
    const QString text = big_js(50'000);

    // The window every editor opens in, as a file opens in the IDE's window and CodeMirror in
    // its page: making a top-level window (its native window, a fresh 3 MB backing store) is
    // no part of opening a file, and would be charged to both Qt sides alike.
    QWidget window;
    window.resize(1000, 800);
    window.show();
    spin([&] { return window.isVisible() && window.windowHandle()->isExposed(); });

    // Fonts, the style machinery and the first widget cost the same on either side: paid
    // once here, before either clock starts.
    {
        QsciScintilla warm(&window);
        warm.setLexer(new QsciLexerJavaScript(&warm));
        warm.setText(big_js(50));
        QElapsedTimer clock;
        clock.start();
        (void)measure(warm, clock, thread_cpu_ms());
        // Our view's own widgets (the find bar, its icons) and the theme are made once per
        // session: a small file opened here stands in for the files opened before.
        project::FileMap files;
        files[QStringLiteral("warm.js")] = project::FileData::of_text(big_js(50));
        project::ProjectWorkspace workspace(
            project::Project(project::Json { { "id", "w" } }), files, {});
        ui::workbench::EditorControllers controllers(workspace);
        ui::workbench::CodeEditorView view(QStringLiteral("warm.js"), controllers, &window);
        view.resize(1000, 800);
        view.show();
        clock.restart();
        (void)measure(*view.editor(), clock, thread_cpu_ms());
    }

    std::optional<CodeMirrorPeer> codemirror;
    if (with_chromium) {
        codemirror.emplace();
        if (!codemirror->start(text, setup)) codemirror.reset();
    }

    // Each round opens the file afresh on every side, the sides taking turns to go first, so
    // they see the same machine load; the figures are medians over the rounds.
    std::vector<Figures> ours_rounds, bare_rounds, cm_rounds;
    for (int round = 0; round < rounds; ++round) {
        const auto run_ours = [&] {
            // The workspace, the controllers and the view the editor area builds.
            project::FileMap files;
            files[QStringLiteral("big.js")] = project::FileData::of_text(text);
            project::ProjectWorkspace workspace(
                project::Project(project::Json { { "id", "b" } }), files, {});
            ui::workbench::EditorControllers controllers(workspace);
            QElapsedTimer clock;
            const double cpu = thread_cpu_ms();
            clock.start();
            (void)controllers.of(QStringLiteral("big.js"));
            ui::workbench::CodeEditorView view(QStringLiteral("big.js"), controllers, &window);
            view.resize(1000, 800);
            view.show();
            ours_rounds.push_back(measure(*view.editor(), clock, cpu));
        };
        const auto run_bare = [&] {
            const double cpu = thread_cpu_ms();
            QElapsedTimer clock;
            clock.start();
            QsciScintilla bare(&window);
            bare.setUtf8(true);
            bare.setLexer(new QsciLexerJavaScript(&bare));
            // Styled when idle, as ours is, so "fully styled" means the same on both sides.
            bare.SendScintilla(
                QsciScintillaBase::SCI_SETIDLESTYLING, long(QsciScintillaBase::SC_IDLESTYLING_ALL));
            bare.setText(text);
            bare_rounds.push_back(measure(bare, clock, cpu));
        };
        if (round % 2 == 0) {
            run_ours();
            run_bare();
        } else {
            run_bare();
            run_ours();
        }
        if (codemirror) {
            if (auto f = codemirror->round()) {
                cm_rounds.push_back(*f);
            } else {
                codemirror.reset();
                cm_rounds.clear();
            }
        }
    }

    std::printf("%d rounds, medians in ms; in brackets the range of the per-round ratio\n", rounds);
    std::printf("%-22s %9s %9s %17s %11s %17s\n", "", "ours", "bare QSci", "ours/qs", "CodeMirror",
        "cm/ours");
    row("open to first paint", &Figures::first_paint, ours_rounds, bare_rounds, cm_rounds);
    row("  its main-thread CPU", &Figures::first_paint_cpu, ours_rounds, bare_rounds, {});
    row("open to fully styled", &Figures::styled, ours_rounds, bare_rounds, cm_rounds);
    row("  its main-thread CPU", &Figures::styled_cpu, ours_rounds, bare_rounds, {});
    row("keystroke to paint", &Figures::keystroke, ours_rounds, bare_rounds, cm_rounds);
    row("page-down frame", &Figures::page_down, ours_rounds, bare_rounds, cm_rounds);
    std::printf("goals: ours/qs at most 1.2, cm/ours above 1; keystroke and page-down under "
                "16.7 ms\n");
    return 0;
}
