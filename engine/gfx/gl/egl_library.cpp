#include "engine/gfx/gl/egl_library.h"

#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>

#include "engine/base/lazy_library.h"

namespace zrv::gl {

namespace {

EglLibrary s_egl;

const char* resolve(void* handle)
{
    EglLibrary& table = s_egl;
    const char* missing = nullptr;
    ZRV_EGL_FUNCTIONS(ZRV_LIBRARY_RESOLVE)
    return missing;
}

bool listed(std::string_view list, std::string_view name)
{
    size_t at = 0;
    while ((at = list.find(name, at)) != std::string_view::npos) {
        const size_t end = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' '))
            return true;
        at = end;
    }
    return false;
}

} // namespace

Result<const EglLibrary*> egl_library()
{
    static LazyLibrary library { kEglSoname, resolve };
    ZRV_TRY(library.load());
    return &s_egl;
}

std::string egl_error_name(EGLint code)
{
    switch (code) {
    case EGL_SUCCESS:
        return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CURRENT_SURFACE:
        return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_SURFACE:
        return "EGL_BAD_SURFACE";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    case EGL_BAD_NATIVE_PIXMAP:
        return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
        return "EGL_BAD_NATIVE_WINDOW";
    case EGL_CONTEXT_LOST:
        return "EGL_CONTEXT_LOST";
    default:
        return fmt::format("0x{:04x}", code);
    }
}

bool Display::has_extension(std::string_view name) const
{
    return listed(extensions, name);
}

Result<const Display*> open_display(Platform platform, void* native)
{
    // One display per platform and native connection, made once and kept.
    static std::mutex lock;
    static std::map<std::pair<Platform, void*>, std::unique_ptr<Display>> displays;
    static std::map<std::pair<Platform, void*>, std::string> failures;
    const std::pair key { platform, platform == Platform::X11 ? native : nullptr };
    std::lock_guard guard(lock);
    if (auto it = displays.find(key); it != displays.end()) return it->second.get();
    if (auto it = failures.find(key); it != failures.end())
        return Error::make(ErrorKind::Unsupported, it->second);
    auto fail = [&](std::string why) -> Result<const Display*> {
        failures[key] = why;
        return Error::make(ErrorKind::Unsupported, std::move(why));
    };

    auto loaded = egl_library();
    if (loaded.is_error()) return fail(loaded.error().message);
    const EglLibrary& egl = *loaded.value();
    const char* client = egl.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string_view client_ext = client ? client : "";
    EGLDisplay display = EGL_NO_DISPLAY;
    if (platform == Platform::Surfaceless) {
        if (!listed(client_ext, "EGL_MESA_platform_surfaceless"))
            return fail("EGL 没有 surfaceless 平台（EGL_MESA_platform_surfaceless）");
        display = egl.eglGetPlatformDisplay(
            EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
        if (!listed(client_ext, "EGL_KHR_platform_x11")
            && !listed(client_ext, "EGL_EXT_platform_x11"))
            return fail("EGL 没有 X11 平台");
        // Without a connection of the caller's, EGL opens the default display ($DISPLAY).
        display = egl.eglGetPlatformDisplay(
            EGL_PLATFORM_X11_KHR, native ? native : EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY)
        return fail(
            fmt::format("eglGetPlatformDisplay 失败：{}", egl_error_name(egl.eglGetError())));
    auto made = std::make_unique<Display>();
    made->egl = &egl;
    made->display = display;
    made->platform = platform;
    if (!egl.eglInitialize(display, &made->major, &made->minor))
        return fail(fmt::format("eglInitialize 失败：{}", egl_error_name(egl.eglGetError())));
    if (const char* v = egl.eglQueryString(display, EGL_VENDOR)) made->vendor = v;
    if (const char* e = egl.eglQueryString(display, EGL_EXTENSIONS)) made->extensions = e;
    const Display* out = made.get();
    displays.emplace(key, std::move(made));
    return out;
}

uint8_t& thread_owner()
{
    thread_local uint8_t owner = 0;
    return owner;
}

} // namespace zrv::gl
