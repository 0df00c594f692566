/*
 * Picks a face for each character, turns it into a raster and keeps the result in a cache bounded
 * by bytes. On a cache miss glyph() goes through choose_slot() and face_in_slot() to a Face, and
 * thickens the raster itself when there is no bold face. Bold, symbol and Latin faces load on
 * first need behind once flags; face_and_glyph() remembers its choices, and the setters reset that
 * memory. shared_fonts() holds the process-wide renderer built by load_system_font(), which
 * preload_shared_fonts() can start early on another thread.
 */
#include "engine/text/text_renderer.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "engine/base/env.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/base/numeric.h"
#include "engine/base/thread.h"
#include "engine/compositor/frame_cost.h"
#include "engine/text/embolden.h"
#include "engine/text/emoji/system_pictures.h"

namespace zrv::text {

namespace {

constexpr char32_t kGuoCharacter = 0x56FD; // 国: the probe for "this face covers Chinese"

bool font_log()
{
    return env::get("ZORV_FONT_LOG").has_value();
}

// Linux places of the faces that fill in symbols, Hebrew and other scripts the CJK face
// lacks, in the order tried after ZORV_SYMBOL_FONT.
constexpr const char* kSymbolPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
};

struct Probe {
    float advance;
    double density;
};

Probe probe_face(const Face& face)
{
    const auto g = face.rasterise(face.glyph_index(kGuoCharacter), 32);
    uint64_t sum = 0;
    for (uint8_t v : *g.coverage)
        sum += v;
    // At least 1, so an empty bitmap gives density 0 instead of a division by zero. A 30 by 30 box
    // whose coverage sums to 68850 gives 68850 / (900 * 255) = 0.3.
    const double area
        = std::max<double>(static_cast<double>(g.metrics.width) * g.metrics.height, 1);
    return { g.metrics.advance, static_cast<double>(sum) / (area * 255.0) };
}

} // namespace

// ---------------------------------------------------------------------------------------
// Glyph cache

GlyphCache::GlyphCache(size_t budget)
    : m_map(
        0, KeyHash { std::random_device {}() * 0x9E3779B97F4A7C15ULL ^ std::random_device {}() })
    , m_budget(budget)
{
}

size_t GlyphCache::KeyHash::operator()(const Key& k) const noexcept
{
    // The fields do not overlap: bold is bit 0, the size bits 1 to 32, the character from bit 33
    // up. Each mixing step below can be undone, so two different keys never share a 64-bit value;
    // the seed only changes where they land.
    uint64_t x = seed ^ (static_cast<uint64_t>(k.ch) << 33)
        ^ (static_cast<uint64_t>(k.size_key) << 1) ^ k.bold;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<size_t>(x);
}

uint32_t GlyphCache::size_key(float size)
{
    // The exact size: two sizes a fraction of a tenth apart have different advances, and the
    // pen of a drawn line must end where measuring the line says. Zero has one key.
    return size == 0 ? 0 : std::bit_cast<uint32_t>(size);
}

std::optional<RasterGlyph> GlyphCache::find(const Key& key) const
{
    std::lock_guard lock(m_lock);
    auto it = m_map.find(key);
    if (it == m_map.end()) return std::nullopt;
    return it->second;
}

void GlyphCache::insert(const Key& key, const RasterGlyph& glyph)
{
    const size_t cost = GlyphCache::cost(glyph);
    // A raster that alone takes a quarter of the budget is drawn but never kept, so one
    // huge glyph cannot push everything else out.
    if (cost > m_budget / 4) return;
    std::lock_guard lock(m_lock);
    // A replaced entry is taken off the total first, so its bytes are not counted twice in the
    // budget test below.
    if (auto it = m_map.find(key); it != m_map.end()) {
        m_bytes -= GlyphCache::cost(it->second);
        m_map.erase(it);
    }
    if (m_bytes + cost > m_budget) {
        if (font_log())
            ZRV_LOG("text", "🔤 字形缓存到顶（{:.1}MB / {} 条），清空重来", m_bytes / 1048576.0,
                m_map.size());
        m_map = Map(0, m_map.hash_function());
        m_bytes = 0;
    }
    m_map.emplace(key, glyph);
    m_bytes += cost;
}

void GlyphCache::clear()
{
    std::lock_guard lock(m_lock);
    auto hash = m_map.hash_function();
    // The new seed must come with a new map, since entries placed under the old one could no
    // longer be found.
    hash.seed = std::random_device {}() * 0x9E3779B97F4A7C15ULL ^ std::random_device {}();
    m_map = Map(0, hash);
    m_bytes = 0;
}

size_t GlyphCache::entries() const
{
    std::lock_guard lock(m_lock);
    return m_map.size();
}

size_t GlyphCache::bytes() const
{
    std::lock_guard lock(m_lock);
    return m_bytes;
}

// Takes whole MiB from 1 to 1048576, with blanks around the number and a leading plus allowed: "
// 32" gives 33554432 bytes. Empty, zero, too large or partly numeric text such as "12MB" gives the
// 24 MiB default.
size_t TextRenderer::parse_glyph_cache_mb(std::string_view value)
{
    constexpr size_t kDefault = 24u << 20;
    while (
        !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\n'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\n'))
        value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    uint64_t mb = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), mb);
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || mb == 0
        || mb > (1ULL << 20))
        return kDefault;
    return static_cast<size_t>(mb) << 20;
}

size_t TextRenderer::glyph_cache_budget()
{
    static const size_t budget = parse_glyph_cache_mb(env::get("ZORV_GLYPH_CACHE_MB").value_or(""));
    return budget;
}

// ---------------------------------------------------------------------------------------
// Construction

TextRenderer::TextRenderer(std::shared_ptr<Face> main)
    : m_main(std::move(main))
    , m_glyph_cache(std::make_unique<GlyphCache>(glyph_cache_budget()))
{
    ZRV_VERIFY(m_main);
    forget_choices();
}

// The tables come from calloc, so they must go back through free and not delete.
void TextRenderer::FreeWords::operator()(void* words) const
{
    std::free(words);
}

// Swaps the tables without a lock while face_and_glyph() reads them without one, so a renderer
// must be set up before other threads draw with it.
void TextRenderer::forget_choices()
{
    // A fresh zeroed allocation rather than clearing, which would touch every page. Without
    // one every character is chosen afresh.
    m_choices.reset(static_cast<uint32_t*>(std::calloc(kChoiceWords, sizeof(uint32_t))));
    m_widths.reset(
        static_cast<uint64_t*>(std::calloc(kChoiceWords * kWidthWays, sizeof(uint64_t))));
    // Shared by all renderers, so each reset takes an id that no other renderer, and no earlier
    // state of this one, has had.
    static std::atomic<uint64_t> s_next_layout { 1 };
    m_layout_id.store(
        s_next_layout.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
}

// Has to come before the first use of bold_face(), whose once flag keeps whatever that use found.
// set_latin() stands in the same relation to load_latin().
void TextRenderer::set_bold_spec(std::optional<system::FaceSpec> spec)
{
    m_bold_spec = std::move(spec);
    forget_choices();
}

void TextRenderer::set_latin(std::optional<LatinSpec> spec)
{
    m_latin = std::move(spec);
    forget_choices();
}

// choose_slot() asks only the fallback's main face; the fallback's own Latin, bold, symbol and
// fallback faces play no part, so the chain is one step deep.
void TextRenderer::set_fallback(std::shared_ptr<TextRenderer> fallback)
{
    m_fallback = std::move(fallback);
    forget_choices();
}

void TextRenderer::set_emoji(std::shared_ptr<Face> emoji)
{
    m_emoji = std::move(emoji);
    forget_choices();
}

std::shared_ptr<TextRenderer> TextRenderer::with_main_font(std::shared_ptr<Face> main)
{
    return std::make_shared<TextRenderer>(std::move(main));
}

Result<std::shared_ptr<TextRenderer>> TextRenderer::from_bytes(std::vector<uint8_t> bytes)
{
    return from_bytes_index(std::move(bytes), 0);
}

Result<std::shared_ptr<TextRenderer>> TextRenderer::from_bytes_index(
    std::vector<uint8_t> bytes, uint32_t index)
{
    return from_shared_index(FontBytes::from_vector(std::move(bytes)), index);
}

Result<std::shared_ptr<TextRenderer>> TextRenderer::from_shared_index(
    std::shared_ptr<const FontBytes> bytes, uint32_t index)
{
    auto face = ZRV_TRY(Face::load(std::move(bytes), index));
    return with_main_font(std::move(face));
}

Result<std::shared_ptr<TextRenderer>> TextRenderer::from_file(const std::string& path)
{
    auto bytes = map_font_file(path);
    if (bytes.is_error())
        return Error::make(
            bytes.error().kind, "Failed to read font file: " + bytes.error().message);
    return from_shared_index(bytes.release_value());
}

Result<std::shared_ptr<TextRenderer>> TextRenderer::from_file_with_fallback(
    const std::string& path, uint32_t index, FontStorage storage)
{
    const bool log = font_log();
    const auto start = std::chrono::steady_clock::now();
    auto bytes = open_font_file(path, storage);
    if (bytes.is_error())
        return Error::make(
            bytes.error().kind, fmt::format("读取字体 {} 失败: {}", path, bytes.error().message));
    const auto read_done = std::chrono::steady_clock::now();
    const size_t length = bytes.value()->size();
    auto renderer = ZRV_TRY(from_shared_index(bytes.release_value(), index));
    // The path is what lets bold_face() probe the file's other faces; a renderer built from bytes
    // alone has none and, without a bold spec, thickens its regular face.
    renderer->m_main_path = path;
    if (log) {
        const auto end = std::chrono::steady_clock::now();
        using Ms = std::chrono::duration<double, std::milli>;
        ZRV_LOG("text", "🔤 加载 {}（{:.1}MB）：读盘 {:.0}ms 解析常规字面 {:.0}ms（粗体字面懒加载）",
            path, length / 1048576.0, Ms(read_done - start).count(), Ms(end - read_done).count());
    }
    // Only a font without 国 needs help with Chinese; this may load the shared fonts on the spot.
    if (!renderer->m_main->maps(kGuoCharacter)) renderer->set_fallback(shared_fonts());
    return renderer;
}

Result<std::shared_ptr<Face>> load_face_spec(const system::FaceSpec& spec)
{
    auto bytes = ZRV_TRY(map_font_file(spec.path));
    return Face::load(std::move(bytes), spec.index, spec.weight, spec.optical_size);
}

// Takes the first candidate that exists, opens, parses and, where asked, maps 国; a failure at any
// of these moves on to the next, and only an exhausted list is an error. The bold, Latin and emoji
// settings are written straight into the fields, which works because nothing has been chosen from
// this new renderer yet.
Result<std::shared_ptr<TextRenderer>> TextRenderer::load_system_font()
{
    std::shared_ptr<TextRenderer> renderer;
    std::optional<system::Candidate> winner;
    for (const auto& c : system::main_font_candidates()) {
        if (!file_exists(c.path)) continue;
        auto bytes = map_font_file(c.path);
        if (bytes.is_error()) continue;
        auto face = Face::load(bytes.release_value(), c.index, c.weight, 0);
        if (face.is_error()) continue;
        if (c.require_cjk && !face.value()->maps(kGuoCharacter)) continue;
        renderer = with_main_font(face.release_value());
        winner = c;
        break;
    }
    if (!renderer) return Error::make(ErrorKind::NotFound, "No main font found");

    ZRV_CHATTER("text", "✅ Main font: {}", winner->path);
    renderer->m_main_path = winner->path;

    // With ZORV_MAIN_FONT set, the bold face comes only from ZORV_BOLD_FONT; without that,
    // bold_face() probes the main file.
    const bool configured = env::get("ZORV_MAIN_FONT").has_value();
    if (configured) {
        if (auto bold = env::get("ZORV_BOLD_FONT"))
            renderer->m_bold_spec = system::font_spec(*bold);
        if (auto latin = env::get("ZORV_LATIN_FONT")) {
            LatinSpec spec { system::font_spec(*latin), std::nullopt };
            if (auto latin_bold = env::get("ZORV_LATIN_BOLD_FONT"))
                spec.bold = system::font_spec(*latin_bold);
            renderer->m_latin = std::move(spec);
        }
    } else {
        // Debian ships the bold CJK weights in a file of their own, so the probe of the
        // main file's other faces would find none.
        renderer->m_bold_spec = system::discovered_bold_font();
    }

    if (env::get("ZORV_LOAD_EMOJI_FONT")) {
        const std::string path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
        if (file_exists(path))
            if (auto bytes = map_font_file(path); bytes.is_ok())
                if (auto face = Face::load(bytes.release_value(), 0); face.is_ok()) {
                    renderer->m_emoji = face.release_value();
                    ZRV_CHATTER("text", "✅ Emoji font: {}", path);
                }
    }
    return renderer;
}

namespace {
std::atomic<bool> s_fonts_started { false };
}

// Returns null when no font could be loaded, and goes on doing so: the once flag allows no second
// try. Callers arriving during the load wait in call_once.
std::shared_ptr<TextRenderer> shared_fonts()
{
    static std::once_flag once;
    static std::shared_ptr<TextRenderer> shared;
    // Set once `shared` holds its final value: every later call (each text a canvas draws)
    // returns it without entering call_once.
    static std::atomic<bool> s_loaded { false };
    if (s_loaded.load(std::memory_order_acquire)) return shared;
    s_fonts_started.store(true, std::memory_order_relaxed);
    std::call_once(once, [] {
        auto loaded = TextRenderer::load_system_font();
        // Colour emoji pictures come with the fonts, from the same start-up.
        emoji::install_system_pictures();
        if (loaded.is_ok())
            shared = loaded.release_value();
        else
            std::fprintf(stderr,
                "⚠ zorvane：没有可用的字体（%s），文字不会画出来；宿主可用 ZORV_MAIN_FONT "
                "指一个字体文件\n",
                loaded.error().message.c_str());
        // Release pairs with the acquire above: a thread that sees true also sees the finished
        // pointer. It is set after a failure too, so later calls return null without waiting.
        s_loaded.store(true, std::memory_order_release);
    });
    return shared;
}

// The returned thread is empty if loading has already begun or no thread could start; otherwise
// the caller must join or detach it before it is destroyed.
std::thread preload_shared_fonts()
{
    if (s_fonts_started.exchange(true)) return {};
    try {
        return std::thread([] {
            set_current_thread_name("zorv-fonts");
            // The bold face too (the navigation bar's title), once the faces are shared: the
            // first frame waits for the regular faces only. Faces lock their own FreeType use.
            if (const auto fonts = shared_fonts()) (void)fonts->has_bold_face();
        });
    } catch (const std::system_error&) {
        // No thread: the first caller of shared_fonts() loads them.
        return {};
    }
}

// ---------------------------------------------------------------------------------------
// Lazily loaded faces

const Face* TextRenderer::bold_face() const
{
    std::call_once(m_bold.once, [this] {
        // A bold spec is the only face tried when there is one: if it fails to load, the answer is
        // no bold face, not a probe of the main file.
        if (m_bold_spec) {
            if (auto face = load_face_spec(*m_bold_spec); face.is_ok())
                m_bold.face = face.release_value();
            return;
        }
        if (!m_main_path) return;
        // A collection usually holds the weights of one family: look for a face that draws
        // 国 as wide as the regular face but clearly darker.
        const bool log = font_log();
        const Probe regular = probe_face(*m_main);
        bool lighter_before = false;
        for (uint32_t i = 1; i <= 5; ++i) {
            auto face = Face::load(m_main->bytes(), i);
            if (face.is_error()) return;
            if (!face.value()->maps(kGuoCharacter)) continue;
            const Probe p = probe_face(*face.value());
            if (log)
                ZRV_LOG("text", "🔤   字面 #{}：字宽 {:.2}（常规 {:.2}）墨占比 {:.3}（常规 {:.3}）",
                    i, p.advance, regular.advance, p.density, regular.density);
            // At the 32 px probe size, a face more than 0.6 px wider or narrower is not taken as a
            // weight of the same design. One that passes must also be over 25% darker: with a
            // regular density of 0.20, 0.26 is accepted and 0.24 is not.
            if (std::abs(p.advance - regular.advance) > 0.6f) continue;
            if (p.density > regular.density * 1.25) {
                m_bold.face = face.release_value();
                return;
            }
            // Two lighter faces in a row end the search. Faces skipped above leave the flag as it
            // was, so only comparable faces count towards the row.
            if (p.density < regular.density) {
                if (lighter_before) {
                    if (log)
                        ZRV_LOG("text",
                            "🔤   连续 2 个字面都比常规更细，认定本集合无更粗字面，停止探测");
                    return;
                }
                lighter_before = true;
            } else {
                lighter_before = false;
            }
        }
    });
    // Set after the face, so font_memory() can read the pointer on seeing this without entering
    // call_once.
    m_bold.tried.store(true, std::memory_order_release);
    return m_bold.face.get();
}

bool TextRenderer::has_bold_face() const
{
    return bold_face() != nullptr;
}

const Face* TextRenderer::symbol_face() const
{
    std::call_once(m_symbol.once, [this] {
        std::vector<std::string> paths;
        if (auto configured = env::get("ZORV_SYMBOL_FONT")) paths.push_back(*configured);
        for (const char* p : kSymbolPaths)
            paths.emplace_back(p);
        for (const auto& path : paths) {
            if (!file_exists(path)) continue;
            auto bytes = map_font_file(path);
            if (bytes.is_error()) continue;
            auto face = Face::load(bytes.release_value(), 0);
            if (face.is_error()) continue;
            m_symbol.face = face.release_value();
            if (font_log()) ZRV_LOG("text", "🔤 符号字体：{}", path);
            return;
        }
        if (font_log()) ZRV_LOG("text", "🔤 符号字体：系统里没有，用无（缺的符号不画）");
    });
    m_symbol.tried.store(true, std::memory_order_release);
    return m_symbol.face.get();
}

// Index 1 is allowed only when the spec has a bold face, which is dereferenced unchecked here;
// latin_face() and choose_slot() keep to that.
const Face* TextRenderer::load_latin(size_t which) const
{
    std::call_once(m_latin_faces[which].once, [this, which] {
        const auto& spec = which == 1 ? *m_latin->bold : m_latin->regular;
        if (auto face = load_face_spec(spec); face.is_ok())
            m_latin_faces[which].face = face.release_value();
    });
    return m_latin_faces[which].face.get();
}

// Null sends the character on to the other faces. CJK is refused even when the Latin face maps it,
// and bold without a bold Latin spec gets the regular Latin face.
const Face* TextRenderer::latin_face(char32_t ch, bool bold) const
{
    if (!m_latin || is_cjk(ch)) return nullptr;
    const Face* face = load_latin(bold && m_latin->bold ? 1 : 0);
    return face && face->maps(ch) ? face : nullptr;
}

// The order of the tests is the policy: Latin, bold, emoji for emoji characters, main, fallback,
// symbols, then emoji for whatever else it maps. When no face maps the character, the last line
// still names one that exists, so callers get a face to draw with.
uint32_t TextRenderer::choose_slot(char32_t ch, bool bold) const
{
    if (latin_face(ch, bold)) return bold && m_latin->bold ? kLatinBoldSlot : kLatinSlot;
    if (bold)
        if (const Face* b = bold_face(); b && b->maps(ch)) return kBoldSlot;
    if (is_emoji(ch) && m_emoji && m_emoji->maps(ch)) return kEmojiSlot;
    if (m_main->maps(ch)) return kMainSlot;
    if (m_fallback && m_fallback->m_main->maps(ch)) return kFallbackSlot;
    if (const Face* s = symbol_face(); s && s->maps(ch)) return kSymbolSlot;
    if (m_emoji && m_emoji->maps(ch)) return kEmojiSlot;
    return m_fallback ? kFallbackSlot : kMainSlot;
}

const Face* TextRenderer::face_in_slot(uint32_t slot) const
{
    switch (slot) {
    case kMainSlot:
        return m_main.get();
    case kBoldSlot:
        return bold_face();
    case kLatinSlot:
        return load_latin(0);
    case kLatinBoldSlot:
        return load_latin(1);
    case kEmojiSlot:
        return m_emoji.get();
    case kFallbackSlot:
        // Not null here: kFallbackSlot is chosen only with a fallback set, and changing it through
        // set_fallback() clears the remembered slots.
        return m_fallback->m_main.get();
    case kSymbolSlot:
        return symbol_face();
    }
    ZRV_VERIFY(false);
    return nullptr;
}

const Face& TextRenderer::font_for_weight(char32_t ch, bool bold) const
{
    return *face_in_slot(choose_slot(ch, bold));
}

TextRenderer::FaceChoice TextRenderer::face_and_glyph(char32_t ch, bool bold) const
{
    // Characters below 0x10000 have a word each, the bold ones in a second half: bold 'A' (0x41)
    // uses word 0x10041. Higher characters are chosen afresh each time.
    uint32_t* word = m_choices && ch < 0x10000 ? &m_choices[(bold ? 0x10000 : 0) + ch] : nullptr;
    if (word) {
        const uint32_t memo = std::atomic_ref<uint32_t>(*word).load(std::memory_order_relaxed);
        // A word holds slot and glyph plus one, so that zero can mean not yet chosen: slot 1 with
        // glyph 36 is stored as 0x10025 and reads back as 1 and 36.
        if (memo != 0) return { face_in_slot((memo - 1) >> 16), (memo - 1) & 0xFFFF };
    }
    const uint32_t slot = choose_slot(ch, bold);
    const Face* face = face_in_slot(slot);
    const uint32_t glyph = face->glyph_index(ch);
    // A glyph id over 16 bits would run into the slot bits, so it is not kept. Relaxed order is
    // enough: the word is complete in itself, and racing threads store the same value.
    if (word && glyph < 0x10000)
        std::atomic_ref<uint32_t>(*word).store(
            ((slot << 16) | glyph) + 1, std::memory_order_relaxed);
    return { face, glyph };
}

// ---------------------------------------------------------------------------------------
// Glyphs and memory

RasterGlyph TextRenderer::glyph(char32_t ch, float size, bool bold) const
{
    const GlyphCache::Key key { ch, GlyphCache::size_key(size), bold };
    if (auto hit = m_glyph_cache->find(key)) return *hit;
    const auto start = frame_cost::start_if_on();
    // The first bold glyph loads or probes for the bold face here. Without one, the face is chosen
    // as for regular text and its raster is thickened below.
    const bool real_bold = bold && has_bold_face();
    const Face& face = font_for_weight(ch, real_bold);
    RasterGlyph g = face.rasterise(face.glyph_index(ch), size);
    if (bold && !real_bold) g = embolden::embolden(g, size);
    frame_cost::record("字形", start,
        [&] { return fmt::format("U+{:04X} {:.1f}px", static_cast<uint32_t>(ch), size); });
    m_glyph_cache->insert(key, g);
    return g;
}

FontMemory TextRenderer::font_memory() const
{
    FontMemory m;
    auto add = [&](const Face* f) {
        if (!f) return;
        const auto fm = f->memory();
        ++m.faces;
        m.expanded_glyphs += fm.expanded_glyphs;
        m.glyph_bytes += fm.glyph_bytes;
        m.table_bytes += fm.table_bytes;
    };
    add(m_main.get());
    // Counting never loads a lazy face: only faces already tried are looked at.
    auto loaded = [](const LazyFace& lazy) -> const Face* {
        // Acquire pairs with the release store made after the lazy load; before that, another
        // thread may still be writing the pointer.
        return lazy.tried.load(std::memory_order_acquire) ? lazy.face.get() : nullptr;
    };
    add(loaded(m_bold));
    add(loaded(m_symbol));
    add(m_emoji.get());
    m.cache_entries = m_glyph_cache->entries();
    m.cache_bytes = m_glyph_cache->bytes();
    return m;
}

// The faces stay loaded, so rasters are simply made again on the next request.
void TextRenderer::clear_glyph_bitmaps() const
{
    m_glyph_cache->clear();
    forget_laid_runs();
}

} // namespace zrv::text
