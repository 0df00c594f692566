// Runs scripts of the standard 2D canvas API on a type="2d" canvas of a one-page mini program
// through the C interface, so they go through the "canvas2d" script, its batches and the
// canvas natives, and writes the backing (toDataURL) as PNG.
//   canvas_run run <script.js> <out.png>
//   canvas_run check <fixtures/canvas> <work folder>
// A script's first line names its size and kind: "// 120x90 shape". The script sees `ctx`,
// `canvas` and `images` (the pictures of images.js by name). Check mode runs every script of
// <fixtures>/scripts, writes <work>/<name>.ours.png and holds it to <fixtures>/<name>.chromium.png:
//   composite  every channel within 2 (12 where either alpha is below 64, and a colour channel
//              within 255 / alpha, the step of Chromium's premultiplied bytes);
//   shape      at most 0.5 % of the pixels off by more than 16, mean error below 1;
//   text       the ink boxes (alpha of 64 or more) within 1 px on each side;
//   effect     the pixels of each colour class (cleared, red, blue, black, any other) within
//              10 % of Chromium's count (3 pixels for the smallest): what an operator, a
//              shadow or a paint source did, whatever the anti-aliasing of the edges;
//   declared   a known difference: reported with a diff picture, never failing.
// A declared row with <fixtures>/<name>.exact.png (tests/canvas_recorder/exact.py: Chromium's
// curves stray from the true outline by more than the shape tolerance) is held to that exact
// picture under the shape tolerance instead.
// Text is drawn with tests/fixtures/text/dejavu-latin-subset.ttf, which the recorder gives
// Chromium too.

#include "zorvane/zorvane.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Picture {
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::vector<uint8_t> rgba;
};

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::optional<Picture> decode_png(const std::string& bytes)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Picture p { image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image)) };
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
    return p;
}

bool write_png(const fs::path& path, const Picture& p)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.width;
    image.height = p.height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr) != 0;
}

std::optional<std::string> base64_decode(std::string_view in)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

struct Script {
    std::string name;
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::string kind;
    std::string body;
};

std::optional<Script> load_script(const fs::path& path)
{
    Script s;
    s.name = path.stem().string();
    s.body = read_text(path);
    char kind[32] = "";
    if (std::sscanf(s.body.c_str(), "// %ux%u %31s", &s.width, &s.height, kind) != 3)
        return std::nullopt;
    s.kind = kind;
    return s;
}

void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A mini program per script, whose one page holds a type="2d" canvas of the script's size.
class Runner {
public:
    explicit Runner(const fs::path& fixtures)
    {
        const fs::path font = fixtures.parent_path() / "text" / "dejavu-latin-subset.ttf";
        ::setenv("ZORV_MAIN_FONT", font.c_str(), 1);
        m_work = fs::temp_directory_path() / ("zorv-canvas-run-" + std::to_string(::getpid()));
        fs::create_directories(m_work / "data");
        m_images = read_text(fixtures / "images.js");
    }
    ~Runner()
    {
        std::error_code ec;
        fs::remove_all(m_work, ec);
    }

    std::optional<std::string> png(const Script& s)
    {
        const fs::path app = m_work / ("app" + std::to_string(++m_count));
        write_text(app / "app.json", R"({ "pages": ["pages/index/index"] })");
        write_text(app / "app.js", "App({});\n");
        write_text(app / "pages/index/index.js", "Page({});\n");
        write_text(app / "pages/index/index.json", "{}\n");
        write_text(app / "pages/index/index.wxss", "\n");
        write_text(app / "pages/index/index.wxml",
            "<canvas type=\"2d\" id=\"cmp\" style=\"display: block; width: "
                + std::to_string(s.width) + "px; height: " + std::to_string(s.height)
                + "px\"></canvas>\n");
        ZrvApp* engine = zrv_app_create_ex(app.c_str(), (m_work / "data").c_str(), s.width + 40,
            s.height + 200, "{\"fixedClock\":true}", 1.0f);
        if (!engine) return std::nullopt;
        std::optional<std::string> out;
        if (zrv_app_launch(engine, nullptr)) {
            for (uint64_t t = 1000; t < 1100; t += 16)
                zrv_app_pump_ex(engine, t);
            out = run(engine, s);
        }
        zrv_app_destroy(engine);
        return out;
    }

private:
    std::optional<std::string> run(ZrvApp* engine, const Script& s)
    {
        std::ostringstream code;
        code << "(function () {\n"
             << m_images << "\nvar canvas = __canvas2dNode({ id: 'cmp', width: " << s.width
             << ", height: " << s.height
             << " });\nvar ctx = canvas.getContext('2d');\nvar images = {};\n"
                "for (var k in IMAGES) images[k] = { src: IMAGES[k] };\n"
             << s.body << "\nreturn canvas.toDataURL();\n})()";
        const char* result = zrv_app_eval(engine, code.str().c_str());
        if (!result) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), zrv_app_last_error(engine));
            return std::nullopt;
        }
        const std::string url = result;
        const std::string prefix = "data:image/png;base64,";
        if (!url.starts_with(prefix)) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), url.substr(0, 80).c_str());
            return std::nullopt;
        }
        return base64_decode(std::string_view(url).substr(prefix.size()));
    }

    fs::path m_work;
    std::string m_images;
    int m_count { 0 };
};

struct Box {
    int x0 { 1 << 30 }, y0 { 1 << 30 }, x1 { -1 }, y1 { -1 };
};

Box ink_box(const Picture& p)
{
    Box b;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            if (p.rgba[(size_t(y) * p.width + x) * 4 + 3] >= 64) {
                b.x0 = std::min(b.x0, int(x)), b.y0 = std::min(b.y0, int(y));
                b.x1 = std::max(b.x1, int(x)), b.y1 = std::max(b.y1, int(y));
            }
    return b;
}

// Pixels by colour class: cleared (alpha below 128), then among the others red, blue, black
// (each channel far from the others) and any other colour.
std::array<size_t, 5> colour_classes(const Picture& p)
{
    std::array<size_t, 5> n {};
    for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        const int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2], a = p.rgba[i + 3];
        if (a < 128)
            ++n[0];
        else if (r > 160 && g < 96 && b < 96)
            ++n[1];
        else if (b > 160 && r < 96 && g < 96)
            ++n[2];
        else if (r < 64 && g < 64 && b < 64)
            ++n[3];
        else
            ++n[4];
    }
    return n;
}

// Holds one row's picture to a reference (Chromium's, or the exact one) under the tolerance of
// `kind`; the report line goes to standard output.
bool compare(const std::string& name, const std::string& kind, const Picture& ours,
    const Picture& web, const fs::path& diff_path)
{
    if (ours.width != web.width || ours.height != web.height) {
        std::printf("%-32s %-9s FAIL size %ux%u vs %ux%u\n", name.c_str(), kind.c_str(), ours.width,
            ours.height, web.width, web.height);
        return false;
    }
    const size_t pixels = size_t(ours.width) * ours.height;
    size_t over16 = 0, composite_bad = 0;
    double total = 0;
    int worst = 0;
    Picture diff { ours.width, ours.height, std::vector<uint8_t>(pixels * 4, 0) };
    for (size_t i = 0; i < pixels; ++i) {
        int most = 0;
        const bool faint = ours.rgba[i * 4 + 3] < 64 || web.rgba[i * 4 + 3] < 64;
        // A transparent pixel has no colour to compare.
        const bool clear = ours.rgba[i * 4 + 3] == 0 && web.rgba[i * 4 + 3] == 0;
        for (int c = clear ? 3 : 0; c < 4; ++c) {
            const int d = std::abs(int(ours.rgba[i * 4 + c]) - int(web.rgba[i * 4 + c]));
            most = std::max(most, d);
            total += d;
            // Chromium keeps premultiplied bytes: a colour at alpha A is only good to about
            // 255 / A steps.
            const int alpha = std::min(ours.rgba[i * 4 + 3], web.rgba[i * 4 + 3]);
            const int allowed = faint ? 12 : c < 3 ? std::max(2, 255 / std::max(alpha, 1)) : 2;
            if (d > allowed) ++composite_bad;
        }
        worst = std::max(worst, most);
        over16 += most > 16;
        diff.rgba[i * 4] = uint8_t(std::min(255, most * 4));
        diff.rgba[i * 4 + 1] = uint8_t(ours.rgba[i * 4 + 3] / 4);
        diff.rgba[i * 4 + 2] = uint8_t(web.rgba[i * 4 + 3] / 4);
        diff.rgba[i * 4 + 3] = 255;
    }
    const double mean = total / double(pixels * 4);
    const double share = 100.0 * double(over16) / double(pixels);
    bool ok = true;
    std::string extra;
    if (kind == "composite") {
        ok = composite_bad == 0;
        extra = " channels-out " + std::to_string(composite_bad);
    } else if (kind == "text") {
        const Box a = ink_box(ours), b = ink_box(web);
        ok = std::abs(a.x0 - b.x0) <= 1 && std::abs(a.y0 - b.y0) <= 1 && std::abs(a.x1 - b.x1) <= 1
            && std::abs(a.y1 - b.y1) <= 1;
        char buf[128];
        std::snprintf(buf, sizeof buf, " ink (%d,%d,%d,%d) vs (%d,%d,%d,%d)", a.x0, a.y0, a.x1,
            a.y1, b.x0, b.y0, b.x1, b.y1);
        extra = buf;
    } else if (kind == "shape") {
        ok = share <= 0.5 && mean < 1;
    } else if (kind == "effect") {
        const std::array<size_t, 5> a = colour_classes(ours), b = colour_classes(web);
        static constexpr const char* kClasses[] = { "cleared", "red", "blue", "black", "other" };
        for (size_t i = 0; i < a.size(); ++i) {
            const size_t off = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
            ok = ok && off <= std::max<size_t>(b[i] / 10, 3);
            extra += " " + std::string(kClasses[i]) + " " + std::to_string(a[i]) + "/"
                + std::to_string(b[i]);
        }
    }
    const bool declared = kind == "declared";
    if (declared || !ok) write_png(diff_path, diff);
    std::printf("%-32s %-9s %-8s over16 %.2f%% mean %.2f max %d%s\n", name.c_str(), kind.c_str(),
        declared ? "declared"
            : ok ? "ok"
                 : "FAIL",
        share, mean, worst, extra.c_str());
    return ok || declared;
}

int usage()
{
    std::fprintf(stderr,
        "usage: canvas_run run <script.js> <out.png>\n       canvas_run check <fixtures/canvas> "
        "<work>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return usage();
    const std::string mode = argv[1];
    if (mode == "run") {
        const fs::path script_path = fs::absolute(argv[2]);
        const auto script = load_script(script_path);
        if (!script) return usage();
        Runner runner(script_path.parent_path().parent_path());
        const auto png = runner.png(*script);
        if (!png) return 1;
        std::ofstream(argv[3], std::ios::binary) << *png;
        return 0;
    }
    if (mode != "check") return usage();
    const fs::path fixtures = fs::absolute(argv[2]);
    const fs::path work = argv[3];
    fs::create_directories(work);
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::directory_iterator(fixtures / "scripts"))
        if (entry.path().extension() == ".js") scripts.push_back(entry.path());
    std::sort(scripts.begin(), scripts.end());
    Runner runner(fixtures);
    int failed = 0, rows = 0;
    for (const fs::path& path : scripts) {
        const auto script = load_script(path);
        ++rows;
        if (!script) {
            std::printf("%s: no size and kind line\n", path.filename().c_str());
            ++failed;
            continue;
        }
        const auto png = runner.png(*script);
        const auto ours = png ? decode_png(*png) : std::nullopt;
        const auto web = decode_png(read_text(fixtures / (script->name + ".chromium.png")));
        if (!ours || !web) {
            std::printf("%-32s %-9s FAIL %s\n", script->name.c_str(), script->kind.c_str(),
                ours ? "no Chromium picture (run tests/canvas_recorder/record.py)"
                     : "the script failed");
            ++failed;
            continue;
        }
        std::ofstream(work / (script->name + ".ours.png"), std::ios::binary) << *png;
        failed += !compare(
            script->name, script->kind, *ours, *web, work / (script->name + ".diff.png"));
        if (script->kind != "declared") continue;
        if (const auto exact = decode_png(read_text(fixtures / (script->name + ".exact.png"))))
            failed += !compare(script->name + " (exact)", "shape", *ours, *exact,
                work / (script->name + ".exact-diff.png"));
    }
    std::printf("%d rows, %d failing\n", rows, failed);
    return failed == 0 && rows > 0 ? 0 : 1;
}
