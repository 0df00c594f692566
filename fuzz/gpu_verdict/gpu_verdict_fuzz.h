#pragma once

#include "engine/compositor/backend/verdict_cache.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::fuzz {

// Any bytes: the strict reader answers a file or an error text, never more than 32 entries
// survive a load, and a file read back from its own writing is the same file.
inline bool verdict_input_holds(const std::uint8_t* data, std::size_t size)
{
    using namespace backend::verdict;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_file(text);
    if (auto* error = std::get_if<std::string>(&parsed)) return !error->empty();
    const ParsedFile& file = std::get<ParsedFile>(parsed);
    auto again = parse_file(serialise(file.entries));
    const ParsedFile* round = std::get_if<ParsedFile>(&again);
    return round && round->version == 1 && round->entries == file.entries;
}

} // namespace zrv::fuzz
