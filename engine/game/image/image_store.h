#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/result.h"
#include "engine/js/forward.h"
#include "engine/renderer/components/canvas/row_spans.h"

namespace zrv::game::image {

// The most pixels on either side of an image a game may use.
inline constexpr uint32_t kMaxSide = 8192;
// The most pixels on either side the decoder looks at; anything larger is refused from its
// header.
inline constexpr uint32_t kMaxDecodeSide = 16384;
// The most bytes one http(s) image may take.
inline constexpr uint64_t kMaxDownloadBytes = 33'554'432;

// A decoded image: straight RGBA8, rows without gaps. Shared between the cache, the image
// objects and drawing code; immutable.
struct Decoded {
    // The row runs, built by whichever drawing first asks; copies of a Decoded share them.
    struct SpanCell {
        std::once_flag once;
        components::canvas::RowSpans spans;
    };
    std::shared_ptr<const std::vector<uint8_t>> pixels;
    uint32_t width { 0 };
    uint32_t height { 0 };
    std::shared_ptr<SpanCell> span_cell { std::make_shared<SpanCell>() };
    [[nodiscard]] uint64_t bytes() const { return pixels ? pixels->size() : 0; }
    // The image's runs of opaque and of translucent pixels, built on the first call and
    // returned unchanged afterwards. Any thread.
    [[nodiscard]] const components::canvas::RowSpans& spans() const;
};

// What one finished load left for the game: the natural size, or the reason it failed.
struct Outcome {
    uint32_t id { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    // Set when the load failed.
    std::optional<std::string> error;
};

// `source` as a path inside `root`: leading slashes dropped, "." skipped, ".." removing the
// last name and failing when there is none left. None for a path that leaves the root.
[[nodiscard]] std::optional<std::filesystem::path> package_path(
    std::string_view source, const std::filesystem::path& root);
// The whole file `relative` inside `root`, opened so that neither ".." nor a link can lead out
// of the folder; files above `max_bytes` are refused.
[[nodiscard]] Result<std::vector<uint8_t>> read_inside(
    const std::filesystem::path& root, const std::filesystem::path& relative, uint64_t max_bytes);
// A text of at most 80 bytes unchanged, a longer one its first 60 characters and "…".
[[nodiscard]] std::string short_text(std::string_view text);
// Fetches and decodes one key (a data URI, an http(s) address, a wxfile:// path or a package
// path). Blocking; any thread.
[[nodiscard]] Result<Decoded> load(std::string_view key, const std::filesystem::path& root);
// The key a source text is cached under.
[[nodiscard]] std::string key_of(std::string_view source);

// The job queue and the result channel of the loader threads. Two detached threads named
// "zorv-game-img0" and "zorv-game-img1" share both with the store through a reference-counted
// channel, so they outlive it: each finishes the job in hand and ends at its next wait.
class Loader {
public:
    struct Done {
        std::string key;
        Result<Decoded> result;
        double elapsed_ms { 0 };
    };
    Loader();
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void submit(std::string key, std::filesystem::path root);
    std::optional<Done> try_recv();
    // Waits for a result until the deadline; meanwhile the calling thread runs queued jobs that
    // read no network itself.
    std::optional<Done> recv_until(std::chrono::steady_clock::time_point deadline);

    struct Channel;

private:
    std::shared_ptr<Channel> m_channel;
};

// The native side of a game's image objects: ids, source keys, loads in flight, decoded
// images cached under a byte budget, and the completions the game hears about. Engine thread.
class ImageStore {
public:
    explicit ImageStore(std::filesystem::path root);

    uint32_t create();
    void set_src(uint32_t id, std::string_view source);
    [[nodiscard]] std::shared_ptr<const Decoded> get(uint32_t id);
    void free(uint32_t id);
    // Takes finished loads; with a wait, waits up to it while loads are in flight.
    void poll(std::optional<std::chrono::milliseconds> wait = std::nullopt);
    uint64_t trim_unreferenced();
    [[nodiscard]] uint64_t cached_bytes() const;

    std::vector<Outcome> take_completions() { return std::exchange(m_completions, {}); }
    std::vector<std::string> take_logs() { return std::exchange(m_logs, {}); }
    bool take_memory_pressure() { return std::exchange(m_memory_pressure, false); }
    [[nodiscard]] bool loading() const { return !m_pending.empty(); }
    [[nodiscard]] uint64_t budget() const { return m_budget; }
    void set_budget(uint64_t bytes) { m_budget = bytes; }
    [[nodiscard]] uint64_t decode_count() const { return m_decode_count; }

private:
    struct Obj {
        std::string src;
        uint64_t generation { 0 };
        std::shared_ptr<const Decoded> image;
    };
    struct Entry {
        std::shared_ptr<const Decoded> image;
        uint64_t last_use { 0 };
    };
    void deliver(Loader::Done done);
    void enforce_budget();

    Loader m_loader;
    std::filesystem::path m_root;
    std::map<uint32_t, Obj> m_objs;
    std::map<std::string, Entry, std::less<>> m_cache;
    std::map<std::string, std::vector<std::pair<uint32_t, uint64_t>>, std::less<>> m_pending;
    std::vector<Outcome> m_completions;
    std::vector<std::string> m_logs;
    uint64_t m_clock { 0 };
    uint64_t m_budget { 256ull << 20 };
    uint64_t m_decode_count { 0 };
    uint32_t m_next_id { 1 };
    bool m_over_budget_warned { false };
    bool m_memory_pressure { false };
    bool m_log_enabled { false };
};

// "__game_img_new", "__game_img_src" and "__game_img_free" over one store.
Result<void> register_natives(js::JsRuntime& runtime, std::shared_ptr<ImageStore> store);

} // namespace zrv::game::image
