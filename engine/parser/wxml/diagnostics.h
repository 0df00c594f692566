#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"

namespace zrv::wxml {

// Load-time warnings: one line on standard error each ("⚠️ ..."), or collected by a
// ScopedWarningCapture on the calling thread (tests, and callers that show warnings
// elsewhere). `line` carries no line feed; one is added.
void warn(std::string_view line);

// Collects the warnings of the current thread while it lives instead of printing them.
class ScopedWarningCapture {
public:
    ScopedWarningCapture();
    ~ScopedWarningCapture();
    ScopedWarningCapture(const ScopedWarningCapture&) = delete;
    ScopedWarningCapture& operator=(const ScopedWarningCapture&) = delete;

    [[nodiscard]] const std::vector<std::string>& lines() const { return m_lines; }

private:
    friend void warn(std::string_view);
    std::vector<std::string> m_lines;
    ScopedWarningCapture* m_previous { nullptr };
};

// Reads a whole file that must be valid UTF-8 (Io error otherwise).
[[nodiscard]] Result<std::string> read_utf8_file(const std::filesystem::path& path);

// True when `path`, with every link followed, is a regular file inside `root` (also
// resolved). Package files are only read when this holds, so a link placed inside an
// imported project cannot pull in files from elsewhere on the machine.
[[nodiscard]] bool is_file_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// A path as text for messages.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

} // namespace zrv::wxml
