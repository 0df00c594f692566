// Runs scripts of the standard WebGL API as mini games through the C interface, so they reach
// game-canvas.js's getContext, the WebGL modules and the __game_gl natives on a real EGL
// context, and writes what each script saw: its answers (notes, getError and getParameter
// values) as JSON and the default framebuffer, read back with readPixels, as PNG.
//   webgl_run run <script.js> <out prefix>     writes <prefix>.json and <prefix>.png
//   webgl_run check <fixtures/webgl> <work>
// A script's first line names its size, kind and flags: "// 32x32 webgl2 linear". It runs
// through <fixtures>/harness.js, which the Chromium recorder (tests/webgl_recorder/record.py)
// runs it through too. Check mode holds every script to <fixtures>/<name>.chromium.json and
// .chromium.png:
//   answers    equal, key by key, except the rows of <fixtures>/differences.txt
//              ("name key: reason"), where the engine is known to answer otherwise; a listed
//              row whose answers agree fails, so the list is kept current; the key "pixels"
//              declares a known difference of the frame the same way;
//   pixels     every channel within 2, 3 for "linear" scripts (filtered sampling); "antialias"
//              scripts at most 0.5 % of the pixels off by more than 16.
// It also writes <work>/<name>.ours.json and .ours.png.

#include "zorvane/zorvane.h"

#include <nlohmann/json.hpp>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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

void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::optional<Picture> read_png(const fs::path& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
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

struct Script {
    std::string name;
    std::string header;
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::set<std::string> flags;
    std::string body;
};

std::optional<Script> load_script(const fs::path& path)
{
    Script s;
    s.name = path.stem().string();
    s.body = read_text(path);
    s.header = s.body.substr(0, s.body.find('\n'));
    char kind[16] = "";
    int used = 0;
    if (std::sscanf(s.header.c_str(), "// %ux%u %15s%n", &s.width, &s.height, kind, &used) != 3
        || s.width == 0 || s.height == 0 || s.width > 1024 || s.height > 1024)
        return std::nullopt;
    std::istringstream rest(s.header.substr(size_t(used)));
    for (std::string flag; rest >> flag;)
        s.flags.insert(flag);
    return s;
}

// What one run saw: the answers and the frame, top row first.
struct Seen {
    json answers;
    Picture frame;
};

// Turns the harness's bottom-up hex read-back into a top-down picture.
std::optional<Picture> frame_of(const std::string& hex, uint32_t width, uint32_t height)
{
    const size_t bytes = size_t(width) * height * 4;
    if (hex.size() != bytes * 2) return std::nullopt;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    Picture p { width, height, std::vector<uint8_t>(bytes) };
    const size_t row = size_t(width) * 4;
    for (uint32_t y = 0; y < height; ++y)
        for (size_t i = 0; i < row; ++i) {
            const size_t from = (size_t(height - 1 - y) * row + i) * 2;
            p.rgba[size_t(y) * row + i] = uint8_t(nibble(hex[from]) << 4 | nibble(hex[from + 1]));
        }
    return p;
}

// One game per script: the harness, the pictures, and the script as a function of the
// harness's arguments; the game's screen canvas is the script's canvas.
class Runner {
public:
    explicit Runner(const fs::path& fixtures)
        : m_harness(read_text(fixtures / "harness.js"))
        , m_images(read_text(fixtures / "images.js"))
    {
        m_work = fs::temp_directory_path() / ("zorv-webgl-run-" + std::to_string(::getpid()));
        fs::create_directories(m_work / "data");
    }
    ~Runner()
    {
        std::error_code ec;
        fs::remove_all(m_work, ec);
    }

    std::optional<Seen> run(const Script& s)
    {
        const fs::path game = m_work / ("game" + std::to_string(++m_count));
        write_text(game / "game.json", "{}\n");
        write_text(game / "game.js", game_js(s));
        ZrvGame* g = zrv_game_create(game.c_str(), (m_work / "data").c_str(), s.width, s.height,
            R"({"fixedClock":true,"appId":"webgl_run"})", 1.0f);
        if (!g) {
            std::fprintf(stderr, "%s: the game was not made\n", s.name.c_str());
            return std::nullopt;
        }
        std::optional<Seen> seen = drive(g, s);
        zrv_game_destroy(g);
        return seen;
    }

private:
    std::string game_js(const Script& s) const
    {
        std::ostringstream js;
        js << m_harness << "\n"
           << m_images << "\n"
           << "var canvas = wx.createCanvas();\n"
              "function makeCanvas(w, h) { var c = wx.createCanvas(); c.width = w; c.height = h; "
              "return c; }\n"
              "var images = {}, pending = 0;\n"
              "Object.keys(IMAGES).forEach(function (k) {\n"
              "  var im = wx.createImage();\n"
              "  pending++;\n"
              "  im.onload = function () { pending--; };\n"
              "  im.onerror = function () { pending--; };\n"
              "  im.src = IMAGES[k];\n"
              "  images[k] = im;\n"
              "});\n"
              "globalThis.__imagesReady = function () { return pending === 0; };\n"
              "globalThis.__start = function () {\n"
              "  return __webglStart("
           << json(s.header).dump() << ", function (gl, canvas, images, makeCanvas) {\n"
           << s.body << "\n}, canvas, images, makeCanvas);\n};\n"
           << "globalThis.__ready = __webglReady;\n"
              "globalThis.__finish = function () { return __webglFinish("
           << s.width << ", " << s.height << "); };\n";
        return js.str();
    }

    std::optional<std::string> eval(ZrvGame* g, const Script& s, const char* code)
    {
        const char* r = zrv_game_eval(g, code);
        if (!r) {
            std::fprintf(stderr, "%s: %s: %s\n", s.name.c_str(), code, zrv_game_last_error(g));
            return std::nullopt;
        }
        return std::string(r);
    }

    // Pumps frames until `code` answers true (a few seconds of game time at most).
    bool pump_until(ZrvGame* g, const Script& s, const char* code)
    {
        for (int i = 0; i < 300; ++i) {
            const auto r = eval(g, s, code);
            if (!r) return false;
            if (*r == "true") return true;
            zrv_game_pump_ex(g, m_clock += 16'666);
        }
        std::fprintf(stderr, "%s: %s never became true\n", s.name.c_str(), code);
        return false;
    }

    std::optional<Seen> drive(ZrvGame* g, const Script& s)
    {
        zrv_game_pump_ex(g, m_clock += 16'666);
        if (!pump_until(g, s, "__imagesReady()")) return std::nullopt;
        const auto waits = eval(g, s, "__start()");
        if (!waits) return std::nullopt;
        // The frame ends in between deliver context events, as a browser's tasks do.
        if (*waits == "true" && !pump_until(g, s, "__ready()")) return std::nullopt;
        const auto out = eval(g, s, "__finish()");
        if (!out) return std::nullopt;
        json j = json::parse(*out, nullptr, false);
        if (j.is_string()) j = json::parse(j.get<std::string>(), nullptr, false);
        if (!j.is_object() || !j.contains("answers")) {
            std::fprintf(stderr, "%s: the harness answered %s\n", s.name.c_str(),
                out->substr(0, 200).c_str());
            return std::nullopt;
        }
        Seen seen { j["answers"], {} };
        if (j.contains("readErrors")) seen.answers["readErrors"] = j["readErrors"];
        if (j.contains("pixels")) {
            const auto frame = frame_of(j["pixels"].get<std::string>(), s.width, s.height);
            if (!frame) return std::nullopt;
            seen.frame = *frame;
        }
        return seen;
    }

    std::string m_harness;
    std::string m_images;
    fs::path m_work;
    int m_count { 0 };
    uint64_t m_clock { 0 };
};

// Writes what a run saw as <prefix>.json and <prefix>.png.
void write_seen(const fs::path& prefix, const Seen& seen)
{
    write_text(fs::path(prefix.string() + ".json"), seen.answers.dump(1) + "\n");
    if (!seen.frame.rgba.empty()) write_png(fs::path(prefix.string() + ".png"), seen.frame);
}

// The differences.txt rows: script name → answer keys with their reasons.
using Differences = std::map<std::string, std::map<std::string, std::string>>;

Differences load_differences(const fs::path& path)
{
    Differences out;
    std::istringstream lines(read_text(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' '), colon = line.find(':');
        if (space == std::string::npos || colon == std::string::npos || colon < space) continue;
        out[line.substr(0, space)][line.substr(space + 1, colon - space - 1)]
            = line.substr(colon + 1);
    }
    return out;
}

// Holds one script's pixels to Chromium's; answers the report text, empty when they agree.
std::string compare_pixels(const Script& s, const Picture& ours, const Picture& web)
{
    if (ours.rgba.empty() && web.rgba.empty()) return {};
    if (ours.width != web.width || ours.height != web.height || ours.rgba.empty())
        return "frame size differs";
    const size_t pixels = size_t(ours.width) * ours.height;
    const int allowed = s.flags.count("linear") ? 3 : 2;
    size_t over_allowed = 0, over16 = 0;
    int worst = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int most = 0;
        for (int c = 0; c < 4; ++c)
            most = std::max(most, std::abs(int(ours.rgba[i * 4 + c]) - int(web.rgba[i * 4 + c])));
        worst = std::max(worst, most);
        over_allowed += most > allowed;
        over16 += most > 16;
    }
    char text[160];
    if (s.flags.count("antialias")) {
        const double share = 100.0 * double(over16) / double(pixels);
        std::snprintf(
            text, sizeof text, "%.2f%% of pixels off by more than 16 (max %d)", share, worst);
        return share <= 0.5 ? std::string() : text;
    }
    std::snprintf(
        text, sizeof text, "%zu pixels off by more than %d (max %d)", over_allowed, allowed, worst);
    return over_allowed == 0 ? std::string() : text;
}

int usage()
{
    std::fprintf(stderr,
        "usage: webgl_run run <script.js> <out prefix>\n"
        "       webgl_run check <fixtures/webgl> <work>\n");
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
        const auto seen = runner.run(*script);
        if (!seen) return 1;
        write_seen(argv[3], *seen);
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
    const Differences differences = load_differences(fixtures / "differences.txt");
    Runner runner(fixtures);
    int failed = 0, rows = 0, declared = 0;
    for (const fs::path& path : scripts) {
        ++rows;
        const auto script = load_script(path);
        if (!script) {
            std::printf("%s: no size and kind line\n", path.filename().c_str());
            ++failed;
            continue;
        }
        const std::string& name = script->name;
        const json web
            = json::parse(read_text(fixtures / (name + ".chromium.json")), nullptr, false);
        if (!web.is_object()) {
            std::printf("%-22s FAIL no Chromium answers (run tests/webgl_recorder/record.py)\n",
                name.c_str());
            ++failed;
            continue;
        }
        const auto seen = runner.run(*script);
        if (!seen) {
            std::printf("%-22s FAIL the script did not run\n", name.c_str());
            ++failed;
            continue;
        }
        write_seen(work / (name + ".ours"), *seen);
        bool ok = true;
        // Answers, key by key over both sides' keys.
        const auto listed = differences.count(name) ? differences.at(name)
                                                    : std::map<std::string, std::string> {};
        std::set<std::string> keys;
        for (const auto& [k, v] : seen->answers.items())
            keys.insert(k);
        for (const auto& [k, v] : web.items())
            keys.insert(k);
        std::string report;
        for (const std::string& key : keys) {
            if (key == "pixels") continue;
            const json ours = seen->answers.contains(key) ? seen->answers[key] : json("(none)");
            const json theirs = web.contains(key) ? web[key] : json("(none)");
            const bool same = ours == theirs;
            const auto reason = listed.find(key);
            if (reason != listed.end()) {
                if (same) {
                    report += "  " + key + " agrees now: take it off differences.txt\n";
                    ok = false;
                } else {
                    report += "  " + key + " declared:" + reason->second + "\n";
                    ++declared;
                }
            } else if (!same) {
                report
                    += "  " + key + ": ours " + ours.dump() + " chromium " + theirs.dump() + "\n";
                ok = false;
            }
        }
        const auto web_frame = read_png(fixtures / (name + ".chromium.png"));
        const std::string pixels
            = compare_pixels(*script, seen->frame, web_frame ? *web_frame : Picture {});
        const auto pixels_reason = listed.find("pixels");
        if (pixels_reason != listed.end()) {
            if (pixels.empty()) {
                report += "  pixels agree now: take them off differences.txt\n";
                ok = false;
            } else {
                report += "  pixels declared:" + pixels_reason->second + " (" + pixels + ")\n";
                ++declared;
            }
        } else if (!pixels.empty()) {
            report += "  pixels: " + pixels + "\n";
            ok = false;
        }
        std::printf("%-22s %s\n%s", name.c_str(), ok ? "ok" : "FAIL", report.c_str());
        failed += !ok;
    }
    std::printf("%d scripts, %d failing, %d declared differences\n", rows, failed, declared);
    return failed == 0 && rows > 0 ? 0 : 1;
}
