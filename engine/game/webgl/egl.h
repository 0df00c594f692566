#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/gfx/gl/egl_library.h"

// The EGL backends the game's GPU paths (GPU 2D canvases, WebGL) run on, and the context,
// config and surface helpers they share. On Linux every backend is Mesa: "system" and
// "swiftshader" open Mesa's display (llvmpipe where there is no GPU), on the X server when
// there is one, else surfaceless; "angle" is not available.
namespace zrv::game::webgl::egl {

enum class Backend : uint8_t { Angle = 0, SwiftShader = 1, System = 2 };

[[nodiscard]] std::string_view name(Backend backend);

// The backends to try for a preference: "off" or "none" none; "angle", "swiftshader" or
// "system" that one; anything else all three, software first when asked.
[[nodiscard]] std::vector<Backend> order(std::string_view preference, bool prefer_software);

// The initialised display of a backend, opened once per process; the reason when it cannot be.
// With DISPLAY set it is on the X11 platform (window surfaces possible), else surfaceless.
[[nodiscard]] Result<const gl::Display*> display(Backend backend);

struct ConfigRequest {
    bool alpha { true };
    bool depth { false };
    bool stencil { false };
    EGLint samples { 0 };
};
// Among the configs renderable with OpenGL ES that pbuffers can use, with 8-bit red, green and
// blue, the one closest to the request: alpha as asked first, then depth and stencil present
// as asked, then the sample count, then the fewest extra bits.
[[nodiscard]] std::optional<EGLConfig> choose_config(
    const gl::Display& display, const ConfigRequest& request);

struct Context {
    EGLContext context { EGL_NO_CONTEXT };
    // Made in the display's global texture share group (only when the display offers one).
    bool joined { false };
    // 3 for OpenGL ES 3, 2 when only 2 could be made.
    int version { 0 };
};
// An OpenGL ES 3 context (2 when 3 cannot be made), sharing with `share` when given, with
// robust buffer access when asked and offered.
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
