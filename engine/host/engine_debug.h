#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::host {

// The on-screen debug console's entries. Its panel (drawing, press and scroll) belongs to the
// overlays; until they land it is the list of lines and the panel flags. Engine thread.
class DebugConsole {
public:
    static constexpr size_t kLimit = 500;

    void push(std::string_view line)
    {
        m_entries.emplace_back(line);
        while (m_entries.size() > kLimit)
            m_entries.pop_front();
        redraw = true;
    }
    [[nodiscard]] const std::deque<std::string>& entries() const { return m_entries; }
    // Closed and idle: no press, drag or cached layout.
    void reset_panel()
    {
        open = false;
        redraw = true;
    }

    bool on { false };
    bool open { false };
    bool redraw { false };

private:
    std::deque<std::string> m_entries;
};

struct EngineOptions;

// Debug mode of one engine: the console, the marker file that carries the mode to the next
// engine of the same package, and whether the host allows it.
struct EngineDebug {
    DebugConsole console;
    std::optional<std::filesystem::path> marker;
    bool allowed { true };

    [[nodiscard]] static EngineDebug make(
        const EngineOptions& options, const std::filesystem::path& app_path);
};

namespace engine_debug {

// "zorv-debug/<folder>-<16 hex digits of FNV-1a of the canonical root>" in the data folder;
// none when the folder's name is not UTF-8. Naming the file after the whole root keeps "",
// "." or ".." from naming the folder itself and keeps two packages of one name apart.
[[nodiscard]] std::optional<std::filesystem::path> marker_path(const std::filesystem::path& app);
// Writes "1" (private file in a private folder) or removes it; errors are ignored.
void persist(const std::optional<std::filesystem::path>& marker, bool on);

} // namespace engine_debug

} // namespace zrv::host
