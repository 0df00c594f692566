#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/wxfs/resolve.h"

// The mini program's file operations: one synchronous call per operation (name, JSON
// arguments) answering a JSON envelope, {"ok":true,...} or {"err":"<text>","ok":false}.
// Runs on the calling thread; the only shared state is the descriptor table, whose lock is
// held for lookups only (each descriptor has its own lock for its I/O).
namespace zrv::wxfs::ops {

// Who calls and the roots its engine fixed when it was created.
struct Context {
    uint64_t owner { 0 };
    Roots roots;
};

[[nodiscard]] std::string call(const Context& context, std::string_view op, std::string_view args);
// The same with the roots of the moment.
[[nodiscard]] std::string call(uint64_t owner, std::string_view op, std::string_view args);

// Closes every descriptor the owner opened; others stay.
void close_owner_fds(uint64_t owner);

// Tests only: the descriptor counter, so that the next open takes `value` + 1.
void set_fd_counter_for_testing(uint32_t value);

// The text an operation shows for a system error number.
[[nodiscard]] std::string io_err(int error, std::string_view verb, std::string_view path);
[[nodiscard]] std::string not_found(std::string_view verb, std::string_view path);
// "<platform text> (os error <n>)".
[[nodiscard]] std::string system_text(int error);

} // namespace zrv::wxfs::ops
