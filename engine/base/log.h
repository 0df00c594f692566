#pragma once

#include <fmt/format.h>
#include <string_view>

namespace zrv::log {

// Developer messages go to standard error, one line each, prefixed with their area:
// "[zorvane:canvas] 图片解码失败 ...". Messages are written in Chinese. The library never
// writes to standard output, which belongs to its host (a host may print its own data there).
void write(std::string_view area, std::string_view message);

// Like write(), but only the first time this (area, key) pair is seen in the process.
void write_once(std::string_view area, std::string_view key, std::string_view message);

// Start-up and progress chatter (which fonts were found, the framework's load steps, the lines
// a script printed while it loaded): written like write(), but only when asked for, with
// ZORV_VERBOSE set (read once) or set_verbose().
void chatter(std::string_view area, std::string_view message);
[[nodiscard]] bool verbose();
void set_verbose(bool on);

} // namespace zrv::log

#define ZRV_LOG(area, ...) ::zrv::log::write((area), fmt::format(__VA_ARGS__))
#define ZRV_CHATTER(area, ...)                                                                     \
    do {                                                                                           \
        if (::zrv::log::verbose()) ::zrv::log::chatter((area), fmt::format(__VA_ARGS__));          \
    } while (0)
