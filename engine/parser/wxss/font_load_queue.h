#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zrv::wxss {

// Where `@font-face` rules send their font loads. The text subsystem installs the real
// loader; until then the default queue only records what was asked. Implementations must
// accept calls from any thread that parses style sheets.
class FontLoadQueue {
public:
    virtual ~FontLoadQueue() = default;
    // Starts loading `source` under `family`; the outcome is reported by the loader, never
    // to the style-sheet parser. Task id 0 marks loads started by a style sheet.
    virtual void load(uint64_t task_id, std::string family, std::string source) = 0;
    // The same for a source named by a style sheet: `sheet_folder` is the sheet's folder in
    // the package, against which a relative source resolves (still only inside the package).
    virtual void load_from_sheet(
        uint64_t task_id, std::string family, std::string source, std::string sheet_folder)
    {
        (void)sheet_folder;
        load(task_id, std::move(family), std::move(source));
    }
};

// Keeps requests in order, under a lock, until someone takes them. Holds at most
// kMaxRequests; later ones are dropped with a warning so that a process that never
// collects them does not grow without end.
class RecordingFontLoadQueue final : public FontLoadQueue {
public:
    static constexpr size_t kMaxRequests = 1024;

    struct Request {
        uint64_t task_id { 0 };
        std::string family;
        std::string source;
        std::string sheet_folder;
    };

    void load(uint64_t task_id, std::string family, std::string source) override;
    void load_from_sheet(uint64_t task_id, std::string family, std::string source,
        std::string sheet_folder) override;
    // Moves out every request recorded so far, oldest first.
    [[nodiscard]] std::vector<Request> take_requests();

private:
    std::mutex m_lock;
    std::vector<Request> m_requests;
};

// The process-wide queue: the installed one, else a recording queue of our own.
[[nodiscard]] FontLoadQueue& font_load_queue();
// Installs `queue` (not owned; it must outlive every later parse), or restores the
// recording queue with nullptr.
void install_font_load_queue(FontLoadQueue* queue);
// The built-in recording queue, for tests and for handing recorded loads to a late loader.
[[nodiscard]] RecordingFontLoadQueue& recording_font_load_queue();

} // namespace zrv::wxss
