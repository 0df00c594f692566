#pragma once

#include "engine/base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

// ZORV_GPU_FAULT: makes the GPU path fail at a chosen point so every fallback can be exercised
// on a healthy machine.
namespace zrv::backend::fault {

enum class FaultKind : uint8_t { Init, Selftest, Tint, Lost, SurfaceLost, Timeout };

struct FaultSpec {
    FaultKind kind { FaultKind::Init };
    uint32_t frame { 0 };

    [[nodiscard]] std::string text() const;
    bool operator==(const FaultSpec&) const = default;
};

// The spec, or the error text that explains why the value is not one.
struct Parsed {
    std::optional<FaultSpec> spec;
    std::string error;
};
[[nodiscard]] Parsed parse(std::string_view text);

} // namespace zrv::backend::fault
