// Text fields, one run: time from a typed character to the finished frame that shows it, in a
// focused textarea holding 1k, 10k and 100k characters and in an input holding 10k (the
// keystroke, the page's "input" handler, and the pump that paints; median and p95 of 200
// keystrokes each). Beside it, headless Chromium typing into the same textarea over DevTools:
// `Input.insertText` and then a frame (a requestAnimationFrame whose work is done), timed from
// the bench's side of the pipe, and the page's own view of it (the input event's time stamp to
// the end of that frame's script, which leaves out the pipe), frames not held to 60 Hz; and the
// CPU its processes spent per keystroke.
//
//   bench_text_fields [--no-chromium]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench/support/devtools_peer.h"
#include "engine/host/mini_engine.h"

namespace fs = std::filesystem;

namespace {

// Words of varied length, a line feed every so often, as a long comment reads.
std::string filler(size_t chars)
{
    static const char* kWords[] = { "lorem", "ipsum", "dolor", "sit", "amet", "consectetur",
        "adipiscing", "elit", "sed", "do", "eiusmod", "tempor" };
    std::string out;
    for (size_t i = 0; out.size() < chars; ++i) {
        out += kWords[i % std::size(kWords)];
        out += i % 23 == 22 ? '\n' : ' ';
    }
    out.resize(chars);
    return out;
}

// The filler holds letters, spaces and line feeds only.
std::string js_text(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

fs::path write_app(const fs::path& root, const std::string& tag, size_t chars)
{
    fs::create_directories(root / "pages/index");
    std::ofstream(root / "app.json") << R"({"pages":["pages/index/index"]})";
    std::ofstream(root / "app.js") << "App({});";
    std::ofstream(root / "pages/index/index.wxml")
        << "<" << tag << R"( class="f" maxlength="-1" value="{{v}}" bindinput="typed" />)";
    std::ofstream(root / "pages/index/index.wxss")
        << ".f { position: absolute; top: 20px; left: 20px; width: 335px; height: 300px; }";
    std::ofstream(root / "pages/index/index.js")
        << "Page({ data: { v: '" << js_text(filler(chars))
        << "' }, typed(e) { this.n = e.detail.cursor; } });";
    return root;
}

struct Figures {
    double median_ms, p95_ms;
};

Figures run(const std::string& tag, size_t chars)
{
    const fs::path base
        = fs::temp_directory_path() / fmt::format("zrv_text_fields_bench_{}", getpid());
    fs::remove_all(base);
    const fs::path app = write_app(base / "app", tag, chars);
    auto created = zrv::host::MiniEngine::new_with_options(
        app, base / "data", 375, 812, zrv::backend::HostEnv {}, zrv::host::EngineOptions {}, 2);
    if (created.is_error()) {
        std::fprintf(stderr, "create failed: %s\n", created.error().message.c_str());
        return { -1, -1 };
    }
    auto engine = created.release_value();
    if (engine->launch(std::nullopt).is_error()) return { -1, -1 };
    uint64_t ms = 1000;
    for (int i = 0; i < 3; ++i)
        (void)engine->pump(ms += 16);
    // Focus the field, caret at the end, as a tap past the text leaves it.
    engine->pointer_down(340, 300);
    engine->pointer_up(340, 300);
    for (int i = 0; i < 3; ++i)
        (void)engine->pump(ms += 16);
    if (!engine->interaction().focused()) {
        std::fprintf(stderr, "the field took no focus\n");
        return { -1, -1 };
    }
    std::vector<double> times;
    for (int i = 0; i < 220; ++i) {
        const auto start = std::chrono::steady_clock::now();
        engine->text_input(i % 2 ? "x" : "y");
        (void)engine->pump(ms += 16);
        const auto end = std::chrono::steady_clock::now();
        if (i >= 20)
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    fs::remove_all(base);
    return { times[times.size() / 2], times[times.size() * 95 / 100] };
}

// The same keystrokes in Chromium: a textarea of the same size and text, focused with the
// caret at the end, a handler on "input" as the page has.
struct ChromiumFigures {
    double median_ms = -1, p95_ms = -1, page_median_ms = -1;
    double cpu_ms = -1; // CPU of the browser's processes per keystroke
};

ChromiumFigures chromium_run(const std::string& tag, size_t chars)
{
    ChromiumFigures out;
    const fs::path dir
        = fs::temp_directory_path() / fmt::format("zrv_text_fields_chromium_{}", getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path page = dir / "page.html";
    std::ofstream(page)
        << "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0}"
        << "#f{position:absolute;top:20px;left:20px;width:335px;height:"
        << (tag == "input" ? "24px" : "300px") << ";font-size:16px;padding:0;border:0}"
        << "</style></head><body>"
        << (tag == "input" ? "<input id=\"f\">" : "<textarea id=\"f\"></textarea>")
        << "<script>const f = document.getElementById('f'); f.value = '" << js_text(filler(chars))
        << "'; window.lat = []; let n = 0;"
        << "f.addEventListener('input', (e) => { n = f.selectionStart; const t0 = e.timeStamp;"
        << " requestAnimationFrame(() => setTimeout(() => lat.push(performance.now() - t0), 0)); "
           "});"
        << "f.focus(); f.setSelectionRange(f.value.length, f.value.length);</script></body></html>";
    {
        zrv::bench::DevToolsPeer peer;
        // Frames as soon as they are asked for, not at the display's 60 Hz.
        if (!peer.start(dir / "profile", { "--disable-frame-rate-limit", "--disable-gpu-vsync" })
            || !peer.open("file://" + page.string(), 375, 812, 2)) {
            fs::remove_all(dir);
            return out;
        }
        (void)peer.call("Emulation.setFocusEmulationEnabled", { { "enabled", true } });
        (void)peer.call("Runtime.evaluate",
            { { "expression",
                "f.focus(); f.setSelectionRange(f.value.length, f.value.length); 1" } });
        const zrv::bench::json frame = { { "expression",
                                             "new Promise((r) => requestAnimationFrame(() => "
                                             "setTimeout(r, 0)))" },
            { "awaitPromise", true } };
        std::vector<double> times;
        double cpu_before = 0;
        for (int i = 0; i < 220; ++i) {
            if (i == 20) cpu_before = peer.tree_cpu_ms();
            const auto start = std::chrono::steady_clock::now();
            (void)peer.call("Input.insertText", { { "text", i % 2 ? "x" : "y" } });
            (void)peer.call("Runtime.evaluate", frame);
            const auto end = std::chrono::steady_clock::now();
            if (i >= 20)
                times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        out.cpu_ms = (peer.tree_cpu_ms() - cpu_before) / double(times.size());
        std::sort(times.begin(), times.end());
        out.median_ms = times[times.size() / 2];
        out.p95_ms = times[times.size() * 95 / 100];
        auto page_times = peer.call("Runtime.evaluate",
            { { "expression", "JSON.stringify(lat.slice(20).sort((a, b) => a - b))" },
                { "returnByValue", true } });
        if (page_times) {
            const auto list = zrv::bench::json::parse(
                (*page_times)["result"]["value"].get<std::string>(), nullptr, false);
            if (list.is_array() && !list.empty()) out.page_median_ms = list[list.size() / 2];
        }
    }
    fs::remove_all(dir);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool with_chromium = zrv::bench::have_chromium();
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-chromium") with_chromium = false;
    std::printf("keystroke to finished frame (ms)      median      p95"
                "   chromium median      p95  in-page  cpu/key   chromium/ours\n");
    const struct {
        const char* tag;
        size_t chars;
    } cases[] = { { "textarea", 1000 }, { "textarea", 10000 }, { "textarea", 100000 },
        { "input", 10000 } };
    for (const auto& c : cases) {
        const Figures f = run(c.tag, c.chars);
        std::printf(
            "%-8s %6zu characters          %8.3f %8.3f", c.tag, c.chars, f.median_ms, f.p95_ms);
        if (with_chromium) {
            const ChromiumFigures theirs = chromium_run(c.tag, c.chars);
            std::printf("         %8.3f %8.3f %8.3f %8.3f   %6.2fx", theirs.median_ms,
                theirs.p95_ms, theirs.page_median_ms, theirs.cpu_ms,
                theirs.median_ms / f.median_ms);
        }
        std::printf("\n");
    }
    std::printf("(goals: 10k under 4 ms and ahead of chromium; 100k under 20 ms)\n");
    return 0;
}
