#pragma once

#include <string>
#include <string_view>
#include <vector>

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

} // namespace zrv::wxml
