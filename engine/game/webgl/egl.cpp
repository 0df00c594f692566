#include "engine/game/webgl/egl.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <utility>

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
    if (prefer_software) return { Backend::SwiftShader, Backend::Angle, Backend::System };
    return { Backend::Angle, Backend::SwiftShader, Backend::System };
}

Result<const gl::Display*> display(Backend backend)
{
    if (backend == Backend::Angle)
        return Error::make(ErrorKind::Unsupported, "angle：Linux 上没有 ANGLE 的 EGL");
    // With an X server the display is opened on it, so that a context made now can later
    // draw into a window of the host; without one (or when that fails) headless.
    if (const char* x = std::getenv("DISPLAY"); x && *x) {
        auto shown = gl::open_display(gl::Platform::X11);
        if (shown.is_ok()) return shown;
        // Said once: the display is opened once per process.
        static bool told = false;
        if (!std::exchange(told, true))
            std::fprintf(stderr,
                "ℹ️ EGL 的 X11 显示打不开（%s），GPU 画布只能读回上屏\n",
                shown.error().message.c_str());
    }
    auto opened = gl::open_display(gl::Platform::Surfaceless);
    if (opened.is_error())
        return Error::make(
            ErrorKind::Unsupported, fmt::format("{}：{}", name(backend), opened.error().message));
    return opened;
}

std::optional<EGLConfig> choose_config(const gl::Display& d, const ConfigRequest& request)
{
    const gl::EglLibrary& egl = *d.egl;
    const EGLint wanted[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
        EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE };
    EGLConfig configs[128];
    EGLint count = 0;
    if (!egl.eglChooseConfig(d.display, wanted, configs, 128, &count) || count <= 0)
        return std::nullopt;
    auto attr = [&](EGLConfig c, EGLint name) {
        EGLint v = 0;
        egl.eglGetConfigAttrib(d.display, c, name, &v);
        return v;
    };
    std::optional<EGLConfig> best;
    int64_t best_score = INT64_MAX;
    for (EGLint i = 0; i < count; ++i) {
        const EGLConfig c = configs[i];
        if (attr(c, EGL_RED_SIZE) != 8 || attr(c, EGL_GREEN_SIZE) != 8
            || attr(c, EGL_BLUE_SIZE) != 8)
            continue;
        const EGLint alpha = attr(c, EGL_ALPHA_SIZE), depth = attr(c, EGL_DEPTH_SIZE);
        const EGLint stencil = attr(c, EGL_STENCIL_SIZE), samples = attr(c, EGL_SAMPLES);
        int64_t score = 0;
        // On a window system, a config that can also make window surfaces keeps the window
        // present open.
        if (d.platform == gl::Platform::X11 && !(attr(c, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT))
            score += 100;
        if ((alpha > 0) != request.alpha) score += 1'000'000;
        if ((depth > 0) != request.depth) score += 100'000;
        if ((stencil > 0) != request.stencil) score += 100'000;
        score += 1'000 * std::abs(samples - request.samples);
        score += alpha + depth + stencil;
        if (score < best_score) {
            best_score = score;
            best = c;
        }
    }
    return best;
}

Result<Context> create_context_ex(const gl::Display& d, EGLConfig config, EGLContext share,
    bool robustness, bool join_share_group)
{
    const gl::EglLibrary& egl = *d.egl;
    if (!egl.eglBindAPI(EGL_OPENGL_ES_API))
        return Error::make(ErrorKind::Unsupported,
            fmt::format("eglBindAPI 失败：{}", gl::egl_error_name(egl.eglGetError())));
    const bool robust = robustness && d.has_extension("EGL_EXT_create_context_robustness");
    const bool join = join_share_group && d.has_extension("EGL_ANGLE_display_texture_share_group");
    EGLint last_error = EGL_SUCCESS;
    for (const int version : { 3, 2 }) {
        std::vector<EGLint> attributes { EGL_CONTEXT_CLIENT_VERSION, version };
        if (robust) {
            attributes.push_back(EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT);
            attributes.push_back(EGL_TRUE);
        }
        if (join) {
            attributes.push_back(0x33AF); // EGL_DISPLAY_TEXTURE_SHARE_GROUP_ANGLE
            attributes.push_back(EGL_TRUE);
        }
        attributes.push_back(EGL_NONE);
        EGLContext context = egl.eglCreateContext(
            d.display, config, share ? share : EGL_NO_CONTEXT, attributes.data());
        if (context != EGL_NO_CONTEXT) return Context { context, join, version };
        last_error = egl.eglGetError();
    }
    return Error::make(ErrorKind::Unsupported,
        fmt::format("eglCreateContext 失败：{}", gl::egl_error_name(last_error)));
}

Result<EGLSurface> create_pbuffer(
    const gl::Display& d, EGLConfig config, uint32_t width, uint32_t height)
{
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
