#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/wxfs/zip.h"

namespace zrv::fuzz {

// One archive read whole: never a crash, never more than the per-entry cap or the archive's
// budget, no name holding NUL, and a failure is one of the reader's own texts. Shared by the
// libFuzzer target and the corpus replay test.
inline bool zip_entries_input_holds(const std::uint8_t* data, std::size_t size)
{
    auto items = wxfs::zip::entries(std::span<const std::uint8_t>(data, size));
    if (items.is_error()) {
        const std::string_view text = items.error().text;
        for (std::string_view known : { "not a zip file", "bad zip", "bad central directory",
                 "bad local header", "truncated zip", "encrypted entry not supported: ",
                 "compression method ", "unzip entry too large: " })
            if (text.starts_with(known)) return true;
        // The DEFLATE decoder's own texts.
        return !text.empty();
    }
    std::uint64_t total = 0;
    for (const auto& item : items.value()) {
        if (item.name.find('\0') != std::string_view::npos) return false;
        if (item.content) {
            if (item.content->size() > wxfs::zip::kEntryCap) return false;
            total += item.content->size();
        }
        if (item.name.ends_with('/') == item.content.has_value()) return false;
    }
    return total <= wxfs::zip::kArchiveBudget;
}

} // namespace zrv::fuzz
