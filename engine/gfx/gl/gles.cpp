/*
 * Fills one table of OpenGL ES entry points per EGL library and caches the table, or its failure,
 * under the library's address. The overload without arguments resolves the system's library first
 * and passes a load error straight back.
 */
#include "engine/gfx/gl/gles.h"

#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/gfx/gl/egl_library.h"

namespace zrv::gl {

Result<const Gles*> gles(const EglLibrary& lib)
{
    struct Entry {
        Gles table;
        std::optional<Error> error;
    };
    // Each library hands out its own entry points; an entry lives as long as its library.
    static std::mutex lock;
    static std::map<const EglLibrary*, std::unique_ptr<Entry>> tables;
    std::lock_guard guard(lock);
    auto& entry = tables[&lib];
    if (!entry) {
        entry = std::make_unique<Entry>();
        Gles& table = entry->table;
        // The lookup runs through the whole list but keeps just the first absent name, which the
        // error quotes.
        const char* missing = nullptr;
#define ZRV_GLES_LOOKUP(name)                                                                      \
    table.name = reinterpret_cast<decltype(table.name)>(lib.eglGetProcAddress(#name));             \
    if (!table.name && !missing) missing = #name;
        ZRV_GLES_FUNCTIONS(ZRV_GLES_LOOKUP)
#undef ZRV_GLES_LOOKUP
        if (missing)
            entry->error
                = Error::make(ErrorKind::Unsupported, fmt::format("OpenGL ES 缺函数 {}", missing));
    }
    // A failed table is remembered too, so later calls repeat the error without new lookups.
    if (entry->error) return *entry->error;
    return &entry->table;
}

Result<const Gles*> gles()
{
    auto egl = egl_library();
    if (egl.is_error()) return egl.release_error();
    return gles(*egl.value());
}

} // namespace zrv::gl
