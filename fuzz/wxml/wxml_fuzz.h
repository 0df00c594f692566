#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/parser/wxml/diagnostics.h"
#include "engine/parser/wxml/serialize.h"
#include "engine/parser/wxml/wxml_file.h"
#include "engine/parser/wxml/wxml_parser.h"

namespace zrv::fuzz {

// Serialises what parses and checks the text parses again to the same text.
inline bool wxml_text_round_trips(std::string_view source)
{
    auto first = wxml::parse(source);
    if (first.is_error()) return true;
    const std::string written = wxml::serialize::to_source(*first);
    auto second = wxml::parse(written);
    if (second.is_error()) return false;
    return wxml::serialize::to_source(*second) == written;
}

// One fuzz input for the WXML parser and file expansion: nothing may crash; whatever
// parses must serialise to text that parses again to the same text; and a source that
// parses must still parse after expansion inside the fixture package (as a page at
// its root, so imports and includes of the fixture files are followed). Shared by the
// libFuzzer target and the corpus replay test.
inline bool wxml_round_trip_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    if (!wxml_text_round_trips(source)) return false;
    if (wxml::parse(source).is_error()) return true;
    static const std::filesystem::path root = std::filesystem::path(ZRV_FIXTURES_DIR) / "wxml/pkg";
    wxml::ScopedWarningCapture quiet;
    const std::string expanded
        = wxml::wxml_file::expand_source(root, root / "pages/index/fuzz.wxml", source);
    return wxml::parse(expanded).is_ok() && wxml_text_round_trips(expanded);
}

} // namespace zrv::fuzz
