#pragma once

#include "engine/compositor/backend/fault.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::fuzz {

// Any ZORV_GPU_FAULT text gives a spec or an error text, and a spec's own text reads back as it.
inline bool fault_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = backend::fault::parse(text);
    if (!parsed.spec) return !parsed.error.empty();
    return parsed.error.empty() && backend::fault::parse(parsed.spec->text()).spec == parsed.spec;
}

} // namespace zrv::fuzz
