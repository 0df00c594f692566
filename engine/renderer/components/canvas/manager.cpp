/*
 * Keeps one drawing context per canvas key, together with enough of the batches drawn on it to
 * draw it again at another size. A batch enters through execute_canvas_draw, which holds the
 * global lock while the registry runs and records it, then raises the dirty flag. Keys starting
 * with "2d#" run action by action and log text ranges after the last reset; other keys keep whole
 * batch texts. When the box or ratio changes, sync_backing makes a new context and replays the
 * record, or scales the old pixels if the record is incomplete. Contexts over the byte budget are
 * dropped, but their entries and records stay.
 */
#include "engine/renderer/components/canvas/manager.h"

#include "engine/base/log.h"
#include "engine/json/json.h"
#include "engine/renderer/components/canvas/batch_json.h"
#include "engine/renderer/components/canvas/commands.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace zrv::components::canvas {

namespace {

// A mini program's canvas: effect drawings in the fast raster mode (no GPU route mirrors them).
std::unique_ptr<Canvas2DContext> manager_context(
    const std::string& key, uint32_t width, uint32_t height, float ratio)
{
    auto ctx = std::make_unique<Canvas2DContext>(
        Canvas2DContext::new_with_dpr(key, width, height, ratio));
    ctx->set_raster_mode(RasterMode::Fast);
    return ctx;
}

// The size of a context first drawn on before any layout size was noted.
constexpr uint32_t kDefaultWidth = 400;
constexpr uint32_t kDefaultHeight = 300;

struct Global {
    // Guards the manager pointer and the registry behind it; dirty is atomic and is used without
    // this lock.
    std::mutex mutex;
    std::shared_ptr<CanvasContextManager> manager = std::make_shared<CanvasContextManager>();
    std::atomic<bool> dirty { false };
};

Global& global()
{
    static Global g;
    return g;
}

bool is_2d_key(std::string_view key)
{
    return key.starts_with("2d#");
}

// Counts four bytes a pixel, widened to 64 bits before multiplying: a backing of 400 by 300 pixels
// is 480,000 bytes.
uint64_t backing_bytes(const Canvas2DContext& ctx)
{
    return uint64_t(ctx.backing()->pixels.pixel_count()) * 4;
}

// Draws the old pixels scaled onto the new backing, for a context whose log no longer holds
// everything drawn on it.
void resample_into(const Canvas2DContext& from, Canvas2DContext& to)
{
    const Canvas& src = from.backing()->pixels;
    Canvas& dst = to.backing()->pixels;
    if (src.pixel_count() == 0 || dst.pixel_count() == 0) return;
    for (uint32_t y = 0; y < dst.height(); ++y) {
        // Picks the nearest source row by integer scaling, in 64 bits so the product cannot wrap.
        // From 200 rows to 300, row 299 reads 299 * 200 / 300 = 199, the last one.
        const uint32_t sy
            = std::min(src.height() - 1, uint32_t(uint64_t(y) * src.height() / dst.height()));
        uint32_t* row = dst.row(y);
        for (uint32_t x = 0; x < dst.width(); ++x)
            row[x] = src.pixel(
                std::min(src.width() - 1, uint32_t(uint64_t(x) * src.width() / dst.width())), sy);
    }
}

} // namespace

// The scan buffer exists from the start because execute_commands dereferences it unchecked; it is
// reused from batch to batch.
CanvasContextManager::CanvasContextManager()
    : m_scanned(std::make_unique<batch_json::Batch>())
{
}

CanvasContextManager::~CanvasContextManager() = default;

// Creates a default entry for an unknown key, unlike the lookups below, which leave the registry
// as it is.
CanvasContextManager::Entry& CanvasContextManager::entry(const std::string& key)
{
    return m_entries[key];
}

// The pointer is good only until the context is replaced or dropped, which a resize, a reset
// action, a "__draw" or the budget can do.
Canvas2DContext* CanvasContextManager::context(const std::string& key)
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.context.get();
}

bool CanvasContextManager::log_truncated(const std::string& key) const
{
    auto it = m_entries.find(key);
    return it != m_entries.end() && it->second.truncated;
}

void CanvasContextManager::note_painted(const std::string& key)
{
    if (auto it = m_entries.find(key); it != m_entries.end()) it->second.last_painted = m_frame;
}

Canvas2DContext& CanvasContextManager::ensure_context(const std::string& key)
{
    Entry& e = entry(key);
    if (!e.context) {
        // A noted layout size is nonzero, so a width above 0 means that one is known.
        e.context = e.layout_width > 0
            ? manager_context(key, e.layout_width, e.layout_height, e.layout_ratio)
            : manager_context(key, kDefaultWidth, kDefaultHeight, 1);
        enforce_budget(key);
    }
    // A running counter rather than a time: a larger value means drawn on more recently.
    e.last_drawn = ++m_clock;
    return *e.context;
}

// Spares `keep`, since its caller goes on using that context. The total may stay above the budget
// when no other context qualifies.
void CanvasContextManager::enforce_budget(const std::string& keep)
{
    uint64_t total = 0;
    for (const auto& [key, e] : m_entries)
        if (e.context) total += backing_bytes(*e.context);
    bool warned = false;
    while (total > kMaxBytes) {
        // The least recently drawn context that was not painted in the last frame.
        Entry* victim = nullptr;
        for (auto& [key, e] : m_entries) {
            // In frame 10, contexts last painted in frame 9 or 10 stay, and one last painted in
            // frame 8 may go.
            if (!e.context || key == keep || e.last_painted + 1 >= m_frame) continue;
            if (!victim || e.last_drawn < victim->last_drawn) victim = &e;
        }
        if (!victim) break;
        total -= backing_bytes(*victim->context);
        // Only the context is freed. The entry keeps its log, from which sync_backing can draw the
        // canvas again.
        victim->context.reset();
        if (!warned) {
            std::cerr
                << "[Canvas] ⚠️ 画布像素超过 1 GiB，已丢弃最久未绘制的画布\n";
            warned = true;
        }
    }
}

void CanvasContextManager::sync_backing(
    const std::string& key, uint32_t css_width, uint32_t css_height, float ratio)
{
    if (css_width == 0 || css_height == 0) return;
    Entry& e = entry(key);
    // A ratio within 0.01 counts as unchanged, so going from 2 to 2.005 keeps the pixels and
    // replays nothing.
    if (e.context && e.context->css_width() == css_width && e.context->css_height() == css_height
        && std::abs(e.context->dpr() - ratio) <= 0.01f)
        return;
    auto old = std::move(e.context);
    e.context = manager_context(key, css_width, css_height, ratio);
    // A truncated log would lose drawings, so the old pixels are scaled instead. If that context
    // is already gone, whatever the log still holds is replayed.
    if (e.truncated && old) {
        resample_into(*old, *e.context);
    } else if (e.has_actions) {
        for (const LoggedBatch& logged : e.log)
            replay(*e.context, logged);
    } else {
        // Replayed oldest first, because a "__draw" with `reserve` paints over what the batches
        // before it left.
        for (const std::string& text : e.batches) {
            auto parsed = json::parse(text);
            if (parsed.is_ok() && parsed.value().is_array())
                manager::run_old_batch(e.context, parsed.value());
        }
    }
    enforce_budget(key);
}

void CanvasContextManager::note_layout_size(
    const std::string& key, uint32_t css_width, uint32_t css_height, float ratio)
{
    // Writing !(ratio > 0) next to the finite check turns away zero and negative ratios, so
    // ensure_context can use a stored size as it is.
    if (css_width == 0 || css_height == 0 || !std::isfinite(ratio) || !(ratio > 0)) return;
    Entry& e = entry(key);
    e.layout_width = css_width;
    e.layout_height = css_height;
    e.layout_ratio = ratio;
    // Once painted, the painted box decides (sync_backing at each paint).
    if (e.context && e.last_painted == 0) sync_backing(key, css_width, css_height, ratio);
}

namespace {

// Batches are mostly plain ASCII JSON, which the quick reader takes; json::parse the rest.
Result<JsonValue> parse_batch(std::string_view batch)
{
    if (auto quick = batch_json::read(batch)) return std::move(*quick);
    return json::parse(batch);
}

} // namespace

void CanvasContextManager::execute_commands(const std::string& key, std::string_view batch)
{
    if (is_2d_key(key)) {
        // Most batches are read without building a tree for each action.
        if (batch_json::scan_into(batch, *m_scanned)) {
            // The actions point into m_scanned, so the buffer may be released only after run_2d
            // returns.
            run_2d(key, batch, Actions { m_scanned.get(), nullptr });
            release_scanned();
            return;
        }
        release_scanned();
    }
    auto parsed = parse_batch(batch);
    const bool ok = parsed.is_ok() && parsed.value().is_array();
    if (!is_2d_key(key)) {
        static const JsonValue kEmpty = JsonValue::array();
        const JsonValue& actions = ok ? parsed.value() : kEmpty;
        bool reserve = false;
        if (!actions.empty() && actions[0].is_object()) {
            auto type = actions[0].find("type");
            auto res = actions[0].find("reserve");
            reserve = type != actions[0].end() && *type == "__draw" && res != actions[0].end()
                && res->is_boolean() && res->get<bool>();
        }
        Entry& e = entry(key);
        // Without `reserve` the batch does not build on earlier ones, so their texts are forgotten
        // and the record is complete again.
        if (!reserve) {
            e.batches.clear();
            e.truncated = false;
        }
        // Past the limit the batch still runs but is not kept; the mark makes a later resize scale
        // pixels instead of replaying.
        if (e.batches.size() < kMaxBatches)
            e.batches.emplace_back(batch);
        else
            e.truncated = true;
        ensure_context(key);
        manager::run_old_batch(e.context, actions);
        return;
    }
    if (!ok) return;
    run_2d(key, batch, Actions { nullptr, &parsed.value() });
}

void CanvasContextManager::release_scanned()
{
    // A very large batch's storage is not kept for the next one.
    constexpr size_t kKeptMembers = size_t(1) << 16;
    if (m_scanned->members.capacity() > kKeptMembers)
        *m_scanned = batch_json::Batch();
    else
        m_scanned->clear();
}

// Runs all actions in order, then logs those after the last "__reset". With five actions and a
// reset at index 2, the entry gets first 3 and count 2.
void CanvasContextManager::run_2d(const std::string& key, std::string_view batch, Actions actions)
{
    const size_t n = actions.size();
    Entry& e = entry(key);
    Canvas2DContext* ctx = nullptr;
    // Actions after the batch's last reset are logged, as the batch's text and where they
    // start.
    size_t first_logged = 0;
    for (size_t i = 0; i < n; ++i) {
        if (actions.is_reset(i)) {
            // Queueing ends while the context still exists; the size and ratio are read next,
            // before it is destroyed, so the blank replacement matches it.
            if (ctx) ctx->set_queue_fills(false);
            if (ctx) ctx->set_queue_images(false);
            const uint32_t w = e.context ? e.context->css_width() : kDefaultWidth;
            const uint32_t h = e.context ? e.context->css_height() : kDefaultHeight;
            const float r = e.context ? e.context->dpr() : 1.0f;
            e.context.reset();
            e.context = manager_context(key, w, h, r);
            e.log.clear();
            e.logged = 0;
            e.has_actions = true;
            e.truncated = false;
            // The old pointer now dangles. Clearing it makes the next action fetch the new context
            // and turn queueing on there.
            ctx = nullptr;
            first_logged = i + 1;
            continue;
        }
        if (!ctx) {
            ctx = &ensure_context(key);
            // A batch's plain rectangle fills are drawn together, and so are its resampled
            // image draws (bytes as one at a time).
            ctx->set_queue_fills(true);
            ctx->set_queue_images(true);
        }
        actions.run(*ctx, i);
        e.has_actions = true;
    }
    if (ctx) ctx->set_queue_fills(false);
    if (ctx) ctx->set_queue_images(false);
    // The batch was empty or ended with a reset, so there is nothing to replay.
    if (first_logged >= n) return;
    const size_t count = n - first_logged;
    // The inner min keeps the unsigned subtraction from wrapping. With room for 3 of 5 actions,
    // the first 3 are logged and the entry is marked truncated.
    const size_t room = kMaxActions - std::min(kMaxActions, e.logged);
    if (count > room) e.truncated = true;
    const size_t kept = std::min(count, room);
    if (kept == 0) return;
    e.log.push_back({ std::string(batch), uint32_t(first_logged), uint32_t(kept) });
    e.logged += kept;
}

// Draws a logged range without logging it again. `scanned` and `parsed` are locals that must
// outlive `actions`, which only points at them.
void CanvasContextManager::replay(Canvas2DContext& ctx, const LoggedBatch& logged)
{
    auto scanned = batch_json::scan(logged.text);
    Result<JsonValue> parsed = JsonValue();
    if (!scanned) parsed = parse_batch(logged.text);
    const Actions actions { scanned ? &*scanned : nullptr,
        !scanned && parsed.is_ok() && parsed.value().is_array() ? &parsed.value() : nullptr };
    // If the text can be neither scanned nor parsed to an array, size() is 0 and the loop does not
    // run.
    const size_t end = std::min<size_t>(actions.size(), size_t(logged.first) + logged.count);
    ctx.set_queue_fills(true);
    ctx.set_queue_images(true);
    for (size_t i = logged.first; i < end; ++i)
        actions.run(ctx, i);
    ctx.set_queue_fills(false);
    ctx.set_queue_images(false);
}

size_t CanvasContextManager::Actions::size() const
{
    return scanned ? scanned->elements.size() : tree ? tree->size() : 0;
}

// Needs i < size(), which also ensures that one of the two pointers is set.
bool CanvasContextManager::Actions::is_reset(size_t i) const
{
    auto tree_reset = [](const JsonValue& action) {
        auto type = action.is_object() ? action.find("type") : action.end();
        return action.is_object() && type != action.end() && *type == "__reset";
    };
    if (!scanned) return tree_reset((*tree)[i]);
    const batch_json::Batch::Element& e = scanned->elements[i];
    // A negative index means absent: `tree` is set for an element held as a JSON tree, `type` for
    // one with a scanned type member.
    if (e.tree >= 0) return tree_reset(scanned->trees[size_t(e.tree)]);
    if (e.type < 0) return false;
    const batch_json::Member& type = scanned->members[size_t(e.type)];
    return type.kind == batch_json::Member::Kind::String && type.text() == "__reset";
}

void CanvasContextManager::Actions::run(Canvas2DContext& ctx, size_t i) const
{
    if (scanned)
        commands::run_action(ctx, *scanned, i);
    else
        commands::run_command(ctx, (*tree)[i]);
}

namespace manager {

std::unique_lock<std::mutex> lock()
{
    return std::unique_lock(global().mutex);
}

// The lock parameter is unused and serves as proof that the caller holds it. The reference must
// not outlive that lock, since park, unpark and reset swap the registry.
CanvasContextManager& instance(const std::unique_lock<std::mutex>&)
{
    return *global().manager;
}

void execute_canvas_draw(const std::string& key, std::string_view batch)
{
    static const bool log = std::getenv("ZORV_CANVAS_LOG") != nullptr;
    if (log) ZRV_LOG("canvas", "execute_canvas_draw: {} commands for '{}'", batch.size(), key);
    {
        auto held = lock();
        instance(held).execute_commands(key, batch);
    }
    // Raised after the batch has run, so whoever sees it true finds the drawing done.
    global().dirty.store(true);
}

bool take_changed()
{
    // Reads and clears in one step, so a batch finishing at the same moment is not missed.
    return global().dirty.exchange(false);
}

std::shared_ptr<CanvasContextManager> park()
{
    auto held = lock();
    auto out = std::move(global().manager);
    // A fresh registry goes in at once, because instance() dereferences the pointer without a
    // check.
    global().manager = std::make_shared<CanvasContextManager>();
    return out;
}

void unpark(std::shared_ptr<CanvasContextManager> parked)
{
    if (!parked) return;
    auto held = lock();
    global().manager = std::move(parked);
}

void reset()
{
    auto held = lock();
    global().manager = std::make_shared<CanvasContextManager>();
}

// Takes the owning pointer by reference because each "__draw" replaces the context, and the caller
// must end up with the last one.
void run_old_batch(std::unique_ptr<Canvas2DContext>& ctx, const JsonValue& actions)
{
    if (!ctx || !actions.is_array()) return;
    for (const JsonValue& action : actions) {
        auto type = action.is_object() ? action.find("type") : action.end();
        if (action.is_object() && type != action.end() && *type == "__draw") {
            auto res = action.find("reserve");
            const bool clear = !(res != action.end() && res->is_boolean() && res->get<bool>());
            if (clear) {
                std::lock_guard guard(ctx->backing()->mutex);
                ctx->backing()->pixels.clear(0);
            }
            // The new context is built from the old one before the assignment frees it.
            ctx = std::make_unique<Canvas2DContext>(ctx->fresh_sharing_backing());
            continue;
        }
        commands::run_command(*ctx, action);
    }
}

} // namespace manager

} // namespace zrv::components::canvas
