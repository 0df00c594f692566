#include "app/core/project/zip_lib.h"

namespace zrv::project {

namespace {

ZipLib s_zip;

const char* resolve(void* handle)
{
    ZipLib& table = s_zip;
    const char* missing = nullptr;
    TOBRIN_ZIP_FUNCTIONS(ZRV_LIBRARY_RESOLVE)
    return missing;
}

} // namespace

const ZipLib* zip_lib(QString* error)
{
    // Kept loaded for the life of the process: archives and sources may outlive any caller.
    static LazyLibrary s_library { TOBRIN_LIBZIP_SONAME, resolve };
    const Result<void> loaded = s_library.load();
    if (loaded.is_error()) {
        if (error) *error = QString::fromStdString(loaded.error().message);
        return nullptr;
    }
    return &s_zip;
}

} // namespace zrv::project
