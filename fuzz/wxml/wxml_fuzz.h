#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace zrv::fuzz {

// One fuzz input for the WXML parser: it must not crash, and whatever parses must
// serialise to text that parses again and serialises to the same text. Shared by the
// libFuzzer target and the corpus replay test.
inline bool wxml_round_trip_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    auto first = wxml::parse(source);
    if (first.is_error())
        return true;
    const std::string written = wxml::serialize::to_source(*first);
    auto second = wxml::parse(written);
    if (second.is_error())
        return false;
    return wxml::serialize::to_source(*second) == written;
}

} // namespace zrv::fuzz
