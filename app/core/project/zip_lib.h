/*
 * Declares the table through which the project code calls libzip without linking to it directly.
 * One macro list names the functions; it is expanded here into the fields of ZipLib and again in
 * zip_lib.cpp into the resolver that fills the single shared instance. Callers fetch that instance
 * with zip_lib(), check it for nullptr, and then call through its fields as if they were the
 * library's own functions. The types and constants still come from zip.h at compile time.
 */
#pragma once

#include "engine/base/lazy_library.h"

#include <zip.h>

#include <QString>

namespace zrv::project {

// The libzip functions the import and the ZIP export call, looked up in the library when a
// ZIP is first read or written: the IDE's start then maps neither libzip nor the compression
// and crypto libraries it brings. Loaded once per process; any thread may call.
#define TOBRIN_ZIP_FUNCTIONS(X)                                                                    \
    X(zip_close)                                                                                   \
    X(zip_discard)                                                                                 \
    X(zip_error_fini)                                                                              \
    X(zip_error_init)                                                                              \
    X(zip_error_init_with_code)                                                                    \
    X(zip_error_strerror)                                                                          \
    X(zip_fclose)                                                                                  \
    X(zip_file_add)                                                                                \
    X(zip_file_get_external_attributes)                                                            \
    X(zip_file_set_external_attributes)                                                            \
    X(zip_file_set_mtime)                                                                          \
    X(zip_file_strerror)                                                                           \
    X(zip_fopen_index)                                                                             \
    X(zip_fread)                                                                                   \
    X(zip_get_name)                                                                                \
    X(zip_get_num_entries)                                                                         \
    X(zip_open)                                                                                    \
    X(zip_open_from_source)                                                                        \
    X(zip_set_file_compression)                                                                    \
    X(zip_source_buffer)                                                                           \
    X(zip_source_buffer_create)                                                                    \
    X(zip_source_close)                                                                            \
    X(zip_source_free)                                                                             \
    X(zip_source_keep)                                                                             \
    X(zip_source_open)                                                                             \
    X(zip_source_read)                                                                             \
    X(zip_source_stat)                                                                             \
    X(zip_stat_index)                                                                              \
    X(zip_stat_init)                                                                               \
    X(zip_strerror)

// There is one filled instance, a static in zip_lib.cpp, and zip_lib() returns its address only
// after the load succeeded. Callers borrow it and never free it; a ZipLib made elsewhere is not
// filled by the resolver.
struct ZipLib {
    // Each field carries the name of its libzip function, so a call reads z.zip_close(archive). To
    // use another libzip function, add it to the list above: the field and its lookup both follow
    // from that entry, and the two cannot drift apart. Calling the function by its bare name
    // instead would need libzip at link time.
    TOBRIN_ZIP_FUNCTIONS(ZRV_LIBRARY_FIELD)
};

// The loaded library, or nullptr when it cannot be loaded; `error` then says why.
[[nodiscard]] const ZipLib* zip_lib(QString* error = nullptr);

} // namespace zrv::project
