#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/result.h"

// libEGL, opened at run time the first time a GPU path needs it, so the engine starts (and
// draws on the CPU) on machines without it. The EGL functions come from the library; every GL
// entry point comes through eglGetProcAddress (gles.h). Process-wide; any thread.
#define ZRV_EGL_FUNCTIONS(X)                                                                       \
    X(eglGetError)                                                                                 \
    X(eglGetDisplay)                                                                               \
    X(eglGetPlatformDisplay)                                                                       \
    X(eglInitialize)                                                                               \
    X(eglTerminate)                                                                                \
    X(eglQueryString)                                                                              \
    X(eglChooseConfig)                                                                             \
    X(eglGetConfigAttrib)                                                                          \
    X(eglBindAPI)                                                                                  \
    X(eglCreateContext)                                                                            \
    X(eglDestroyContext)                                                                           \
    X(eglCreatePbufferSurface)                                                                     \
    X(eglCreateWindowSurface)                                                                      \
    X(eglDestroySurface)                                                                           \
    X(eglMakeCurrent)                                                                              \
    X(eglGetCurrentContext)                                                                        \
    X(eglGetCurrentSurface)                                                                        \
    X(eglSwapBuffers)                                                                              \
    X(eglQuerySurface)                                                                             \
    X(eglSurfaceAttrib)                                                                            \
    X(eglSwapInterval)                                                                             \
    X(eglReleaseThread)                                                                            \
    X(eglGetProcAddress)

namespace zrv::gl {

struct EglLibrary {
#define ZRV_EGL_FIELD(name) decltype(&::name) name = nullptr;
    ZRV_EGL_FUNCTIONS(ZRV_EGL_FIELD)
#undef ZRV_EGL_FIELD
    // The file it came from: the soname for the system's library, else the full path.
    std::string path;
};

inline constexpr const char* kEglSoname = "libEGL.so.1";

// The library, loaded once for the process; an error that says so when it is missing.
[[nodiscard]] Result<const EglLibrary*> egl_library();

// The EGL library in the file at `path`, an absolute path: that file only, never a search of the
// library path. Loaded once per path and kept for the process; a file that cannot be loaded or
// lacks an EGL function is unloaded again and gives "<path>: <reason>" (each later call too).
[[nodiscard]] Result<const EglLibrary*> egl_library_at(const std::string& path);

// Whether the space-separated extension list names `name` exactly.
[[nodiscard]] bool extension_listed(std::string_view list, std::string_view name);

// The text of an EGL error code ("EGL_BAD_ALLOC", or the number in hex).
[[nodiscard]] std::string egl_error_name(EGLint code);

// Which platform a display is opened on.
enum class Platform : uint8_t {
    // No window system: rendering into pbuffers and textures only (Mesa's surfaceless platform).
    Surfaceless,
    // An X11 display connection the caller owns (Display*), for window surfaces.
    X11,
    // The software rasteriser as an EGL device (EGL_MESA_device_software): pbuffers only.
    SoftwareDevice,
    // ANGLE's own platform (EGL_ANGLE_platform_angle), its renderer chosen by ANGLE: pbuffers only.
    Angle,
};

// An initialised EGL display of one platform. Made once per platform (or per X11 connection)
// and kept for the process; any thread.
struct Display {
    const EglLibrary* egl { nullptr };
    EGLDisplay display { EGL_NO_DISPLAY };
    Platform platform { Platform::Surfaceless };
    EGLint major { 0 };
    EGLint minor { 0 };
    std::string vendor;
    std::string extensions;

    [[nodiscard]] bool has_extension(std::string_view name) const;
};

// The display of `platform` on `library` (null: the system's library); `native` is the X11
// Display* for Platform::X11 (null: the default display, opened by EGL; ignored otherwise).
// Fails with the reason when the library, the platform extension, the device or the
// initialisation is missing.
[[nodiscard]] Result<const Display*> open_display(
    Platform platform, void* native = nullptr, const EglLibrary* library = nullptr);

// The software device among an EGL library's devices: the index of the first whose extension
// list names EGL_MESA_device_software, or none. `extensions` answers a device's list (null when
// it has none).
using DeviceExtensionsFn = const char* (*)(void* user, size_t index);
[[nodiscard]] std::optional<size_t> software_device(
    size_t count, DeviceExtensionsFn extensions, void* user);

// The tag of the GL user whose context is current on this thread (0 none). Every user of a
// context on a shared thread makes its own context current again when the tag names another.
[[nodiscard]] uint8_t& thread_owner();

} // namespace zrv::gl
