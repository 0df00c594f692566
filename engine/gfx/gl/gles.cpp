#include "engine/gfx/gl/gles.h"

#include <fmt/format.h>
#include <mutex>
#include <optional>

#include "engine/gfx/gl/egl_library.h"

namespace zrv::gl {

Result<const Gles*> gles()
{
    static Gles table;
    static std::once_flag once;
    static std::optional<Error> error;
    std::call_once(once, [] {
        auto egl = egl_library();
        if (egl.is_error()) {
            error = egl.release_error();
            return;
        }
        const EglLibrary& lib = *egl.value();
        const char* missing = nullptr;
#define ZRV_GLES_LOOKUP(name)                                                                      \
    table.name = reinterpret_cast<decltype(table.name)>(lib.eglGetProcAddress(#name));             \
    if (!table.name && !missing) missing = #name;
        ZRV_GLES_FUNCTIONS(ZRV_GLES_LOOKUP)
#undef ZRV_GLES_LOOKUP
        if (missing)
            error
                = Error::make(ErrorKind::Unsupported, fmt::format("OpenGL ES 缺函数 {}", missing));
    });
    if (error) return *error;
    return &table;
}

} // namespace zrv::gl
