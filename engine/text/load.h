#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/result.h"

namespace zrv::text {

// The bytes of one font file, read-only: a shared memory mapping where the system allows it,
// else a copy read into memory. Shared by every face loaded from the file; any thread.
class FontBytes {
public:
    ~FontBytes();
    FontBytes(const FontBytes&) = delete;
    FontBytes& operator=(const FontBytes&) = delete;

    static std::shared_ptr<const FontBytes> from_vector(std::vector<uint8_t> bytes);

    [[nodiscard]] const uint8_t* data() const { return m_data; }
    [[nodiscard]] size_t size() const { return m_size; }
    [[nodiscard]] std::span<const uint8_t> span() const { return { m_data, m_size }; }
    [[nodiscard]] bool is_mapped() const { return m_mapped; }

private:
    friend Result<std::shared_ptr<const FontBytes>> map_font_file(const std::string& path);
    FontBytes() = default;

    const uint8_t* m_data { nullptr };
    size_t m_size { 0 };
    bool m_mapped { false };
    std::vector<uint8_t> m_owned;
};

// Maps a whole font file read-only; falls back to reading it when the length query or the
// mapping fails. The error message is the system's error text. Only for files nobody rewrites
// while we run (the system's fonts): a mapped file cut short in place kills the process with
// SIGBUS on the next read of a page past its new end.
[[nodiscard]] Result<std::shared_ptr<const FontBytes>> map_font_file(const std::string& path);

// Reads a whole font file into memory: for files a user or a program may overwrite while the
// font is in use (package fonts, downloaded fonts).
[[nodiscard]] Result<std::shared_ptr<const FontBytes>> read_font_file(const std::string& path);

enum class FontStorage {
    Mapped, // map_font_file
    InMemory, // read_font_file
};
[[nodiscard]] Result<std::shared_ptr<const FontBytes>> open_font_file(
    const std::string& path, FontStorage storage);

} // namespace zrv::text
