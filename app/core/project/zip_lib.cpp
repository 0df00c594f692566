#include "app/core/project/zip_lib.h"

#include "engine/base/log.h"

#include <dlfcn.h>

namespace zrv::project {

namespace {

struct Loaded {
    ZipLib lib {};
    bool ok = false;
    QString error;
};

template <typename Fn> bool bind(void* handle, Fn& fn, const char* name, QString& error)
{
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    if (!fn && error.isEmpty()) error = QString::fromLatin1(name) + QStringLiteral(": not found");
    return fn != nullptr;
}

Loaded load()
{
    Loaded out;
    // Kept loaded for the life of the process: archives and sources may outlive any caller.
    void* handle = ::dlopen(TOBRIN_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        out.error = why ? QString::fromLocal8Bit(why) : QStringLiteral(TOBRIN_LIBZIP_SONAME);
        ZRV_LOG("project", "加载 libzip 失败：{}", out.error.toStdString());
        return out;
    }
    ZipLib& l = out.lib;
    QString& e = out.error;
#define ZRV_BIND(name) bind(handle, l.name, #name, e)
    const bool all = ZRV_BIND(zip_close) & ZRV_BIND(zip_discard) & ZRV_BIND(zip_error_fini)
        & ZRV_BIND(zip_error_init) & ZRV_BIND(zip_error_init_with_code)
        & ZRV_BIND(zip_error_strerror) & ZRV_BIND(zip_fclose) & ZRV_BIND(zip_file_add)
        & ZRV_BIND(zip_file_get_external_attributes) & ZRV_BIND(zip_file_set_external_attributes)
        & ZRV_BIND(zip_file_set_mtime) & ZRV_BIND(zip_file_strerror) & ZRV_BIND(zip_fopen_index)
        & ZRV_BIND(zip_fread) & ZRV_BIND(zip_get_name) & ZRV_BIND(zip_get_num_entries)
        & ZRV_BIND(zip_open) & ZRV_BIND(zip_open_from_source) & ZRV_BIND(zip_set_file_compression)
        & ZRV_BIND(zip_source_buffer) & ZRV_BIND(zip_source_buffer_create)
        & ZRV_BIND(zip_source_close) & ZRV_BIND(zip_source_free) & ZRV_BIND(zip_source_keep)
        & ZRV_BIND(zip_source_open) & ZRV_BIND(zip_source_read) & ZRV_BIND(zip_source_stat)
        & ZRV_BIND(zip_stat_index) & ZRV_BIND(zip_stat_init) & ZRV_BIND(zip_strerror);
#undef ZRV_BIND
    if (!all) {
        ZRV_LOG("project", "libzip 缺少函数：{}", e.toStdString());
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace

const ZipLib* zip_lib(QString* error)
{
    static const Loaded s_loaded = load();
    if (!s_loaded.ok && error) *error = s_loaded.error;
    return s_loaded.ok ? &s_loaded.lib : nullptr;
}

} // namespace zrv::project
