/*
 * Opens an EGL display for a backend, then picks a config on it and makes the context and pbuffer
 * that GL drawing needs. A caller takes backends from order, gives one to display, and passes the
 * display it gets to choose_config and then to create_context_ex and create_pbuffer, which both
 * need the chosen config. Failures to open or create come back as a Result with the reason as
 * text; no matching config is an empty optional. Contexts and surfaces are handed out as raw EGL
 * handles, so releasing them is the caller's job.
 */
#include "engine/game/webgl/egl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/base/env.h"
#include "engine/base/numeric.h"

namespace zrv::game::webgl::egl {

std::string_view name(Backend backend)
{
    switch (backend) {
    case Backend::Angle:
        return "angle";
    case Backend::SwiftShader:
        return "swiftshader";
    case Backend::System:
        return "system";
    }
    return "system";
}

std::vector<Backend> order(std::string_view preference, bool prefer_software)
{
    if (preference == "off" || preference == "none") return {};
    if (preference == "angle") return { Backend::Angle };
    if (preference == "swiftshader") return { Backend::SwiftShader };
    if (preference == "system") return { Backend::System };
    // ANGLE stays ahead of system in both lists; prefer_software moves just SwiftShader.
    if (prefer_software) return { Backend::SwiftShader, Backend::Angle, Backend::System };
    return { Backend::Angle, Backend::SwiftShader, Backend::System };
}

namespace {

// The library's default display: on the X server when there is one, so that a context made now
// can later draw into a window of the host; without one (or when that fails) headless.
Result<const gl::Display*> default_display(const gl::EglLibrary* library)
{
    // A failed X11 open is not this function's failure: control falls through to the surfaceless
    // open, whose result the caller sees.
    if (const char* x = std::getenv("DISPLAY"); x && *x) {
        auto shown = gl::open_display(gl::Platform::X11, nullptr, library);
        if (shown.is_ok()) return shown;
        // Said once per library: its display is opened once per process.
        static std::mutex lock;
        static std::set<const gl::EglLibrary*> told;
        std::lock_guard guard(lock);
        // insert tells whether the library was new to the set, so a second failure on the same one
        // prints nothing. The null used for the system backend is a key like the others.
        if (told.insert(library).second)
            std::fprintf(stderr,
                "ℹ️ EGL 的 X11 显示打不开（%s），GPU 画布只能读回上屏\n",
                shown.error().message.c_str());
    }
    return gl::open_display(gl::Platform::Surfaceless, nullptr, library);
}

// Passes an opened display through and rebuilds a failure with the backend's name in front. The
// kind becomes Unsupported whatever it was before.
Result<const gl::Display*> prefixed(Backend backend, Result<const gl::Display*> opened)
{
    if (opened.is_ok()) return opened;
    return Error::make(
        ErrorKind::Unsupported, fmt::format("{}：{}", name(backend), opened.error().message));
}

} // namespace

Result<const gl::Display*> open_angle(const char* folder)
{
    std::vector<std::string> errors;
    std::vector<std::string> candidates;
    // The folder comes from outside: only an absolute one, and only the EGL library's own file
    // in it, loaded by its full path. Our build tree holds no ANGLE build, so it is the only
    // candidate.
    if (folder && *folder) {
        const std::string_view dir(folder);
        if (dir.front() != '/')
            errors.push_back(fmt::format("ZORV_ANGLE_DIR 不是绝对路径，不用：{}", dir));
        else
            candidates.push_back(
                fmt::format("{}{}{}", dir, dir.back() == '/' ? "" : "/", gl::kEglSoname));
    }
    for (const std::string& path : candidates) {
        std::error_code ec;
        // The error_code form does not throw, and a path that cannot be examined counts as absent.
        // Absence adds no reason, which leaves why empty further down.
        if (!std::filesystem::exists(path, ec)) continue;
        auto library = gl::egl_library_at(path);
        if (library.is_error()) {
            errors.push_back(library.error().message);
            continue;
        }
        const gl::EglLibrary* egl = library.value();
        // With EGL_NO_DISPLAY this asks for client extensions, readable before a display exists.
        // An EGL without them answers null, hence the test of client before the search.
        const char* client = egl->eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        // ANGLE opens on its own platform; another EGL in the folder on its default display.
        const bool angle_platform
            = client && gl::extension_listed(client, "EGL_ANGLE_platform_angle");
        auto opened = angle_platform ? gl::open_display(gl::Platform::Angle, nullptr, egl)
                                     : default_display(egl);
        if (opened.is_error()) {
            errors.push_back(fmt::format("{}: {}", path, opened.error().message));
            continue;
        }
        return opened;
    }
    std::string why;
    for (const std::string& e : errors)
        why += (why.empty() ? "" : "；") + e;
    if (why.empty()) why = "没有候选库";
    return Error::make(ErrorKind::Unsupported, fmt::format("{}：{}", name(Backend::Angle), why));
}

Result<const gl::Display*> display(Backend backend)
{
    switch (backend) {
    case Backend::Angle: {
        // folder must stay a named local: open_angle gets a pointer into the string it holds.
        const auto folder = env::get("ZORV_ANGLE_DIR");
        return open_angle(folder ? folder->c_str() : nullptr);
    }
    case Backend::SwiftShader:
        return prefixed(backend, gl::open_display(gl::Platform::SoftwareDevice));
    case Backend::System:
        break;
    }
    return prefixed(Backend::System, default_display(nullptr));
}

// Say alpha, depth and 4 samples are asked. A pbuffer-only config with alpha 8, depth 24, no
// stencil and 4 samples scores 4000 + 1050 + 1000 + 200 = 6250. The same with depth 16 and window
// surfaces scores 4000 + 1000 + 1000 + 200 + 20 = 6220 and loses.
std::optional<size_t> pick_config(
    const std::vector<ConfigAttribs>& configs, const ConfigRequest& request)
{
    constexpr EGLint kEs2Bit = 0x4, kEs3Bit = 0x40, kPbufferBit = 0x1, kWindowBit = 0x4;
    std::optional<size_t> best;
    int64_t best_score = INT64_MIN;
    for (size_t i = 0; i < configs.size(); ++i) {
        const ConfigAttribs& c = configs[i];
        if (!(c.renderable & (request.es3 ? kEs3Bit : kEs2Bit)) || !(c.surface & kPbufferBit)
            || c.red != 8 || c.green != 8 || c.blue != 8 || (c.alpha != 0 && c.alpha != 8))
            continue;
        int64_t score = 0;
        if ((c.alpha == 8) == request.alpha) score += 4000;
        if (request.depth)
            score += c.depth >= 24 ? 1050 : c.depth >= 16 ? 1000 : 0;
        else if (c.depth == 0)
            score += 1000;
        if (request.stencil ? c.stencil >= 8 : c.stencil == 0) score += 1000;
        if (request.samples > 0) {
            // With 4 asked, a config with 4 gets 200, one with 8 gets 160 and one with none gets
            // 0. More than 20 off goes below zero, worse than no multisampling. The cast makes the
            // subtraction 64-bit, so it cannot overflow EGLint.
            if (c.samples > 0) score += 200 - 10 * std::abs(int64_t(c.samples) - request.samples);
        } else if (c.samples == 0) {
            score += 200;
        }
        // A config that can also make window surfaces keeps the window present open.
        if (c.surface & kWindowBit) score += 20;
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    return best;
}

std::optional<EGLConfig> choose_config(const gl::Display& d, const ConfigRequest& request)
{
    const gl::EglLibrary& egl = *d.egl;
    // Every config pbuffers can use, in EGL's order; the choice is ours.
    const EGLint wanted[] = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE };
    EGLint count = 0;
    if (!egl.eglChooseConfig(d.display, wanted, nullptr, 0, &count) || count <= 0)
        return std::nullopt;
    std::vector<EGLConfig> configs(size_t(std::min<EGLint>(count, 4096)));
    if (!egl.eglChooseConfig(d.display, wanted, configs.data(), EGLint(configs.size()), &count)
        || count <= 0)
        return std::nullopt;
    // The second call overwrote count with the number it wrote, which may be less than the room
    // given; trimming keeps unwritten handles out of the scoring.
    configs.resize(size_t(std::min<EGLint>(count, EGLint(configs.size()))));
    // A failed query reads as 0. For the renderable type, surface type, red, green or blue that
    // rules the config out in pick_config; for depth, stencil or samples it counts as having none.
    auto attr = [&](EGLConfig c, EGLint name) {
        EGLint v = 0;
        return egl.eglGetConfigAttrib(d.display, c, name, &v) ? v : 0;
    };
    std::vector<ConfigAttribs> table;
    table.reserve(configs.size());
    for (EGLConfig c : configs)
        table.push_back(
            { attr(c, EGL_RENDERABLE_TYPE), attr(c, EGL_SURFACE_TYPE), attr(c, EGL_RED_SIZE),
                attr(c, EGL_GREEN_SIZE), attr(c, EGL_BLUE_SIZE), attr(c, EGL_ALPHA_SIZE),
                attr(c, EGL_DEPTH_SIZE), attr(c, EGL_STENCIL_SIZE), attr(c, EGL_SAMPLES) });
    const auto pick = pick_config(table, request);
    if (!pick) return std::nullopt;
    return configs[*pick];
}

// With two versions and three pairs, the tries carry 3, 2, 1 and 0 pairs for the first version,
// then start again at 3 for the second: at most 8 calls. Empty pairs still give one call per
// version.
std::optional<ContextAttempt> create_with_retry(const std::vector<int>& versions,
    const std::vector<EGLint>& pairs, CreateContextFn create, void* user)
{
    for (const int version : versions) {
        // Rounds an odd length down, 5 to 4, so no attribute goes out without its value. kept is
        // unsigned, so the break at 0 has to come before kept -= 2, which would wrap round.
        for (size_t kept = pairs.size() / 2 * 2;; kept -= 2) {
            std::vector<EGLint> list { EGL_CONTEXT_CLIENT_VERSION, version };
            list.insert(list.end(), pairs.begin(), pairs.begin() + std::ptrdiff_t(kept));
            list.push_back(EGL_NONE);
            const EGLContext made = create(user, list.data());
            if (made != EGL_NO_CONTEXT) return ContextAttempt { made, version, std::move(list) };
            if (kept == 0) break;
        }
    }
    return std::nullopt;
}

Result<Context> create_context_ex(const gl::Display& d, EGLConfig config, EGLContext share,
    bool robustness, bool join_share_group)
{
    const gl::EglLibrary& egl = *d.egl;
    if (!egl.eglBindAPI(EGL_OPENGL_ES_API))
        return Error::make(ErrorKind::Unsupported,
            fmt::format("eglBindAPI 失败：{}", gl::egl_error_name(egl.eglGetError())));
    constexpr EGLint kShareGroup = 0x33AF; // EGL_DISPLAY_TEXTURE_SHARE_GROUP_ANGLE
    // The order decides what is given up: the reset strategy goes first, then robust access, then
    // the share group. A bare ES 3 context is still tried before ES 2 with the full list.
    std::vector<EGLint> pairs;
    if (join_share_group && d.has_extension("EGL_ANGLE_display_texture_share_group"))
        pairs.insert(pairs.end(), { kShareGroup, EGL_TRUE });
    if (robustness && d.has_extension("EGL_EXT_create_context_robustness"))
        pairs.insert(pairs.end(),
            { EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, EGL_TRUE,
                EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT,
                EGL_LOSE_CONTEXT_ON_RESET_EXT });
    struct Call {
        const gl::Display& d;
        EGLConfig config;
        EGLContext share;
    } call { d, config, share ? share : EGL_NO_CONTEXT };
    const auto made = create_with_retry(
        { 3, 2 }, pairs,
        [](void* user, const EGLint* list) {
            const Call& c = *static_cast<const Call*>(user);
            return c.d.egl->eglCreateContext(c.d.display, c.config, c.share, list);
        },
        &call);
    if (!made)
        return Error::make(ErrorKind::Unsupported,
            fmt::format("eglCreateContext 失败：{}", gl::egl_error_name(egl.eglGetError())));
    // The share group pair may have been dropped on the way, so the accepted list is read, not the
    // request. Starting at 2 skips the version pair, and i + 1 < size stops before EGL_NONE: of 5
    // entries, i = 2 is read and i = 4 is not.
    bool joined = false;
    for (size_t i = 2; i + 1 < made->attributes.size(); i += 2)
        joined = joined || made->attributes[i] == kShareGroup;
    return Context { made->context, joined, made->version, made->attributes };
}

Result<EGLSurface> create_pbuffer(
    const gl::Display& d, EGLConfig config, uint32_t width, uint32_t height)
{
    // A side of 0 becomes 1, so 0 x 150 asks for a 1 x 150 surface.
    const EGLint attributes[] = { EGL_WIDTH, clamp_int<EGLint>(std::max<uint32_t>(width, 1)),
        EGL_HEIGHT, clamp_int<EGLint>(std::max<uint32_t>(height, 1)), EGL_NONE };
    EGLSurface surface = d.egl->eglCreatePbufferSurface(d.display, config, attributes);
    if (surface == EGL_NO_SURFACE)
        return Error::make(ErrorKind::Unsupported,
            fmt::format(
                "eglCreatePbufferSurface 失败：{}", gl::egl_error_name(d.egl->eglGetError())));
    return surface;
}

} // namespace zrv::game::webgl::egl
