#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "engine/compositor/frame/page_canvas.h"
#include "engine/gfx/geometry.h"
#include "engine/interaction/hit_rect.h"
#include "engine/interaction/interaction_manager.h"
#include "engine/renderer/wxml_renderer/interactions.h"

// The pixels of covered pages: when a page is covered its page canvas and fixed layer are
// kept, with the frame records that describe them, so that going back shows the old page at
// once instead of painting it again. At most three are kept; in the background or when memory
// is trimmed each page canvas is packed by a thread of its own into the row run-length format
// (only the painted band). Engine thread, except the packing threads, which own what they pack.
namespace zrv::host::frame {

// Rows [row0, row1) of a width x height page canvas in the row run-length format; the other
// rows are transparent.
struct PackedBand {
    std::vector<uint8_t> data;
    uint32_t row0 { 0 };
    uint32_t row1 { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// A transparent raster of the frame's kind (at least 1 x 1).
[[nodiscard]] Canvas blank_layer(uint32_t width, uint32_t height);

[[nodiscard]] PackedBand pack_band(const Canvas& canvas, float top, float bottom);
[[nodiscard]] std::optional<compositor::PageCanvas> unpack_band(const PackedBand& band);

// The frame records that belong to a page canvas and its fixed layer, moved with them.
struct KeptRecords {
    std::optional<std::pair<uint32_t, uint32_t>> fixed_rows;
    std::vector<wxml_renderer::EventBinding> fixed_bindings;
    std::vector<interaction::HitRect> fixed_hit_rects;
    const void* fixed_bindings_of { nullptr };
    std::vector<Rect> fixed_rects;
    bool fixed_anim { false };
    std::vector<Rect> anim_rects;
    bool anim_pending { false };
    std::map<std::string, float> painted_offsets;
    std::optional<float> painted_scroll;
    interaction::PaintedUi painted;
};

// A kept page canvas: live, being packed, packed, or gone.
class StoredPage {
public:
    struct Job;

    StoredPage() = default;
    explicit StoredPage(std::unique_ptr<compositor::PageCanvas> live);
    StoredPage(StoredPage&&) noexcept;
    StoredPage& operator=(StoredPage&&) noexcept;
    ~StoredPage();

    [[nodiscard]] bool is_live() const;
    [[nodiscard]] bool was_packed() const;
    // The canvas width whatever the state; 0 when gone.
    [[nodiscard]] uint32_t width() const;
    // Starts packing rows [top, bottom) on a thread of its own; false when not live or when no
    // thread could be started (the pixels are then lost).
    bool start_pack(float top, float bottom, bool log);
    // A finished pack becomes packed; never waits.
    void collect();
    // The canvas, unpacking (and waiting for a running pack) as needed; leaves nothing behind.
    [[nodiscard]] std::unique_ptr<compositor::PageCanvas> take_live();
    // Lets a running pack finish on its own, its result unused.
    void abandon();
    // (held, resident) bytes: a live canvas's pixels, a packed band's length, a running pack's
    // estimate (both counted as resident).
    [[nodiscard]] std::pair<uint64_t, uint64_t> bytes() const;

private:
    std::unique_ptr<compositor::PageCanvas> m_live;
    std::shared_ptr<Job> m_job;
    std::thread m_thread;
    uint32_t m_width { 0 };
    uint64_t m_estimate { 0 };
    std::optional<PackedBand> m_packed;
};

struct KeptCanvas {
    std::unique_ptr<compositor::LayerCanvas> fixed;
    KeptRecords records;
    std::vector<std::string> arrived;
    StoredPage page;
    uint64_t token { 0 };
    uint64_t epoch { 0 };
    std::optional<std::pair<float, float>> band;
};

class KeptCanvases {
public:
    static constexpr size_t kMaxKept = 3;
    static constexpr size_t kMaxArrived = 256;

    // True when ZORV_NO_KEEP_CANVAS is set (read once per process).
    [[nodiscard]] static bool disabled();

    void add(KeptCanvas kept) { m_list.push_back(std::move(kept)); }
    // Takes the kept canvas with `token` out of the list.
    [[nodiscard]] std::optional<KeptCanvas> take(uint64_t token);
    // Adds the URLs each kept canvas lacks; false once a list holds more than kMaxArrived.
    [[nodiscard]] bool note_arrived(const std::vector<std::string>& urls);
    void retain_tokens(const std::vector<uint64_t>& tokens);
    void trim();
    // Starts packing every live page canvas that has a band; the number started.
    size_t pack(bool log);
    void collect();
    void clear();
    // (held, resident) bytes of every kept page canvas and fixed layer, for the memory report.
    [[nodiscard]] std::pair<uint64_t, uint64_t> bytes() const;

    [[nodiscard]] size_t size() const { return m_list.size(); }
    [[nodiscard]] const std::vector<KeptCanvas>& list() const { return m_list; }

private:
    std::vector<KeptCanvas> m_list;
};

} // namespace zrv::host::frame
