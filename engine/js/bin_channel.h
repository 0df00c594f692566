#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Bytes waiting for JavaScript to take them as an ArrayBuffer (__native_bin_take), so that
// large payloads never travel inside an evaluated script. Kinds other than WebSocket messages,
// which their own hub keeps, wait here: one store per engine thread, each entry taken once.
namespace zrv::js::bin_channel {

inline constexpr uint32_t kSnapshot = 4;

void put(uint32_t kind, uint32_t id, std::string bytes);
[[nodiscard]] std::optional<std::string> take(uint32_t kind, uint32_t id);
// Entries never taken (a callback that was dropped) are let go.
void clear();

} // namespace zrv::js::bin_channel
