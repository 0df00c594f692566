#pragma once

#include "engine/base/result.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// An open font file read lazily: every read is a seek and an exact read under one lock, and no
// count, offset or length taken from the file is trusted past the file's size. Thread-safe.
namespace zrv::text::emoji {

// Big-endian readers over bytes: none when the value does not lie wholly inside.
[[nodiscard]] std::optional<uint16_t> be_u16(std::span<const uint8_t> bytes, uint64_t at);
[[nodiscard]] std::optional<uint32_t> be_u32(std::span<const uint8_t> bytes, uint64_t at);

struct TableRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

class FontFile {
public:
    ~FontFile();
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    // Opens the file and reads the table directory of its first font (a collection's first).
    [[nodiscard]] static Result<std::unique_ptr<FontFile>> open(const std::string& path);

    // Exactly `length` bytes at `offset`; an error when they pass the end of the file.
    [[nodiscard]] Result<std::vector<uint8_t>> read_at(uint64_t offset, uint64_t length) const;
    // A whole table, or none when it is missing, passes the end of the file or is larger
    // than `limit`.
    [[nodiscard]] std::optional<std::vector<uint8_t>> table(
        uint32_t tag, uint64_t limit = uint64_t(64) << 20) const;
    [[nodiscard]] std::optional<TableRange> range(uint32_t tag) const;
    [[nodiscard]] bool has(uint32_t tag) const { return m_tables.contains(tag); }
    [[nodiscard]] uint64_t size() const { return m_size; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    FontFile() = default;

    std::string m_path;
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    std::map<uint32_t, TableRange> m_tables;
    mutable std::mutex m_lock;
};

[[nodiscard]] constexpr uint32_t tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16
        | uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}

} // namespace zrv::text::emoji
