#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/utf8.h"
#include "engine/json/json.h"

namespace zrv::fuzz {

// One fuzz input for JSON reading and writing: parsing never crashes; a parsed document
// written out parses back to an equal value, and writing that again gives the same text (the
// written form is a fixed point); any bytes held as a string are written as valid UTF-8 JSON
// that reads back. Shared by the libFuzzer target and the corpus replay test.
inline bool json_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parsed = json::parse(text); parsed.is_ok()) {
        for (const auto floats : { json::Floats::AsStored, json::Floats::WholeAsIntegers }) {
            const std::string written = json::write(parsed.value(), floats);
            auto again = json::parse(written);
            if (again.is_error()) return false;
            if (floats == json::Floats::AsStored && again.value() != parsed.value()) return false;
            if (json::write(again.value(), floats) != written) return false;
        }
    }
    // The bytes as a string value: the writer replaces invalid UTF-8, never passes it on.
    const JsonValue as_string = std::string(text);
    const std::string written = json::write(as_string);
    if (!utf8::is_valid(written)) return false;
    auto back = json::parse(written);
    if (back.is_error() || !back.value().is_string()) return false;
    if (utf8::is_valid(text) && back.value().get_ref<const std::string&>() != text) return false;
    return true;
}

} // namespace zrv::fuzz
