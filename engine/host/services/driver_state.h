#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the page-services driver keeps from tick to tick for one engine. Engine thread.
namespace zrv::host::services {

struct DriverState {
    // Whether the top page defines onPageScroll, asked again whenever the page on top changes:
    // (stack depth, page instance, route) and the answer.
    struct Probe {
        size_t depth = 0;
        uint64_t page = 0;
        std::string route;
        bool wants = true;
    };
    std::optional<Probe> scroll_probe;
    // The page instance on top as the script numbers its pages; 0 before the first page.
    uint64_t top_page = 0;
    // The page offset at the last reach-bottom check.
    float last_offset = 0;
    // The page's content height when it last reached its bottom.
    float bottom_content = 0;
    // A pull-down refresh of the page is running.
    bool page_refreshing = false;
};

} // namespace zrv::host::services
