// WebGL beside headless Chromium's WebGL (SwiftShader there, Mesa llvmpipe or the system GPU
// here), the same script in both, in one run:
// - calls per second of uniform4f + drawArrays pairs (a draw of an empty quad), through the
//   fast binding of the native and, in a second process, through the slower one
//   (ZORV_GL_SLOW_CALL=1, read once per process), beside the same pairs called straight into
//   the driver from C++ on a context made like the game's (the floor our path stands on); each
//   the best of three rounds;
// - the native's own cost per call: a raw getError op beside the same loop calling a JavaScript
//   function that does nothing (the best of three alternating rounds);
// - a textured scene of 1,000 draws at 750 x 1334 with its pixels read back to the CPU, and the
//   read-back alone (the best of three rounds, with the CPU time of the thread that reads).
// Frames per figure from ZRV_BENCH_FRAMES (20 by default).

#include "bench/support/devtools_peer.h"
#include "engine/game/webgl/egl.h"
#include "engine/gfx/gl/egl_library.h"

#include <zorvane/zorvane.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// `setup(canvas)` makes the program, the quad and a 32 x 32 texture; `pairs(n)` makes n
// uniform4f + drawArrays calls; `raw(n)` and `empty(n)` the native's getError op and a
// do-nothing function n times; `scene()` draws 1,000 textured quads and reads the frame back;
// `readback()` only reads it back.
const char* kScript = R"JS(
var W = 750, H = 1334, gl, uOff, uCol, pixels;
function setup(canvas) {
  gl = canvas.getContext('webgl', { antialias: false });
  function shader(kind, text) {
    var s = gl.createShader(kind); gl.shaderSource(s, text); gl.compileShader(s); return s;
  }
  var p = gl.createProgram();
  gl.attachShader(p, shader(gl.VERTEX_SHADER, 'attribute vec2 p; uniform vec4 u_off; ' +
    'varying vec2 uv; void main() { uv = p; gl_Position = vec4(p * u_off.zw + u_off.xy, 0.0, 1.0); }'));
  gl.attachShader(p, shader(gl.FRAGMENT_SHADER, 'precision mediump float; uniform sampler2D t; ' +
    'uniform vec4 u_col; varying vec2 uv; void main() { gl_FragColor = texture2D(t, uv) * u_col; }'));
  gl.bindAttribLocation(p, 0, 'p');
  gl.linkProgram(p);
  gl.useProgram(p);
  uOff = gl.getUniformLocation(p, 'u_off');
  uCol = gl.getUniformLocation(p, 'u_col');
  var quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, quad);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  var texels = new Uint8Array(32 * 32 * 4);
  for (var i = 0; i < texels.length; i++) texels[i] = (i * 37) & 255;
  var tex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 32, 32, 0, gl.RGBA, gl.UNSIGNED_BYTE, texels);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
  pixels = new Uint8Array(W * H * 4);
}
function pairs(n) {
  gl.uniform4f(uOff, 0, 0, 0, 0);
  for (var i = 0; i < n; i++) {
    gl.uniform4f(uCol, 1, i & 1, 0.5, 1);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }
  gl.finish();
}
function raw(n) {
  var f = globalThis.__game_gl, c = gl.__cid;
  for (var i = 0; i < n; i++) f(c, 34);
}
function empty(n) {
  var f = function () {}, c = gl.__cid;
  for (var i = 0; i < n; i++) f(c, 34);
}
var seed = 1;
function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; }
function scene() {
  seed = 1;
  gl.viewport(0, 0, W, H);
  gl.clearColor(0.1, 0.15, 0.2, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  for (var i = 0; i < 1000; i++) {
    gl.uniform4f(uOff, rnd() * 2 - 1.05, rnd() * 2 - 1.05, 0.085, 0.048);
    gl.uniform4f(uCol, 1, 1, 1, 0.5 + rnd() / 2);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }
  gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
}
function readback() { gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, pixels); }
)JS";

constexpr int kPairs = 100000;
constexpr int kRaw = 1000000;

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Figures {
    double pairs_per_s = -1;
    double raw_ns = -1;
    double empty_ns = -1;
    double scene_ms = -1;
    double readback_ms = -1;
    double readback_cpu_ms = -1;
};

// CPU time of the calling thread, which runs the game's script and its GL calls.
double thread_cpu_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The same uniform4f + drawArrays pairs straight into the driver: a context made as the game's
// WebGL contexts are (the engine's config choice, robust access), the same shaders, quad and
// texture; pairs per second, the best of three rounds, or -1 without EGL.
double driver_pairs_per_s()
{
    namespace egl = zrv::game::webgl::egl;
    auto d_or = zrv::gl::open_display(zrv::gl::Platform::Surfaceless);
    if (d_or.is_error()) return -1;
    const zrv::gl::Display& d = *d_or.value();
    auto config = egl::choose_config(d, { true, true, false, 0, false });
    if (!config) return -1;
    auto made = egl::create_context_ex(d, *config, EGL_NO_CONTEXT, true, false);
    auto surface = egl::create_pbuffer(d, *config, 750, 1334);
    if (made.is_error() || surface.is_error()) return -1;
    const EGLContext context = made.value().context;
    d.egl->eglMakeCurrent(d.display, surface.value(), surface.value(), context);
    auto fn = [&](const char* name) { return d.egl->eglGetProcAddress(name); };
#define ZRV_GL(name) const auto name = reinterpret_cast<decltype(&::name)>(fn(#name))
    ZRV_GL(glCreateShader);
    ZRV_GL(glShaderSource);
    ZRV_GL(glCompileShader);
    ZRV_GL(glCreateProgram);
    ZRV_GL(glAttachShader);
    ZRV_GL(glBindAttribLocation);
    ZRV_GL(glLinkProgram);
    ZRV_GL(glUseProgram);
    ZRV_GL(glGetUniformLocation);
    ZRV_GL(glGenBuffers);
    ZRV_GL(glBindBuffer);
    ZRV_GL(glBufferData);
    ZRV_GL(glEnableVertexAttribArray);
    ZRV_GL(glVertexAttribPointer);
    ZRV_GL(glGenTextures);
    ZRV_GL(glBindTexture);
    ZRV_GL(glTexParameteri);
    ZRV_GL(glTexImage2D);
    ZRV_GL(glEnable);
    ZRV_GL(glBlendFunc);
    ZRV_GL(glUniform4f);
    ZRV_GL(glDrawArrays);
    ZRV_GL(glFinish);
#undef ZRV_GL
    auto shader = [&](GLenum kind, const char* text) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint p = glCreateProgram();
    glAttachShader(p,
        shader(GL_VERTEX_SHADER,
            "attribute vec2 p; uniform vec4 u_off; varying vec2 uv; void main() { uv = p; "
            "gl_Position = vec4(p * u_off.zw + u_off.xy, 0.0, 1.0); }"));
    glAttachShader(p,
        shader(GL_FRAGMENT_SHADER,
            "precision mediump float; uniform sampler2D t; uniform vec4 u_col; varying vec2 uv; "
            "void main() { gl_FragColor = texture2D(t, uv) * u_col; }"));
    glBindAttribLocation(p, 0, "p");
    glLinkProgram(p);
    glUseProgram(p);
    const GLint off = glGetUniformLocation(p, "u_off"), col = glGetUniformLocation(p, "u_col");
    GLuint quad = 0, tex = 0;
    glGenBuffers(1, &quad);
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    const float corners[] = { 0, 0, 1, 0, 0, 1, 1, 1 };
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    std::vector<uint8_t> texels(32 * 32 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t((i * 37) & 255);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    auto pairs = [&](int n) {
        glUniform4f(off, 0, 0, 0, 0);
        for (int i = 0; i < n; ++i) {
            glUniform4f(col, 1, float(i & 1), 0.5f, 1);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
    };
    pairs(1000);
    double best = -1;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        pairs(kPairs);
        best = std::max(best, kPairs / since(t0) * 1000);
    }
    d.egl->eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    egl::OWNER() = 0;
    d.egl->eglDestroySurface(d.display, surface.value());
    d.egl->eglDestroyContext(d.display, context);
    return best;
}

// Our figures in this process; `pairs_only` for the child run of the slower binding.
Figures ours(const fs::path& root, const fs::path& data, int frames, bool pairs_only)
{
    Figures f;
    ZrvGame* game = zrv_game_create(
        root.c_str(), data.c_str(), 750, 1334, R"({"fixedClock":true,"appId":"bench"})", 1);
    if (!game) return f;
    uint64_t t = 16'666;
    zrv_game_pump_ex(game, t);
    auto eval = [&](const std::string& code) { return zrv_game_eval(game, code.c_str()); };
    eval("pairs(1000)");
    auto t0 = Clock::now();
    for (int round = 0; round < 3; ++round) {
        t0 = Clock::now();
        eval("pairs(" + std::to_string(kPairs) + ")");
        f.pairs_per_s = std::max(f.pairs_per_s, kPairs / since(t0) * 1000);
    }
    if (!pairs_only) {
        // The op and the empty function in alternating rounds, the best of each: a round the
        // scheduler held up on this shared machine does not count.
        eval("raw(1000); empty(1000)");
        for (int round = 0; round < 3; ++round) {
            t0 = Clock::now();
            eval("raw(" + std::to_string(kRaw) + ")");
            const double raw = since(t0) * 1e6 / kRaw;
            t0 = Clock::now();
            eval("empty(" + std::to_string(kRaw) + ")");
            const double empty = since(t0) * 1e6 / kRaw;
            f.raw_ns = round == 0 ? raw : std::min(f.raw_ns, raw);
            f.empty_ns = round == 0 ? empty : std::min(f.empty_ns, empty);
        }
        eval("scene()");
        t0 = Clock::now();
        for (int i = 0; i < frames; ++i) {
            eval("scene()");
            zrv_game_pump_ex(game, t += 16'666);
        }
        f.scene_ms = since(t0) / frames;
        for (int round = 0; round < 3; ++round) {
            t0 = Clock::now();
            const double cpu0 = thread_cpu_ms();
            for (int i = 0; i < frames; ++i)
                eval("readback()");
            const double ms = since(t0) / frames, cpu = (thread_cpu_ms() - cpu0) / frames;
            if (round == 0 || ms < f.readback_ms) f.readback_ms = ms, f.readback_cpu_ms = cpu;
        }
    }
    zrv_game_destroy(game);
    return f;
}

Figures chromium(const fs::path& dir, int frames)
{
    Figures f;
    if (!zrv::bench::have_chromium()) return f;
    write(dir / "webgl.html",
        std::string("<!doctype html><body style=margin:0><canvas id=c width=750 height=1334>"
                    "</canvas><script>")
            + kScript + "setup(document.getElementById('c'));</script>");
    zrv::bench::DevToolsPeer peer;
    // WebGL in headless Chromium without a GPU: ANGLE over SwiftShader.
    if (!peer.start(dir / "profile",
            { "--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader" })
        || !peer.open("file://" + (dir / "webgl.html").string(), 750, 1334, 1))
        return f;
    auto eval = [&](const std::string& expression) -> double {
        auto v = peer.call("Runtime.evaluate",
            { { "expression", expression }, { "returnByValue", true }, { "awaitPromise", true } });
        if (!v || !(*v)["result"].contains("value")) return -1;
        const auto& value = (*v)["result"]["value"];
        return value.is_number() ? value.get<double>() : -1;
    };
    for (int i = 0; i < 100 && eval("gl ? 1 : 0") != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (eval("gl && !gl.isContextLost() ? 1 : 0") != 1) {
        std::fprintf(stderr, "chromium: no WebGL context\n");
        return f;
    }
    auto timed = [&](const std::string& body) {
        return eval("(function () { var t0 = performance.now(); " + body
            + "; return performance.now() - t0; })()");
    };
    timed("pairs(1000)");
    for (int round = 0; round < 3; ++round) {
        const double ms = timed("pairs(" + std::to_string(kPairs) + ")");
        if (ms > 0) f.pairs_per_s = std::max(f.pairs_per_s, kPairs / ms * 1000);
    }
    timed("scene()");
    const double scene = timed("for (var i = 0; i < " + std::to_string(frames) + "; i++) scene()");
    f.scene_ms = scene > 0 ? scene / frames : -1;
    for (int round = 0; round < 3; ++round) {
        const double back
            = timed("for (var i = 0; i < " + std::to_string(frames) + "; i++) readback()");
        if (back > 0 && (f.readback_ms < 0 || back / frames < f.readback_ms))
            f.readback_ms = back / frames;
    }
    return f;
}

void ratio(const char* what, double a, double b)
{
    if (a > 0 && b > 0) std::printf("  %-44s %.2fx\n", what, a / b);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames
        = std::getenv("ZRV_BENCH_FRAMES") ? std::atoi(std::getenv("ZRV_BENCH_FRAMES")) : 20;
    const fs::path dir = fs::temp_directory_path()
        / ("zrv-bench-webgl-" + std::to_string(::getpid()) + (argc > 1 ? "-slow" : ""));
    fs::remove_all(dir);
    write(dir / "game" / "game.json", "{}");
    write(dir / "game" / "game.js",
        std::string(kScript)
            + "globalThis.pairs = pairs; globalThis.raw = raw; globalThis.empty = empty;\n"
              "globalThis.scene = scene; globalThis.readback = readback;\n"
              "setup(wx.createCanvas());\n");
    if (argc > 1 && std::string(argv[1]) == "--slow-binding") {
        // The child run: only the pairs, printed for the parent.
        const Figures slow = ours(dir / "game", dir / "data", frames, true);
        std::printf("%.0f\n", slow.pairs_per_s);
        fs::remove_all(dir);
        return 0;
    }
    const double driver = driver_pairs_per_s();
    const Figures fast = ours(dir / "game", dir / "data", frames, false);
    double slow_pairs = -1;
    const std::string child
        = "ZORV_GL_SLOW_CALL=1 '" + fs::canonical("/proc/self/exe").string() + "' --slow-binding";
    if (FILE* p = ::popen(child.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, p)) slow_pairs = std::atof(line);
        ::pclose(p);
    }
    const Figures web = chromium(dir / "chromium", frames);

    std::printf("uniform4f + drawArrays pairs per second:\n");
    std::printf("  fast binding %.0f   slow binding %.0f   chromium %.0f\n", fast.pairs_per_s,
        slow_pairs, web.pairs_per_s);
    ratio("fast / chromium (goal >= 2)", fast.pairs_per_s, web.pairs_per_s);
    ratio("slow / chromium", slow_pairs, web.pairs_per_s);
    std::printf("  the same pairs straight into the driver from C++: %.0f\n", driver);
    ratio("fast / driver (our path's share)", fast.pairs_per_s, driver);
    ratio("driver / chromium (the floor against the goal)", driver, web.pairs_per_s);
    if (fast.pairs_per_s > 0 && driver > 0)
        std::printf("  our path per pair beyond the driver: %.0f ns\n",
            (1e9 / fast.pairs_per_s) - (1e9 / driver));
    std::printf("native call: raw getError op %.1f ns   empty function %.1f ns   native cost "
                "%.1f ns (goal < 100)\n",
        fast.raw_ns, fast.empty_ns, fast.raw_ns - fast.empty_ns);
    std::printf("1,000 textured draws at 750x1334 with read-back, ms/frame: ours %.2f   "
                "chromium %.2f\n",
        fast.scene_ms, web.scene_ms);
    ratio("chromium / ours", web.scene_ms, fast.scene_ms);
    std::printf("read-back of the frame alone, ms: ours %.2f (goal < 3; thread cpu %.2f)   "
                "chromium %.2f\n",
        fast.readback_ms, fast.readback_cpu_ms, web.readback_ms);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
