#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/wxfs/confine.h"
#include "engine/wxfs/extra.h"
#include "engine/wxfs/fail.h"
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

// A downloaded file as its bytes arrive. The target's folder is opened beneath the folder the
// path is confined to, its links followed only while they stay inside and missing folders made
// private to the user; the bytes go to a hidden sibling (0600, made afresh, never through a
// link) and replace the target only when finish() succeeds, so a failed download leaves what
// was there. A target in the user area reserves each block in the area's ledger before writing
// it. Every name is acted on through the folder descriptor held from the start. One thread at
// a time.
class DownloadFile {
public:
    // `shown` is the path failures name ("no such file or directory, open <shown>").
    [[nodiscard]] static Outcome<std::unique_ptr<DownloadFile>> create(
        const Resolved& target, std::string shown);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    [[nodiscard]] Outcome<void> write(std::span<const uint8_t> bytes);
    // Flushes the bytes to the disk and renames the file over the target.
    [[nodiscard]] Outcome<void> finish();

private:
    DownloadFile() = default;

    confine::Fd m_dir;
    std::string m_leaf;
    std::string m_temp;
    confine::Fd m_file;
    std::string m_shown;
    std::optional<extra::Hold> m_hold;
};

// The text an operation shows for a system error number.
[[nodiscard]] std::string io_err(int error, std::string_view verb, std::string_view path);
[[nodiscard]] std::string not_found(std::string_view verb, std::string_view path);
// "<platform text> (os error <n>)".
[[nodiscard]] std::string system_text(int error);

} // namespace zrv::wxfs::ops
