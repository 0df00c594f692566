#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/result.h"
#include "engine/text/code_points.h"
#include "engine/text/face.h"
#include "engine/text/system.h"
#include "engine/text/wrap_memo.h"

namespace zrv {
class Canvas;
struct Paint;
}

namespace zrv::text {

class EmojiPictures;
struct LaidRun;

struct InkBounds {
    float left { 0 };
    float right { 0 };
    float ascent { 0 };
    float descent { 0 };
    bool operator==(const InkBounds&) const = default;
};

struct FontMemory {
    uint64_t faces { 0 };
    uint64_t expanded_glyphs { 0 };
    uint64_t glyph_bytes { 0 };
    uint64_t table_bytes { 0 };
    uint64_t cache_entries { 0 };
    uint64_t cache_bytes { 0 };
};

// Rasterised glyphs of one renderer keyed by (character, exact size in pixels, bold as
// asked). Bounded by a byte budget counted on every insert; when an insert would pass the
// budget the cache is emptied whole. Any thread; the lock is held only for map operations.
class GlyphCache {
public:
    struct Key {
        char32_t ch;
        uint32_t size_key;
        bool bold;
        bool operator==(const Key&) const = default;
    };

    explicit GlyphCache(size_t budget);

    [[nodiscard]] std::optional<RasterGlyph> find(const Key& key) const;
    void insert(const Key& key, const RasterGlyph& glyph);
    void clear();
    [[nodiscard]] size_t entries() const;
    [[nodiscard]] size_t bytes() const;
    [[nodiscard]] size_t budget() const { return m_budget; }

    static uint32_t size_key(float size);
    static size_t cost(const RasterGlyph& glyph)
    {
        return (glyph.coverage ? glyph.coverage->size() : 0) + 64;
    }

private:
    struct KeyHash {
        uint64_t seed;
        size_t operator()(const Key& k) const noexcept;
    };
    using Map = std::unordered_map<Key, RasterGlyph, KeyHash>;

    mutable std::mutex m_lock;
    Map m_map;
    size_t m_bytes { 0 };
    size_t m_budget;
};

// A text's characters as decode_utf8 reads them, measure_char_weighted of each at one size
// and weight, and what measuring asks of the characters as a whole. Immutable once made;
// shared between a renderer's memo and whoever it is handed to.
struct MeasuredChars {
    std::u32string chars;
    std::vector<float> widths; // one per character
    // The kerning between each character and the one before it (0 for the first), which a
    // run's width adds between its characters; empty when no pair kerns.
    std::vector<float> kerns;
    bool cjk = false; // some character is_cjk, as text_has_cjk tells
    bool rtl = false; // some character is_rtl_trigger, as has_rtl tells
    bool joins = false; // some character may continue an emoji sequence (emoji::seq)
};

// The engine's font set: a main face covering Chinese, optional bold, Latin, symbol and
// emoji faces, a glyph cache and two memos. Shared as shared_ptr<TextRenderer>; every
// operation may run on any thread, lazily loaded faces are initialised once.
class TextRenderer : public std::enable_shared_from_this<TextRenderer> {
public:
    struct LatinSpec {
        system::FaceSpec regular;
        std::optional<system::FaceSpec> bold;
    };

    static std::shared_ptr<TextRenderer> with_main_font(std::shared_ptr<Face> main);
    static Result<std::shared_ptr<TextRenderer>> from_bytes(std::vector<uint8_t> bytes);
    static Result<std::shared_ptr<TextRenderer>> from_bytes_index(
        std::vector<uint8_t> bytes, uint32_t index);
    static Result<std::shared_ptr<TextRenderer>> from_shared_index(
        std::shared_ptr<const FontBytes> bytes, uint32_t index = 0);
    static Result<std::shared_ptr<TextRenderer>> from_file(const std::string& path);
    // Loads a font named by a family or a mini program; when it lacks Chinese, the shared
    // renderer serves the characters it does not map. Fonts of the program (package files,
    // downloads) are read into memory, since they may be overwritten while in use.
    static Result<std::shared_ptr<TextRenderer>> from_file_with_fallback(
        const std::string& path, uint32_t index = 0, FontStorage storage = FontStorage::Mapped);
    static Result<std::shared_ptr<TextRenderer>> load_system_font();

    // Face choice.
    [[nodiscard]] bool has_bold_face() const;
    [[nodiscard]] const Face* latin_face(char32_t ch, bool bold) const;
    [[nodiscard]] const Face& font_for_weight(char32_t ch, bool bold) const;
    [[nodiscard]] const Face& main() const { return *m_main; }
    [[nodiscard]] const std::optional<std::string>& main_path() const { return m_main_path; }
    [[nodiscard]] const std::shared_ptr<TextRenderer>& fallback() const { return m_fallback; }

    // Measuring. Sizes and results are device pixels.
    [[nodiscard]] float measure_char(char32_t ch, float size) const
    {
        return measure_char_weighted(ch, size, false);
    }
    [[nodiscard]] float measure_char_weighted(char32_t ch, float size, bool bold) const;
    // The sum of measure_char_weighted(c) + spacing over the characters, added in order: what
    // measuring them one by one gives, with what every character asks looked up once.
    [[nodiscard]] float measure_run(
        std::u32string_view chars, float size, bool bold, float spacing) const;
    // measure_char_weighted of each character, in order (kerning left out).
    [[nodiscard]] std::vector<float> measure_each(
        std::u32string_view chars, float size, bool bold) const;
    // A text's characters and their measure_each, remembered by text, size and weight.
    [[nodiscard]] std::shared_ptr<const MeasuredChars> char_widths(
        std::string_view text, float size, bool bold) const;
    [[nodiscard]] float measure_text(std::string_view text, float size) const
    {
        return measure_text_weighted(text, size, false, 0);
    }
    [[nodiscard]] float measure_text_with_spacing(
        std::string_view text, float size, float spacing) const
    {
        return measure_text_weighted(text, size, false, spacing);
    }
    [[nodiscard]] float measure_text_weighted(
        std::string_view text, float size, bool bold, float spacing) const;
    [[nodiscard]] float measure_text_weighted_uncached(
        std::string_view text, float size, bool bold, float spacing) const;
    [[nodiscard]] float measure_plain(
        std::string_view text, float size, bool bold, float spacing) const;
    [[nodiscard]] float advance_of(char32_t ch, float size, bool bold, float advance) const;
    [[nodiscard]] InkBounds ink_bounds(std::string_view text, float size, bool bold) const;
    [[nodiscard]] static float natural_line_height(float size);
    // Where the baseline lies below the top of a line box `line` high for text at `size`
    // (pixels): the main face's ascent and descent, each rounded to a whole pixel, centred in
    // the line with the half-leading rounded down, as browsers place it.
    [[nodiscard]] float baseline_in_line(float size, float line) const;
    [[nodiscard]] static float natural_line_height_for(std::string_view text, float size);
    // The same for a text whose CJK content is known: `cjk` is text_has_cjk of it.
    [[nodiscard]] static float natural_line_height_for_cjk(bool cjk, float size);
    [[nodiscard]] float measure_height(float size) const;

    Memo<float>& width_memo() const { return m_width_memo; }
    Memo<size_t>& line_memo() const { return m_line_memo; }
    // Wrapped line counts by text, answered for every width that wraps alike.
    LineBandMemo& line_bands() const { return m_line_bands; }

    // Drawing into a canvas, baseline at y, left end at x.
    // Drawing into a canvas: left end at pen x, baseline at y, both before the canvas
    // translation, which glyphs and emoji pictures get alike. Only the paint's colour is used.
    void draw_text(Canvas& canvas, std::string_view text, const Paint& paint, float x, float y,
        float size) const
    {
        draw_text_weighted(canvas, text, false, paint, x, y, size, 0);
    }
    void draw_text_with_spacing(Canvas& canvas, std::string_view text, const Paint& paint, float x,
        float y, float size, float spacing) const
    {
        draw_text_weighted(canvas, text, false, paint, x, y, size, spacing);
    }
    // Both return the pen x after the text.
    float draw_text_weighted(Canvas& canvas, std::string_view text, bool bold, const Paint& paint,
        float x, float y, float size, float spacing) const;
    // Draws the characters in stored order, left to right, without the bidirectional split.
    float draw_text_plain(Canvas& canvas, std::string_view text, bool bold, const Paint& paint,
        float x, float y, float size, float spacing) const;

    // Glyphs, cached as drawing uses them.
    [[nodiscard]] RasterGlyph glyph(char32_t ch, float size, bool bold) const;
    [[nodiscard]] GlyphCache& glyph_cache() const { return *m_glyph_cache; }
    [[nodiscard]] static size_t glyph_cache_budget();
    [[nodiscard]] static size_t parse_glyph_cache_mb(std::string_view value);
    [[nodiscard]] FontMemory font_memory() const;
    void clear_glyph_bitmaps() const;
    // Names what the renderer's layout of a text follows (its faces, their choices and
    // glyphs): a number no other renderer or earlier state of this one carries, so a text laid
    // out under one number may be placed again the same way while the number stands.
    [[nodiscard]] uint64_t layout_id() const { return m_layout_id.load(std::memory_order_relaxed); }

    // Construction details for load_system_font and tests.
    void set_main_path(std::string path) { m_main_path = std::move(path); }
    // Each changes which face serves a character, so the face choices are forgotten.
    void set_bold_spec(std::optional<system::FaceSpec> spec);
    void set_latin(std::optional<LatinSpec> spec);
    void set_fallback(std::shared_ptr<TextRenderer> fallback);
    void set_emoji(std::shared_ptr<Face> emoji);

    explicit TextRenderer(std::shared_ptr<Face> main);

private:
    struct LazyFace {
        mutable std::once_flag once;
        mutable std::shared_ptr<Face> face;
        // Set once the load was tried, so memory reports can look without loading.
        mutable std::atomic<bool> tried { false };
    };

    const Face* bold_face() const;
    // advance_of with the line-box factor already read.
    float advance_with(
        char32_t ch, float size, bool bold, float advance, std::optional<float> dpr) const;
    // What measure_char_weighted does once `b` (bold and a bold face exists), the line-box
    // factor and the picture source are known.
    float char_width(char32_t ch, float size, bool b, std::optional<float> dpr,
        const EmojiPictures* pictures) const;
    // char_width of a Basic Multilingual Plane character that is neither an emoji nor
    // zero-width, without the iOS line box, remembered by size in m_widths.
    float known_width(char32_t ch, float size, bool b) const;
    // The kerning the pen takes between `prev` and `ch` drawn in a row: the face's pair
    // adjustment when one face draws both and neither is white space, an ideograph, an
    // emoji or zero-width (0 for a `prev` of 0, the start of a run).
    float pair_kerning(char32_t prev, char32_t ch, float size, bool b) const;
    // Calls `use(width)` with measure_char_weighted of each character in order, what every
    // character asks looked up once. Defined where it is used.
    template <class Use>
    void each_char_width(std::u32string_view chars, float size, bool bold, Use&& use) const;
    const Face* symbol_face() const;
    const Face* load_latin(size_t which) const;

    // The faces a character may be served by, as font_for_weight tries them.
    static constexpr uint32_t kMainSlot = 0;
    static constexpr uint32_t kBoldSlot = 1;
    static constexpr uint32_t kLatinSlot = 2;
    static constexpr uint32_t kLatinBoldSlot = 3;
    static constexpr uint32_t kEmojiSlot = 4;
    static constexpr uint32_t kFallbackSlot = 5;
    static constexpr uint32_t kSymbolSlot = 6;
    static constexpr size_t kChoiceWords = 2 * 0x10000;
    // Sizes whose widths are kept at once for each character and weight.
    static constexpr size_t kWidthWays = 4;

    // The slot serving a character; its face exists.
    uint32_t choose_slot(char32_t ch, bool bold) const;
    const Face* face_in_slot(uint32_t slot) const;
    // font_for_weight and the glyph there, answered from m_choices when it knows them.
    struct FaceChoice {
        const Face* face;
        uint32_t glyph;
    };
    FaceChoice face_and_glyph(char32_t ch, bool bold) const;
    void forget_choices();
    // What draw_text_plain's loop works out for each character, without drawing, into `out`;
    // false for a text that shows an emoji picture.
    bool lay_out(std::string_view text, bool bold, float size, float spacing,
        const EmojiPictures* pictures, LaidRun& out) const;

    struct FreeWords {
        void operator()(void* words) const;
    };

    std::shared_ptr<Face> m_main;
    std::shared_ptr<Face> m_emoji;
    std::optional<std::string> m_main_path;
    std::optional<system::FaceSpec> m_bold_spec;
    std::optional<LatinSpec> m_latin;
    LazyFace m_latin_faces[2];
    LazyFace m_bold;
    LazyFace m_symbol;
    std::shared_ptr<TextRenderer> m_fallback;
    std::unique_ptr<GlyphCache> m_glyph_cache;
    // The face choice of each Basic Multilingual Plane character, plain then bold, read and
    // written through std::atomic_ref: (slot << 16 | glyph) + 1, 0 = not chosen yet. Any
    // thread works the same choice out, so racing writers store the same word. A zeroed
    // allocation: pages of characters never measured cost no resident memory.
    mutable std::unique_ptr<uint32_t[], FreeWords> m_choices;
    // Widths of Basic Multilingual Plane characters without the iOS line box at up to
    // kWidthWays sizes each, plain then bold, read and written through std::atomic_ref: the
    // size's bits << 32 | the width's bits, 0 = none. Emoji and zero-width characters are
    // never kept: only there does a width follow more than the character, size and weight,
    // so a word read always holds the width of the size it names. A zeroed allocation like
    // m_choices, made afresh with the face choices.
    mutable std::unique_ptr<uint64_t[], FreeWords> m_widths;
    mutable Memo<size_t> m_line_memo;
    mutable LineBandMemo m_line_bands;
    mutable Memo<float> m_width_memo;
    mutable Memo<std::shared_ptr<const MeasuredChars>> m_char_widths;
    // Renewed with the face choices.
    std::atomic<uint64_t> m_layout_id { 0 };
};

// Texts drawn again are placed from a memo of their layout (per thread, bounded) instead of
// being laid out glyph by glyph; the pixels are the same. Forgetting empties every thread's
// memo at its next use; the switch (on by default) is for comparisons.
void forget_laid_runs();
void set_laid_runs_enabled(bool on);

// The process-wide default renderer, loaded on first use; none when no font is found.
[[nodiscard]] std::shared_ptr<TextRenderer> shared_fonts();

// Starts loading shared_fonts() on a thread of its own ("zorv-fonts") when no load has been
// started in this process yet, so that a caller with other start-up work does both at once; a
// caller of shared_fonts() meanwhile waits for that load. The returned thread (not joinable
// when none was started) must be joined before the process ends. Any thread.
[[nodiscard]] std::thread preload_shared_fonts();

// Loads a face named by a face spec.
[[nodiscard]] Result<std::shared_ptr<Face>> load_face_spec(const system::FaceSpec& spec);

} // namespace zrv::text
