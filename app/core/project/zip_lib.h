#pragma once

#include <zip.h>

#include <QString>

namespace zrv::project {

// The libzip functions the import and the ZIP export call, looked up in the library when a
// ZIP is first read or written: the IDE's start then maps neither libzip nor the compression
// and crypto libraries it brings. Loaded once per process; any thread may call.
struct ZipLib {
    decltype(&::zip_close) zip_close;
    decltype(&::zip_discard) zip_discard;
    decltype(&::zip_error_fini) zip_error_fini;
    decltype(&::zip_error_init) zip_error_init;
    decltype(&::zip_error_init_with_code) zip_error_init_with_code;
    decltype(&::zip_error_strerror) zip_error_strerror;
    decltype(&::zip_fclose) zip_fclose;
    decltype(&::zip_file_add) zip_file_add;
    decltype(&::zip_file_get_external_attributes) zip_file_get_external_attributes;
    decltype(&::zip_file_set_external_attributes) zip_file_set_external_attributes;
    decltype(&::zip_file_set_mtime) zip_file_set_mtime;
    decltype(&::zip_file_strerror) zip_file_strerror;
    decltype(&::zip_fopen_index) zip_fopen_index;
    decltype(&::zip_fread) zip_fread;
    decltype(&::zip_get_name) zip_get_name;
    decltype(&::zip_get_num_entries) zip_get_num_entries;
    decltype(&::zip_open) zip_open;
    decltype(&::zip_open_from_source) zip_open_from_source;
    decltype(&::zip_set_file_compression) zip_set_file_compression;
    decltype(&::zip_source_buffer) zip_source_buffer;
    decltype(&::zip_source_buffer_create) zip_source_buffer_create;
    decltype(&::zip_source_close) zip_source_close;
    decltype(&::zip_source_free) zip_source_free;
    decltype(&::zip_source_keep) zip_source_keep;
    decltype(&::zip_source_open) zip_source_open;
    decltype(&::zip_source_read) zip_source_read;
    decltype(&::zip_source_stat) zip_source_stat;
    decltype(&::zip_stat_index) zip_stat_index;
    decltype(&::zip_stat_init) zip_stat_init;
    decltype(&::zip_strerror) zip_strerror;
};

// The loaded library, or nullptr when it cannot be loaded; `error` then says why.
[[nodiscard]] const ZipLib* zip_lib(QString* error = nullptr);

} // namespace zrv::project
