#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/gfx/gl/egl_library.h"

// The EGL backends the game's GPU paths (GPU 2D canvases, WebGL) run on, and the context,
// config and surface helpers they share. "system" is the system EGL's default display (a
// hardware GPU where there is one), on the X server when there is one, else surfaceless;
// "swiftshader" its software device (llvmpipe; pbuffers only, so no window present); "angle"
// the EGL library in the folder ZORV_ANGLE_DIR names, when it names one.
namespace zrv::game::webgl::egl {

enum class Backend : uint8_t { Angle = 0, SwiftShader = 1, System = 2 };

[[nodiscard]] std::string_view name(Backend backend);

// The backends to try for a preference: "off" or "none" none; "angle", "swiftshader" or
// "system" that one; anything else all three, software first when asked.
[[nodiscard]] std::vector<Backend> order(std::string_view preference, bool prefer_software);

// The initialised display of a backend, opened once per process; the reason when it cannot be.
// "angle" takes its folder from ZORV_ANGLE_DIR.
[[nodiscard]] Result<const gl::Display*> display(Backend backend);

// The "angle" display from the library "libEGL.so.1" in `folder` (null or empty: none), an
// absolute folder; "angle：没有候选库" when there is no such file, the reasons otherwise.
[[nodiscard]] Result<const gl::Display*> open_angle(const char* folder);

struct ConfigRequest {
    bool alpha { true };
    bool depth { false };
    bool stencil { false };
    EGLint samples { 0 };
    bool es3 { false };
};
// The attributes of one EGL config that the choice reads (0 where EGL could not say).
struct ConfigAttribs {
    EGLint renderable { 0 };
    EGLint surface { 0 };
    EGLint red { 0 }, green { 0 }, blue { 0 }, alpha { 0 };
    EGLint depth { 0 }, stencil { 0 }, samples { 0 };
};
// The index of the config to use among `configs`, listed in the display's order, or none.
// Only configs renderable with the OpenGL ES asked for that pbuffers can use, with 8-bit red,
// green and blue and alpha 0 or 8, take part; each is scored (alpha as asked 4000; depth as
// asked 1000, 1050 for 24 bits or more; stencil as asked 1000; samples: 200 less 10 per
// sample off the count asked, or 200 for none when none are asked; 20 for window surfaces
// too) and the first of the highest score wins.
[[nodiscard]] std::optional<size_t> pick_config(
    const std::vector<ConfigAttribs>& configs, const ConfigRequest& request);
// The display's config for the request, as pick_config chooses among its configs.
[[nodiscard]] std::optional<EGLConfig> choose_config(
    const gl::Display& display, const ConfigRequest& request);

struct Context {
    EGLContext context { EGL_NO_CONTEXT };
    // Made in the display's global texture share group (only when the display offers one).
    bool joined { false };
    // 3 for OpenGL ES 3, 2 when only 2 could be made.
    int version { 0 };
    // The attribute list that made it (EGL_NONE-terminated).
    std::vector<EGLint> attributes;
};
// Tries `create` with the client version and `pairs` (attribute, value, ...), dropping the last
// pair after each refusal until none is left, for each version in `versions` in turn; answers
// the first context made, or the last EGL error.
using CreateContextFn = EGLContext (*)(void* user, const EGLint* attributes);
struct ContextAttempt {
    EGLContext context { EGL_NO_CONTEXT };
    int version { 0 };
    std::vector<EGLint> attributes;
};
[[nodiscard]] std::optional<ContextAttempt> create_with_retry(const std::vector<int>& versions,
    const std::vector<EGLint>& pairs, CreateContextFn create, void* user);
// An OpenGL ES 3 context (2 when 3 cannot be made), sharing with `share` when given, with
// robust buffer access (and loss on reset) when asked and offered; attributes the driver
// refuses are dropped last first.
[[nodiscard]] Result<Context> create_context_ex(const gl::Display& display, EGLConfig config,
    EGLContext share, bool robustness, bool join_share_group);

[[nodiscard]] Result<EGLSurface> create_pbuffer(
    const gl::Display& display, EGLConfig config, uint32_t width, uint32_t height);

// The GL user whose context is current on this thread: 0 none, 1 WebGL, 2 the GPU 2D
// renderer, 3 the compositor. A user makes its own context current again when it reads
// another's tag here.
[[nodiscard]] inline uint8_t& OWNER()
{
    return gl::thread_owner();
}

} // namespace zrv::game::webgl::egl
