#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The engine's memory account: one item per large holder, with the bytes it holds and the
// bytes the system keeps resident for it.
namespace zrv::host::frame {

struct MemItem {
    const char* name { "" };
    uint64_t held { 0 };
    uint64_t resident { 0 };
};

// "内存（驻留/分配 MB）合计 T：name r/h，…": items by resident bytes, largest first (equal
// ones keep their order); items holding nothing are left out but count in the total.
[[nodiscard]] std::string memory_line(std::vector<MemItem> items);

// The process-wide caches as one text: pictures, scaled copies and mip levels, font files,
// font memory.
[[nodiscard]] std::string memory_report();

} // namespace zrv::host::frame
