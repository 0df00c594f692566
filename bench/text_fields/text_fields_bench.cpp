// Text fields, one run: time from a typed character to the finished frame that shows it, in a
// focused textarea holding 1k, 10k and 100k characters and in an input holding 10k (the
// keystroke, the page's "input" handler, and the pump that paints; median and p95 of 200
// keystrokes each).
//
//   bench_text_fields

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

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

} // namespace

int main()
{
    std::printf("keystroke to finished frame (ms)      median     p95\n");
    const struct {
        const char* tag;
        size_t chars;
    } cases[] = { { "textarea", 1000 }, { "textarea", 10000 }, { "textarea", 100000 },
        { "input", 10000 } };
    for (const auto& c : cases) {
        const Figures f = run(c.tag, c.chars);
        std::printf(
            "%-8s %6zu characters          %8.3f %8.3f\n", c.tag, c.chars, f.median_ms, f.p95_ms);
    }
    return 0;
}
