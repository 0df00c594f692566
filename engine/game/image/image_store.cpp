/*
 * Keeps a game's image objects and the pictures they show. A script call that sets a source either
 * finds the picture in the cache, joins a load already in flight, or hands a new job to the
 * loader; poll later collects finished loads and gives each picture to the objects still asking
 * for it. Results reach the game as queued completions and log lines taken afterwards. Objects and
 * cache share pictures through reference counts, which decide what may be evicted when the byte
 * budget is exceeded.
 */
#include "engine/game/image/image_store.h"

#include <charconv>
#include <fmt/format.h>

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/js/js_runtime.h"
#include "engine/js/value_text.h"

namespace zrv::game::image {

namespace {

// The whole value must parse: "64" gives 64 << 20 = 67108864 bytes, while "64MB" leaves characters
// over and falls back to 256 MiB. The cap of 2^40 keeps the shift within 64 bits.
uint64_t budget_from_env()
{
    if (auto v = env::get("ZORV_GAME_IMG_BUDGET_MB")) {
        uint64_t mb = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), mb);
        if (ec == std::errc() && end == v->data() + v->size() && mb <= (1ull << 40))
            return mb << 20;
    }
    return 256ull << 20;
}

} // namespace

const components::canvas::RowSpans& Decoded::spans() const
{
    static const components::canvas::RowSpans none;
    if (!span_cell) return none;
    // Several threads may draw the same picture at once; call_once lets one build the runs while
    // the others wait. Without pixels the runs stay empty.
    std::call_once(span_cell->once, [this] {
        if (pixels) span_cell->spans = components::canvas::RowSpans::build(*pixels, width, height);
    });
    return span_cell->spans;
}

ImageStore::ImageStore(std::filesystem::path root)
    : m_root(std::move(root))
    , m_budget(budget_from_env())
    , m_log_enabled(env::get("ZORV_IMG_LOG").has_value())
{
}

uint32_t ImageStore::create()
{
    // Ids start at 1, so the 0 that id_of yields for a missing or non-numeric argument does not
    // match a fresh object.
    const uint32_t id = m_next_id++;
    m_objs.emplace(id, Obj {});
    return id;
}

void ImageStore::set_src(uint32_t id, std::string_view source)
{
    auto it = m_objs.find(id);
    if (it == m_objs.end()) return;
    Obj& obj = it->second;
    // Raised even for an empty source, so that a load still in flight for the old one no longer
    // matches. If object 3 asks for a.png (generation 1) and then b.png (generation 2), the waiter
    // (3, 1) is passed over when a.png arrives.
    ++obj.generation;
    obj.src = key_of(source);
    obj.image.reset();
    if (obj.src.empty()) return;
    ++m_clock;
    if (auto cached = m_cache.find(obj.src); cached != m_cache.end()) {
        cached->second.last_use = m_clock;
        obj.image = cached->second.image;
        // A cache hit is reported through the same queue as a finished load, so the game hears of
        // it the same way.
        m_completions.push_back({ id, obj.image->width, obj.image->height, std::nullopt });
        return;
    }
    if (auto waiting = m_pending.find(obj.src); waiting != m_pending.end()) {
        // One load serves every object waiting for the key; submitting again would decode the
        // picture twice.
        waiting->second.emplace_back(id, obj.generation);
        return;
    }
    m_pending[obj.src].emplace_back(id, obj.generation);
    m_loader.submit(obj.src, m_root);
}

std::shared_ptr<const Decoded> ImageStore::get(uint32_t id)
{
    auto it = m_objs.find(id);
    if (it == m_objs.end() || !it->second.image) return nullptr;
    ++m_clock;
    // Reading counts as use, which moves the picture towards the end of the eviction order.
    if (auto cached = m_cache.find(it->second.src); cached != m_cache.end())
        cached->second.last_use = m_clock;
    return it->second.image;
}

void ImageStore::free(uint32_t id)
{
    // A load in flight is not cancelled: deliver finds no object for the waiter, yet still caches
    // the picture.
    m_objs.erase(id);
}

void ImageStore::poll(std::optional<std::chrono::milliseconds> wait)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // One deadline covers the whole call, however many loads arrive within it.
    if (wait) deadline = std::chrono::steady_clock::now() + *wait;
    for (;;) {
        std::optional<Loader::Done> done;
        if (deadline && !m_pending.empty())
            done = m_loader.recv_until(*deadline);
        else
            done = m_loader.try_recv();
        if (!done) break;
        deliver(std::move(*done));
    }
    // Runs even when nothing arrived, since freed objects may have made pictures evictable.
    enforce_budget();
}

void ImageStore::deliver(Loader::Done done)
{
    std::vector<std::pair<uint32_t, uint64_t>> waiters;
    if (auto it = m_pending.find(done.key); it != m_pending.end()) {
        waiters = std::move(it->second);
        m_pending.erase(it);
    }
    // A waiter counts only if its object still exists and has not been given another source since.
    auto current = [&](const std::pair<uint32_t, uint64_t>& w) -> Obj* {
        auto it = m_objs.find(w.first);
        return it != m_objs.end() && it->second.generation == w.second ? &it->second : nullptr;
    };
    if (done.result.is_ok()) {
        ++m_decode_count;
        auto image = std::make_shared<const Decoded>(done.result.release_value());
        if (m_log_enabled)
            m_logs.push_back(fmt::format("🖼 解码 #{} {}×{} {:.1f}ms {}", m_decode_count,
                image->width, image->height, done.elapsed_ms, short_text(done.key)));
        ++m_clock;
        // Cached even if no waiter is left. A failure is not cached, so setting the source again
        // starts a new load.
        m_cache[done.key] = Entry { image, m_clock };
        for (const auto& w : waiters) {
            if (Obj* obj = current(w)) {
                obj->image = image;
                m_completions.push_back({ w.first, image->width, image->height, std::nullopt });
            }
        }
        return;
    }
    const std::string why = done.result.error().message;
    if (m_log_enabled)
        m_logs.push_back(fmt::format("🖼 失败 {}：{}", short_text(done.key), why));
    for (const auto& w : waiters)
        if (current(w)) m_completions.push_back({ w.first, 0, 0, why });
}

void ImageStore::enforce_budget()
{
    uint64_t total = cached_bytes();
    if (total <= m_budget) {
        m_over_budget_warned = false;
        return;
    }
    std::vector<std::pair<uint64_t, std::string>> candidates;
    for (const auto& [key, entry] : m_cache)
        if (entry.image.use_count() == 1) candidates.emplace_back(entry.last_use, key);
    // Least recently used first. With a budget of 256 MiB, 300 cached and candidates of 30 and 20,
    // both go: 270 is still too much, 250 is not.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [use, key] : candidates) {
        if (total <= m_budget) break;
        auto it = m_cache.find(key);
        const uint64_t bytes = it->second.image->bytes();
        if (m_log_enabled)
            m_logs.push_back(
                fmt::format("🖼 淘汰 {}（{}KB）", short_text(key), bytes / 1024));
        total -= bytes;
        m_cache.erase(it);
    }
    // Warns once per stretch over budget; the flag is cleared by a later call that starts within
    // it.
    if (total > m_budget && !m_over_budget_warned) {
        m_over_budget_warned = true;
        m_memory_pressure = true;
        m_logs.push_back(
            fmt::format("⚠️ 图片缓存 {}MB 超过预算 {}MB，且都还被 Image "
                        "对象引用：发 memoryWarning",
                total >> 20, m_budget >> 20));
    }
}

// Ignores the budget and the time of last use: whatever the cache alone holds goes. Returns the
// pixel bytes released.
uint64_t ImageStore::trim_unreferenced()
{
    uint64_t freed = 0;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->second.image.use_count() == 1) {
            freed += it->second.image->bytes();
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
    return freed;
}

uint64_t ImageStore::cached_bytes() const
{
    uint64_t total = 0;
    for (const auto& [key, entry] : m_cache)
        total += entry.image->bytes();
    return total;
}

Result<void> register_natives(js::JsRuntime& rt, std::shared_ptr<ImageStore> store)
{
    auto id_of = [](std::span<const JS::Value> args) {
        return !args.empty() && args[0].isNumber() ? saturate_cast<uint32_t>(args[0].toNumber())
                                                   : 0u;
    };
    // Each native holds its own reference to the store, which therefore lives as long as the
    // registered functions.
    ZRV_TRY(rt.register_fast("__game_img_new",
        [store](
            JSContext*, std::span<const JS::Value>, JS::MutableHandleValue rval) -> Result<void> {
            rval.setNumber(double(store->create()));
            return {};
        }));
    ZRV_TRY(rt.register_fast("__game_img_src",
        [store, id_of](JSContext* cx, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            std::string src;
            // A missing or non-string source becomes the empty text, which clears the object's
            // picture and starts no load.
            if (args.size() > 1 && args[1].isString())
                src = js::string_to_utf8(cx, args[1].toString()).value_or(std::string());
            store->set_src(id_of(args), src);
            return {};
        }));
    return rt.register_fast("__game_img_free",
        [store, id_of](JSContext*, std::span<const JS::Value> args,
            JS::MutableHandleValue rval) -> Result<void> {
            rval.setUndefined();
            store->free(id_of(args));
            return {};
        });
}

} // namespace zrv::game::image
