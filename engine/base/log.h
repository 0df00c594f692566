#pragma once

#include <fmt/format.h>
#include <string_view>

namespace zrv::log {

// Developer messages go to standard error, one line each, prefixed with their area:
// "[zorvane:canvas] 图片解码失败 ...". Messages are written in Chinese.
void write(std::string_view area, std::string_view message);

// Like write(), but only the first time this (area, key) pair is seen in the process.
void write_once(std::string_view area, std::string_view key, std::string_view message);

} // namespace zrv::log

#define ZRV_LOG(area, ...) ::zrv::log::write((area), fmt::format(__VA_ARGS__))
