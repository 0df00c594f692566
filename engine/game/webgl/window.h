#pragma once

#include <memory>

#include "engine/base/result.h"
#include "engine/game/webgl/webgl.h"
#include "engine/gfx/gl/gles.h"

namespace zrv::game::webgl {

// A GL context of its own on the window surface that draws CPU frames, the snapshot of the
// last WebGL frame and the overlays as one textured quad.
struct PresentHelper {
    const gl::Display* display { nullptr };
    const gl::Gles* gl { nullptr };
    EGLContext context { EGL_NO_CONTEXT };
    GLuint program { 0 };
    GLuint frame { 0 };
    GLuint snapshot { 0 };
    GLuint quad { 0 };
    GLint flip { -1 };

    static Result<std::unique_ptr<PresentHelper>> make(const gl::Display& d, EGLConfig config);
    ~PresentHelper()
    {
        // The GL objects go with the context.
        if (context != EGL_NO_CONTEXT) display->egl->eglDestroyContext(display->display, context);
    }
};

// The window present state: the layer, its surface, and what the next present must do.
struct WebGl::WindowPresent {
    std::unique_ptr<PresentHelper> helper;
    void* layer { nullptr };
    EGLSurface surface { EGL_NO_SURFACE };
    const gl::Display* display { nullptr };
    bool first_frame { true };
    bool overlay_drawn { false };
    bool overlay_uploaded { false };
};

} // namespace zrv::game::webgl
