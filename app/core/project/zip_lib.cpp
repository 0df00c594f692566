#include "app/core/project/zip_lib.h"

namespace zrv::project {

namespace {

ZipLib s_zip;

ZRV_LIBRARY_RESOLVER(resolve, s_zip, TOBRIN_ZIP_FUNCTIONS)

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
