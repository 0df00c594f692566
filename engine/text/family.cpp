/*
 * Resolves a CSS family list to one renderer by walking its names left to right: files registered
 * for the current engine come first, then generic names, which end the walk with null, then a
 * fixed table of system font files. Two process-wide caches stand behind the walk, one from font
 * file to renderer or remembered failure, the other from engine and list text to the result, null
 * included. Each has its own mutex, and neither is held while a font loads. Cached lists share
 * ownership of their renderers, so one evicted from the file cache lives on while a list or caller
 * holds it.
 */
#include "engine/text/family.h"

#include "engine/base/ascii.h"
#include "engine/base/file.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "engine/base/env.h"
#include "engine/base/log.h"
#include "engine/text/faces.h"
#include "engine/text/text_renderer.h"

namespace zrv::text::family {

namespace {

bool font_log()
{
    return env::get("ZORV_FONT_LOG").has_value();
}

std::string_view trim(std::string_view s)
{
    return ascii::trim(s);
}

std::string ascii_lower(std::string_view s)
{
    return ascii::lower(s);
}

// Face 0 keeps the bare path, while face 2 of a.ttc becomes "a.ttc#2". The key holds neither the
// bold face nor the storage mode, so whoever loads a file first settles both for later callers.
std::string spec_key(const system::FaceSpec& spec)
{
    return spec.index == 0 ? spec.path : spec.path + "#" + std::to_string(spec.index);
}

// Debian's files for the names mini programs write; the macOS faces they stand for are
// noted beside each group.
constexpr const char* kNoto = "/usr/share/fonts/opentype/noto/";
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation2/";

FamilyFile single(const std::string& regular, std::optional<std::string> bold, uint32_t index = 0)
{
    FamilyFile f;
    f.regular.path = regular;
    f.regular.index = index;
    if (bold) {
        f.bold.emplace();
        f.bold->path = *bold;
        f.bold->index = index;
    }
    return f;
}

FamilyFile cjk(const char* regular, const char* bold)
{
    // Face 2 of Debian's CJK collections is Simplified Chinese.
    return single(std::string(kNoto) + regular, std::string(kNoto) + bold, 2);
}

// Matches exactly against lower-case names, so `n` must come from normalize. The files returned
// may not be installed; callers that need one test it with file_exists.
std::vector<FamilyFile> table_lookup(std::string_view n)
{
    auto is_one_of = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    auto liberation = [](const char* stem) {
        return single(std::string(kLiberation) + stem + "-Regular.ttf",
            std::string(kLiberation) + stem + "-Bold.ttf");
    };
    // Songti, SimSun and other serif CJK faces.
    if (is_one_of({ "serif", "songti", "stsong", "simsun", "宋体", "nsimsun", "songti sc",
            "songti tc", "noto serif sc", "noto serif cjk sc", "source han serif sc",
            "source han serif cn" }))
        return { cjk("NotoSerifCJK-Regular.ttc", "NotoSerifCJK-Bold.ttc") };
    if (is_one_of({ "kaiti", "楷体", "stkaiti", "kaiti sc" }))
        return { single("/usr/share/fonts/truetype/arphic/ukai.ttc", std::nullopt) };
    // Heiti, PingFang and Hiragino: the sans CJK faces.
    if (is_one_of({ "黑体", "stheiti", "heiti sc", "pingfang", "pingfang sc", "pingfang tc",
            "hiragino sans", "hiragino sans gb" }))
        return { cjk("NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc") };
    if (is_one_of({ "times", "times new roman", "georgia" }))
        return { liberation("LiberationSerif") };
    if (is_one_of({ "arial", "helvetica" })) return { liberation("LiberationSans") };
    if (is_one_of({ "courier", "courier new" })) return { liberation("LiberationMono") };
    if (is_one_of({ "monospace", "menlo", "monaco", "consolas", "sf mono", "sfmono-regular" }))
        return { single("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
            "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf") };
    return {};
}

// File renderers: at most `max_cached_fonts()` loaded, least recently used evicted first;
// failed loads are remembered (without counting) until clear_caches.
struct ByPath {
    // A null renderer marks a load that failed; it answers later lookups without touching the disk
    // again.
    struct Entry {
        std::shared_ptr<TextRenderer> renderer;
        uint64_t tick;
    };
    std::mutex lock;
    std::unordered_map<std::string, Entry> map;
    std::atomic<uint64_t> tick { 0 };
};

// Allocated once and never deleted, so threads still running at process exit cannot meet a
// destroyed cache.
ByPath& by_path()
{
    static ByPath* instance = new ByPath;
    return *instance;
}

// Resolved family lists per engine, least recently used evicted beyond kMaxResolvedStacks.
struct Registry {
    using Key = std::pair<uint64_t, std::string>;
    // `order` points at this key's node in the list. The map and the list must hold the same keys,
    // so each insertion or removal changes both under the lock.
    struct Entry {
        std::shared_ptr<TextRenderer> renderer;
        std::list<Key>::iterator order;
    };
    std::mutex lock;
    std::map<Key, Entry> map;
    std::list<Key> order; // front = most recently used
};

Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

// Call with cache.lock held. With a cap of 2 and loaded entries at ticks 4, 7 and 9, the one at 4
// goes. An entry just loaded has the highest tick and the cap is at least 1, so it survives its
// own insertion.
void evict_beyond_cap(ByPath& cache)
{
    const size_t cap = max_cached_fonts();
    for (;;) {
        size_t loaded = 0;
        auto oldest = cache.map.end();
        for (auto it = cache.map.begin(); it != cache.map.end(); ++it) {
            if (!it->second.renderer) continue;
            ++loaded;
            if (oldest == cache.map.end() || it->second.tick < oldest->second.tick) oldest = it;
        }
        if (loaded <= cap) return;
        if (font_log()) ZRV_LOG("text", "🔤 自定义字体缓存超过 {} 个，逐出 {}", cap, oldest->first);
        cache.map.erase(oldest);
    }
}

} // namespace

size_t parse_cache_max(std::string_view value)
{
    value = trim(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    size_t n = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // Only a whole positive number counts: "+8" gives 8, while "", "0", "3x" and a value too large
    // for size_t give the default of 2. from_chars takes no plus sign, hence the prefix removed
    // above.
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || n == 0)
        return 2;
    return n;
}

// The variable is read at the first call only; changing it later has no effect in this process.
size_t max_cached_fonts()
{
    static const size_t cap = parse_cache_max(env::get("ZORV_FONT_CACHE_MAX").value_or(""));
    return cap;
}

// Double quotes come off before single ones, and the last trim drops blanks that stood inside
// them: `" PingFang SC "` becomes `pingfang sc`. A name made only of quotes ends up empty, which
// renderer_for_family skips.
std::string normalize(std::string_view name)
{
    std::string_view s = trim(name);
    while (!s.empty() && s.front() == '"')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '"')
        s.remove_suffix(1);
    while (!s.empty() && s.front() == '\'')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '\'')
        s.remove_suffix(1);
    return ascii_lower(trim(s));
}

// "serif" and "monospace" are absent because the table maps them to files.
bool is_generic(std::string_view n)
{
    return n == "system-ui" || n == "sans-serif" || n == "-apple-system" || n == "helvetica neue"
        || n == "blinkmacsystemfont";
}

std::vector<FamilyFile> candidates_for(std::string_view normalized_name)
{
    return table_lookup(normalized_name);
}

// Consults the table alone, so families registered by an engine are not found here, and the file
// is not loaded.
std::optional<std::string> family_font_path(std::string_view name)
{
    for (const auto& f : table_lookup(normalize(name)))
        if (file_exists(f.regular.path)) return f.regular.path;
    return std::nullopt;
}

namespace {

// The lock is released during the load, so two threads may load the same file at once; the later
// insertion replaces the earlier entry and both callers keep a usable renderer.
std::shared_ptr<TextRenderer> renderer_for_file_in(const FamilyFile& file, FontStorage storage)
{
    const std::string key = spec_key(file.regular);
    auto& cache = by_path();
    {
        std::lock_guard lock(cache.lock);
        if (auto it = cache.map.find(key); it != cache.map.end()) {
            it->second.tick = ++cache.tick;
            return it->second.renderer;
        }
    }
    std::shared_ptr<TextRenderer> renderer;
    auto loaded
        = TextRenderer::from_file_with_fallback(file.regular.path, file.regular.index, storage);
    if (loaded.is_error()) {
        if (font_log()) ZRV_LOG("text", "🔤 字体 {} 加载失败: {}", key, loaded.error().message);
    } else {
        renderer = loaded.release_value();
        // A missing bold file does not fail the load; the renderer just gets no bold spec.
        if (file.bold && file_exists(file.bold->path)) renderer->set_bold_spec(file.bold);
    }
    std::lock_guard lock(cache.lock);
    cache.map.insert_or_assign(key, ByPath::Entry { renderer, ++cache.tick });
    evict_beyond_cap(cache);
    return renderer;
}

} // namespace

std::shared_ptr<TextRenderer> renderer_for_file(const FamilyFile& file)
{
    return renderer_for_file_in(file, FontStorage::Mapped);
}

std::shared_ptr<TextRenderer> renderer_for_path(const std::string& path)
{
    return renderer_for_file_in(single(path, std::nullopt), FontStorage::InMemory);
}

// Null tells the caller to use its default font. That outcome is cached like any other, so a
// registration made later shows only once the engine's lists are forgotten.
std::shared_ptr<TextRenderer> renderer_for_family(std::optional<std::string_view> list_text)
{
    if (!list_text) return nullptr;
    const std::string_view list = trim(*list_text);
    if (list.empty()) return nullptr;

    const uint64_t engine = faces::current_engine();
    // The key is the list as written apart from case and outer blanks: "Arial, serif" and
    // "arial,serif" take two entries. The engine is part of it because registered families differ
    // between engines.
    Registry::Key key { engine, ascii_lower(list) };
    auto& reg = registry();
    {
        std::lock_guard lock(reg.lock);
        if (auto it = reg.map.find(key); it != reg.map.end()) {
            reg.order.splice(reg.order.begin(), reg.order, it->second.order);
            return it->second.renderer;
        }
    }

    std::shared_ptr<TextRenderer> result;
    std::string_view rest = list;
    bool done = false;
    while (!done) {
        const auto comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // Set before the `continue` below, so an empty last piece, as in "arial,", still ends the
        // loop.
        done = comma == std::string_view::npos;
        if (!done) rest.remove_prefix(comma + 1);
        const std::string n = normalize(piece);
        if (n.empty()) continue;
        // Registered names are tried before the generic test, so a program can supply its own
        // "sans-serif". If that file fails to load, the name is still looked up as a generic or
        // table name.
        if (auto registered = faces::face_path(n)) {
            if (auto r = renderer_for_path(*registered)) {
                result = r;
                break;
            }
        }
        // Names after a generic one are never reached: "sans-serif, arial" gives null.
        if (is_generic(n)) break;
        bool found = false;
        for (const auto& file : table_lookup(n)) {
            if (!file_exists(file.regular.path)) continue;
            if (auto r = renderer_for_file(file)) {
                if (font_log())
                    ZRV_LOG("text", "🔤 font-family `{}` -> {}", trim(piece), file.regular.path);
                result = r;
                found = true;
                break;
            }
        }
        if (found) break;
    }

    std::lock_guard lock(reg.lock);
    // Another thread may have stored this key while the lock was free. Pushing a second list node
    // for it would break the match between map and order.
    if (auto it = reg.map.find(key); it != reg.map.end()) {
        it->second.renderer = result;
        reg.order.splice(reg.order.begin(), reg.order, it->second.order);
        return result;
    }
    reg.order.push_front(key);
    reg.map.emplace(key, Registry::Entry { result, reg.order.begin() });
    while (reg.map.size() > kMaxResolvedStacks) {
        // The map entry goes first because the key passed to erase lives in the list node that
        // pop_back destroys.
        reg.map.erase(reg.order.back());
        reg.order.pop_back();
    }
    return result;
}

void forget_resolved_stacks(uint64_t engine)
{
    auto& reg = registry();
    std::lock_guard lock(reg.lock);
    for (auto it = reg.map.begin(); it != reg.map.end();) {
        if (it->first.first == engine) {
            // The list node must go while `it` is valid, since its position is stored in the map
            // entry.
            reg.order.erase(it->second.order);
            it = reg.map.erase(it);
        } else {
            ++it;
        }
    }
}

void forget_all_resolved_stacks()
{
    auto& reg = registry();
    std::lock_guard lock(reg.lock);
    reg.map.clear();
    reg.order.clear();
}

// Also drops remembered failures, so those files are tried again. The two locks are taken one
// after the other, never together.
void clear_caches()
{
    {
        auto& cache = by_path();
        std::lock_guard lock(cache.lock);
        cache.map.clear();
    }
    forget_all_resolved_stacks();
}

// Lists cache keys, so a face other than 0 appears with its "#index" suffix. Failed loads are left
// out.
std::vector<std::string> loaded_font_files()
{
    std::vector<std::string> out;
    auto& cache = by_path();
    {
        std::lock_guard lock(cache.lock);
        for (const auto& [path, entry] : cache.map)
            if (entry.renderer) out.push_back(path);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Counts lists of every engine, including those that resolved to null.
size_t resolved_stack_count()
{
    auto& reg = registry();
    std::lock_guard lock(reg.lock);
    return reg.map.size();
}

} // namespace zrv::text::family
