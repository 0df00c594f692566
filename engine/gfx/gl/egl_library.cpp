/*
 * Loads EGL at run time, either the system's library or one at a given path, and opens displays
 * through it. Each library fills a table of function pointers; open_display checks that the
 * platform's extension is there, gets and initializes the display, and returns a Display that
 * points back to its table. Tables and displays are made once and kept, so the pointers handed out
 * stay valid. Failures of libraries loaded by path and of displays are kept as well, and a
 * repeated request gets the same error without a new attempt.
 */
#include "engine/gfx/gl/egl_library.h"

#include <algorithm>
#include <dlfcn.h>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "engine/base/lazy_library.h"

namespace zrv::gl {

namespace {

// The system library's table, filled by resolve and handed out only after a successful load.
EglLibrary s_egl;

// Returns null when all functions were found, otherwise the name of a missing one for the error
// text.
const char* resolve_into(EglLibrary& table, void* handle)
{
    const char* missing = nullptr;
    ZRV_EGL_FUNCTIONS(ZRV_LIBRARY_RESOLVE)
    return missing;
}

const char* resolve(void* handle)
{
    s_egl.path = kEglSoname;
    return resolve_into(s_egl, handle);
}

// Finds whole entries of a space-separated list: "EGL_EXT_platform" is not found in
// "EGL_EXT_platform_x11", since neither a space nor the end follows it.
bool listed(std::string_view list, std::string_view name)
{
    size_t at = 0;
    while ((at = list.find(name, at)) != std::string_view::npos) {
        const size_t end = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' '))
            return true;
        // Only part of a longer name matched; the search goes on behind it.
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

Result<const EglLibrary*> egl_library_at(const std::string& path)
{
    // Libraries from folders the user named, kept like the system's (displays point into them).
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<EglLibrary>> libraries;
    static std::map<std::string, std::string> failures;
    // Held through the load, so two threads asking for the same path load it once.
    std::lock_guard guard(lock);
    if (auto it = libraries.find(path); it != libraries.end()) return it->second.get();
    if (auto it = failures.find(path); it != failures.end())
        return Error::make(ErrorKind::Unsupported, it->second);
    auto fail = [&](std::string why) -> Result<const EglLibrary*> {
        // Copied into the map first, because the next line moves the text away.
        failures[path] = why;
        return Error::make(ErrorKind::Unsupported, std::move(why));
    };
    // A name without a slash would make the loader search its path: only full paths load.
    if (path.empty() || path.front() != '/') return fail(fmt::format("{}: 不是绝对路径", path));
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps this
    // library's symbols from serving libraries loaded afterwards, which matters with a second EGL
    // in the process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, so there is a text to fall back on.
        const char* why = ::dlerror();
        return fail(fmt::format("{}: {}", path, why ? why : "加载失败"));
    }
    auto table = std::make_unique<EglLibrary>();
    table->path = path;
    // A library that lacks a function is closed again. A complete one is never closed, as its
    // table points into it.
    if (const char* missing = resolve_into(*table, handle)) {
        ::dlclose(handle);
        return fail(fmt::format("{}: 缺函数 {}", path, missing));
    }
    // Taken before the move; the unique_ptr in the map keeps the table at this address.
    const EglLibrary* out = table.get();
    libraries.emplace(path, std::move(table));
    return out;
}

bool extension_listed(std::string_view list, std::string_view name)
{
    return listed(list, name);
}

// Gives the index of the first device whose extension list names the software extension. The lists
// come through a callback, so the choice itself needs no EGL; a null list is passed over.
std::optional<size_t> software_device(size_t count, DeviceExtensionsFn extensions, void* user)
{
    for (size_t i = 0; i < count; ++i) {
        const char* list = extensions(user, i);
        if (list && listed(list, "EGL_MESA_device_software")) return i;
    }
    return std::nullopt;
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
        // Unknown codes appear as at least four hex digits: 5 gives "0x0005".
        return fmt::format("0x{:04x}", code);
    }
}

bool Display::has_extension(std::string_view name) const
{
    return listed(extensions, name);
}

namespace {

// The software device of `egl` for a device-platform display, or why there is none.
Result<EGLDeviceEXT> find_software_device(const EglLibrary& egl, std::string_view client_ext)
{
    // Both are needed: one lists the devices, the other makes a display from a device.
    if (!listed(client_ext, "EGL_EXT_device_enumeration")
        || !listed(client_ext, "EGL_EXT_platform_device"))
        return Error::make(ErrorKind::Unsupported,
            "EGL 没有设备平台（EGL_EXT_device_enumeration、EGL_EXT_platform_device）");
    // These are extension functions, fetched through eglGetProcAddress and possibly null, unlike
    // the entries of the table.
    const auto query_devices
        = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(egl.eglGetProcAddress("eglQueryDevicesEXT"));
    const auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        egl.eglGetProcAddress("eglQueryDeviceStringEXT"));
    std::vector<EGLDeviceEXT> devices(64);
    EGLint count = 0;
    // A missing function or a failed query counts as zero devices and so ends in the "no software
    // device" error below.
    if (!query_devices || !query_string
        || !query_devices(EGLint(devices.size()), devices.data(), &count))
        count = 0;
    // The reported count is clamped to 0 to 64, the room that was offered, before it sizes the
    // vector.
    devices.resize(size_t(std::clamp<EGLint>(count, 0, EGLint(devices.size()))));
    // The callback captures nothing, so what it needs travels through the user pointer; q only has
    // to live for this one call.
    struct Query {
        PFNEGLQUERYDEVICESTRINGEXTPROC query;
        const std::vector<EGLDeviceEXT>& devices;
    } q { query_string, devices };
    const auto found = software_device(
        devices.size(),
        [](void* user, size_t i) -> const char* {
            const Query& q = *static_cast<const Query*>(user);
            return q.query(q.devices[i], EGL_EXTENSIONS);
        },
        &q);
    if (!found)
        return Error::make(ErrorKind::Unsupported, "EGL 没有软件设备（EGL_MESA_device_software）");
    return devices[*found];
}

} // namespace

Result<const Display*> open_display(Platform platform, void* native, const EglLibrary* library)
{
    // One display per library, platform and native connection, made once and kept.
    using Key = std::tuple<const EglLibrary*, Platform, void*>;
    static std::mutex lock;
    static std::map<Key, std::unique_ptr<Display>> displays;
    static std::map<Key, std::string> failures;
    // Null selects the system's library. A failure to load it returns at once and is not entered
    // in the failures kept here.
    if (!library) {
        auto loaded = egl_library();
        if (loaded.is_error()) return loaded.release_error();
        library = loaded.value();
    }
    // The native pointer counts for X11 only; for the other platforms it is ignored, so differing
    // values share one display.
    const Key key { library, platform, platform == Platform::X11 ? native : nullptr };
    // Held until the display is initialized, so two threads cannot open the same one twice.
    std::lock_guard guard(lock);
    if (auto it = displays.find(key); it != displays.end()) return it->second.get();
    if (auto it = failures.find(key); it != failures.end())
        return Error::make(ErrorKind::Unsupported, it->second);
    auto fail = [&](std::string why) -> Result<const Display*> {
        failures[key] = why;
        return Error::make(ErrorKind::Unsupported, std::move(why));
    };

    const EglLibrary& egl = *library;
    // Asked without a display, this gives the client extensions, which tell the available
    // platforms. A null answer counts as an empty list, and then every platform is refused.
    const char* client = egl.eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string_view client_ext = client ? client : "";
    EGLDisplay display = EGL_NO_DISPLAY;
    switch (platform) {
    case Platform::Surfaceless:
        if (!listed(client_ext, "EGL_MESA_platform_surfaceless"))
            return fail("EGL 没有 surfaceless 平台（EGL_MESA_platform_surfaceless）");
        display = egl.eglGetPlatformDisplay(
            EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        break;
    case Platform::X11:
        if (!listed(client_ext, "EGL_KHR_platform_x11")
            && !listed(client_ext, "EGL_EXT_platform_x11"))
            return fail("EGL 没有 X11 平台");
        // Without a connection of the caller's, EGL opens the default display ($DISPLAY).
        display = egl.eglGetPlatformDisplay(
            EGL_PLATFORM_X11_KHR, native ? native : EGL_DEFAULT_DISPLAY, nullptr);
        break;
    case Platform::SoftwareDevice: {
        auto device = find_software_device(egl, client_ext);
        // Passed through fail so that this error is remembered under the key as well.
        if (device.is_error()) return fail(device.error().message);
        display = egl.eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device.value(), nullptr);
        break;
    }
    case Platform::Angle: {
        if (!listed(client_ext, "EGL_ANGLE_platform_angle"))
            return fail("EGL 没有 ANGLE 平台（EGL_ANGLE_platform_angle）");
        constexpr EGLAttrib kPlatformAngle = 0x3202, kType = 0x3203, kTypeDefault = 0x3206;
        // Name and value pairs, closed by EGL_NONE.
        const EGLAttrib attributes[] = { kType, kTypeDefault, EGL_NONE };
        display
            = egl.eglGetPlatformDisplay(EGLenum(kPlatformAngle), EGL_DEFAULT_DISPLAY, attributes);
        break;
    }
    }
    if (display == EGL_NO_DISPLAY)
        return fail(
            fmt::format("eglGetPlatformDisplay 失败：{}", egl_error_name(egl.eglGetError())));
    auto made = std::make_unique<Display>();
    made->egl = &egl;
    made->display = display;
    made->platform = platform;
    // On failure the Display is dropped and only the error text is kept.
    if (!egl.eglInitialize(display, &made->major, &made->minor))
        return fail(fmt::format("eglInitialize 失败：{}", egl_error_name(egl.eglGetError())));
    // A display's strings can be queried only once it is initialized. They are copied, and a null
    // answer leaves the field as it was.
    if (const char* v = egl.eglQueryString(display, EGL_VENDOR)) made->vendor = v;
    if (const char* e = egl.eglQueryString(display, EGL_EXTENSIONS)) made->extensions = e;
    const Display* out = made.get();
    displays.emplace(key, std::move(made));
    return out;
}

// One byte for each thread, 0 at first, returned by reference so that the caller can change it; no
// locking is needed.
uint8_t& thread_owner()
{
    thread_local uint8_t owner = 0;
    return owner;
}

} // namespace zrv::gl
