#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/js/storage_file.h"

namespace zrv::fuzz {

// One fuzz input for the storage file's loader: whatever the bytes, it answers a table or
// nothing, and a table it answers survives being written and read back unchanged. Shared by
// the libFuzzer target and the corpus replay test.
inline bool storage_loader_input_holds(const std::uint8_t* data, std::size_t size)
{
    auto table
        = js::storage_file::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!table) return true;
    auto again = js::storage_file::parse(js::storage_file::serialize(*table));
    return again && *again == *table;
}

} // namespace zrv::fuzz
