/*
 * Holds the one open viewer and moves it through opening, open and closing. Requests build the
 * state, pointer events change it, and a tick per frame retires finished animations and carries
 * out a delayed close. What is shown is not stored as it moves: the look is computed from the
 * state and a time, so springs and returns need just their start values. Animations run on the
 * frame clock, while release speeds use the input clock. Code that changes the current item or the
 * phase must sync the video afterwards.
 */
#include "engine/base/numeric.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/image_preview/raster.h"
#include "engine/host/overlay/image_preview/state.h"
#include "engine/json/json.h"

#include <algorithm>
#include <cmath>

namespace zrv::overlay::image_preview {

namespace detail {
thread_local std::optional<Preview> t_preview;
thread_local float t_top = 20;
thread_local float t_bottom = 0;
thread_local std::optional<motion::Look> t_frame_look;
thread_local uint32_t t_last_w = 0;
thread_local uint32_t t_last_h = 0;
} // namespace detail

using detail::t_preview;

namespace {

constexpr float kSpringRate = 20;

// Offset and speed, in pages and pages per second, of a critically damped spring that comes to
// rest at 0. From offset 0.5 at rest, 0.1 s later it is e^-2 * (0.5 + 10 * 0.1), about 0.2. The
// second value is the derivative of the first, so both must change together.
std::pair<float, float> spring_at(const Spring& s, double now)
{
    const float t = float(std::max(now - s.start, 0.0));
    const float a = s.start_offset, b = s.start_speed;
    const float e = std::exp(-kSpringRate * t);
    return { e * (a + (b + kSpringRate * a) * t),
        e * (b - kSpringRate * (b + kSpringRate * a) * t) };
}

float round_half_away(float v)
{
    return std::round(v);
}

uint32_t last_index(const Preview& p)
{
    return p.items.empty() ? 0 : uint32_t(p.items.size() - 1);
}

uint32_t limit_index(float v, const Preview& p)
{
    const float r = round_half_away(v);
    // Written as a negation so that NaN also gives 0; the cap in the next line keeps the cast
    // within uint32_t.
    if (!(r > 0)) return 0;
    return std::min<uint32_t>(uint32_t(std::min(r, 4e9f)), last_index(p));
}

bool on_close_button(const Preview& p, float x, float y)
{
    // A 44 px square around the button's centre. It depends on the view width, so the view must be
    // up to date before the test.
    const float cx = p.view.w - 32, cy = detail::t_top + 24;
    return std::fabs(x - cx) <= 22 && std::fabs(y - cy) <= 22;
}

void start_closing(Preview& p, const motion::Look& look, double now)
{
    p.phase = Phase { Phase::Kind::Closing, now, look };
}

const Item* current_item(const Preview& p)
{
    return p.current < p.items.size() ? &p.items[p.current] : nullptr;
}

bool current_is_video(const Preview& p)
{
    const Item* item = current_item(p);
    return item && !item->video_src.empty();
}

void reset_zoom(Preview& p)
{
    p.zoom.rest_at({ 1, 0, 0 });
}

// Returns true when the viewer closed.
bool tick(double now)
{
    Preview& p = *t_preview;
    if (p.spring) {
        const auto [x, v] = spring_at(*p.spring, now);
        // The exponential never quite reaches 0, so without this cut-off the spring would keep
        // animating() true for good.
        if (std::fabs(x) < 0.001f && std::fabs(v) < 0.02f) {
            p.spring.reset();
            p.dirty = true;
        }
    }
    if (p.drag_return && now - p.drag_return->start >= 0.26) {
        p.drag_return.reset();
        p.dirty = true;
    }
    if (p.zoom.tick(now)) p.dirty = true;
    // A single tap closes only once the double-tap window of the same 0.25 s has passed. The look
    // is taken while the phase is still the old one, so the closing starts from what is on screen.
    if (p.pending_close && now - *p.pending_close >= 0.25) {
        p.pending_close.reset();
        p.last_tap.reset();
        start_closing(p, look_at(p, now), now);
    }
    if (p.phase.kind == Phase::Kind::Opening && now - p.phase.start >= 0.28) {
        p.phase.kind = Phase::Kind::Open;
        p.dirty = true;
    } else if (p.phase.kind == Phase::Kind::Closing && now - p.phase.start >= 0.22) {
        clear();
        return true;
    }
    return false;
}

void prefetch()
{
    const Preview& p = *t_preview;
    // Waits until the viewer is at rest with a known output size, so that loading neighbours does
    // not compete with a drag or a page spring.
    if (detail::t_last_w == 0 || p.phase.kind != Phase::Kind::Open || p.press || p.spring) return;
    const auto wants = [&](uint32_t i) {
        const std::string& url = p.items[i].url;
        return !url.empty() && !raster::cached(url, detail::t_last_w, detail::t_last_h);
    };
    std::optional<uint32_t> next;
    // At most one request per call. The next item gets its turn once the previous one is cached or
    // has no url.
    if (p.current > 0 && wants(p.current - 1))
        next = p.current - 1;
    else if (p.current + 1 < p.items.size() && wants(p.current + 1))
        next = p.current + 1;
    if (next) raster::request(p.items[*next].url, detail::t_last_w, detail::t_last_h);
}

std::vector<std::string> texts_of(const JsonValue& request, const char* key)
{
    std::vector<std::string> out;
    if (!request.is_object()) return out;
    const auto it = request.find(key);
    if (it == request.end() || !it->is_array()) return out;
    // Entries that are not strings become empty ones instead of being dropped, so index i in
    // "urls" and in "videos" still means the same item.
    for (const JsonValue& v : *it)
        out.push_back(v.is_string() ? v.get<std::string>() : std::string());
    return out;
}

} // namespace

double frame_now()
{
    return action_sheet::frame_time();
}

const Preview* state()
{
    return t_preview ? &*t_preview : nullptr;
}

void open(const JsonValue& request)
{
    const std::vector<std::string> urls = texts_of(request, "urls");
    const std::vector<std::string> videos = texts_of(request, "videos");
    std::vector<Item> items;
    bool any = false;
    for (size_t i = 0; i < urls.size(); ++i) {
        Item item { urls[i], i < videos.size() ? videos[i] : std::string() };
        any = any || !item.url.empty() || !item.video_src.empty();
        items.push_back(std::move(item));
    }
    // A request with nothing to show leaves a viewer that is already open untouched. Past this
    // point the request is known to be an object, as otherwise there would be no urls.
    if (!any) return;
    uint32_t start = 0;
    // A string picks the first equal url, or item 0 when none matches. A number is an index,
    // limited to the last item further down: 7 with three items opens index 2, while 2.5 or a
    // negative number stays at 0.
    if (const auto it = request.find("current"); it != request.end()) {
        if (it->is_string()) {
            const std::string c = it->get<std::string>();
            const auto hit = std::find(urls.begin(), urls.end(), c);
            start = hit == urls.end() ? 0 : uint32_t(hit - urls.begin());
        } else if (it->is_number_unsigned()) {
            start = uint32_t(std::min<uint64_t>(it->get<uint64_t>(), UINT32_MAX));
        } else if (it->is_number_float()) {
            // A whole non-negative number only; saturating for the far ones.
            const double d = it->get<double>();
            if (d >= 0 && d == std::floor(d)) start = saturate_cast<uint32_t>(d);
        }
    }
    raster::clear_cache();
    const double now = frame_now();
    Preview p;
    p.items = std::move(items);
    p.opened_at = now;
    p.opened_wall = input_clock::now();
    p.phase = Phase { Phase::Kind::Opening, now, {} };
    p.current = std::min<uint32_t>(start, last_index(p));
    t_preview = std::move(p);
    sync_video();
}

bool take_requests(std::span<const JsonValue> requests)
{
    bool changed = false;
    for (const JsonValue& r : requests) {
        open(r);
        changed = changed || t_preview.has_value();
    }
    if (!t_preview) return changed;
    // A finished close has already cleared the state, so nothing below may run.
    if (tick(frame_now())) return true;
    // Comes after the tick, which may have started closing and so must stop the video.
    sync_video();
    prefetch();
    return changed || animating();
}

void clear()
{
    t_preview.reset();
    detail::t_frame_look.reset();
    video::set_active(std::nullopt);
    raster::clear_cache();
}

void begin_close()
{
    // A second call while closing must not restart the animation.
    if (!t_preview || t_preview->phase.kind == Phase::Kind::Closing) return;
    const double now = frame_now();
    t_preview->press.reset();
    // Left set, this would make the tick start the closing a second time.
    t_preview->pending_close.reset();
    t_preview->last_tap.reset();
    start_closing(*t_preview, look_at(*t_preview, now), now);
    sync_video();
}

bool visible()
{
    return t_preview.has_value();
}

bool opaque()
{
    // A drag down and its way back let the page show through, so neither counts as opaque.
    return t_preview && t_preview->phase.kind == Phase::Kind::Open && !t_preview->drag_return
        && !(t_preview->press && t_preview->press->axis == 1);
}

bool covers_page()
{
    if (!t_preview) {
        detail::t_frame_look.reset();
        return false;
    }
    detail::t_frame_look = look_at(*t_preview, frame_now());
    return detail::t_frame_look->backdrop >= 0.999f;
}

bool animating()
{
    if (!t_preview) return false;
    const Preview& p = *t_preview;
    // Waiting alone keeps frames coming for no more than 10 s after opening.
    if (p.waiting && input_clock::now() - p.opened_wall < 10) return true;
    if (const auto src = video::active(); src && video::has_new_frame(*src)) return true;
    return p.dirty || p.press || p.spring || p.drag_return || p.zoom.animating() || p.pending_close
        || p.phase.kind != Phase::Kind::Open;
}

bool wants_frames()
{
    return animating() || (t_preview && video::active().has_value());
}

std::optional<std::string> current()
{
    if (!t_preview) return std::nullopt;
    const Item* item = current_item(*t_preview);
    return item ? std::optional(item->url) : std::nullopt;
}

void set_insets(float top, float bottom)
{
    detail::t_top = std::isfinite(top) ? top : 0;
    detail::t_bottom = bottom > 0 ? bottom : 0;
}

void sync_video()
{
    if (t_preview && t_preview->phase.kind != Phase::Kind::Closing && current_is_video(*t_preview))
        video::set_active(current_item(*t_preview)->video_src);
    else
        video::set_active(std::nullopt);
}

float pos_at(const Preview& p, double now)
{
    if (p.press && p.press->axis == 0) {
        const float n = float(p.items.size());
        // The page follows the finger in view widths: 187.5 px to the left in a 375 px view adds
        // half a page.
        const float page = p.press->page_at_press
            - (p.press->latest.x - p.press->origin.x) / std::max(p.view.w, 1.0f);
        // Beyond the first or last item the drag resists and never reaches half a page: one full
        // page too far shows as 0.25.
        if (page < 0) return -0.5f * std::fabs(page) / (std::fabs(page) + 1);
        if (page > n - 1) {
            const float d = page - (n - 1);
            return (n - 1) + 0.5f * d / (d + 1);
        }
        return page;
    }
    // Without paging, the page stays where the press caught it, possibly between two items, unless
    // a spring was started during the press.
    if (p.press)
        return p.spring ? float(p.current) + spring_at(*p.spring, now).first
                        : p.press->page_at_press;
    return float(p.current) + (p.spring ? spring_at(*p.spring, now).first : 0.0f);
}

namespace {

// Dragging up moves the item at a quarter of the finger's way, with no shrinking or fading.
// Dragging 200 px down in a 667 px view gives f of about 0.3, scale 0.865 and backdrop 0.39; the
// backdrop never falls below 0.08.
void dismiss_look(motion::Look& l, float dx, float raw, float view_h)
{
    l.dx = dx;
    l.dy = raw >= 0 ? raw : raw * 0.25f;
    const float f = std::min(std::max(raw, 0.0f) / std::max(view_h, 1.0f), 1.0f);
    l.scale = 1 - 0.45f * f;
    l.backdrop = 1 - 0.92f * std::min(2.2f * f, 1.0f);
}

} // namespace

motion::Look look_at(const Preview& p, double now)
{
    motion::Look l;
    l.page_pos = pos_at(p, now);
    if (p.press && p.press->axis == 1) {
        dismiss_look(l, p.press->latest.x - p.press->origin.x,
            p.press->latest.y - p.press->origin.y, p.view.h);
    } else if (p.drag_return) {
        const float t = float(std::max(now - p.drag_return->start, 0.0));
        const float q = 1 - std::min(t / 0.26f, 1.0f);
        const float k = q * q * q;
        // Shrinking the released offset and running it through the same formula brings position,
        // scale and backdrop back together. The 0.26 s must match the tick's limit, or the return
        // would be cut short.
        dismiss_look(l, p.drag_return->dx * k, p.drag_return->dy * k, p.view.h);
    }
    const float elapsed = float(std::max(now - p.phase.start, 0.0));
    switch (p.phase.kind) {
    case Phase::Kind::Opening:
        return l.opening(elapsed);
    case Phase::Kind::Open:
        return l;
    case Phase::Kind::Closing:
        // Uses the snapshot and ignores the live look, so later state changes cannot move an item
        // that is closing.
        return motion::Look::closing(p.phase.snapshot, elapsed);
    }
    return l;
}

namespace input {

// Moves to the nearest item and hands the rest to the spring, so the shown position does not jump:
// page 1.3 becomes item 1 with offset 0.3. The velocity is in pages per second.
void settle(Preview& p, double now, float page, float velocity)
{
    const uint32_t target = limit_index(page, p);
    p.current = target;
    p.spring = Spring { now, page - float(target), velocity };
}

bool on_press(float view_w, float view_h, float x, float y)
{
    if (!t_preview) return false;
    Preview& p = *t_preview;
    if (p.phase.kind == Phase::Kind::Closing) return true;
    const double now = frame_now();
    p.view = { view_w, view_h };
    // Read before the spring is dropped; afterwards pos_at would report the target item and the
    // picture would jump under the finger.
    const float page = pos_at(p, now);
    const bool moving = p.spring.has_value();
    p.spring.reset();
    p.drag_return.reset();
    p.zoom.freeze(now);
    Press press;
    press.tracker.push(input_clock::now(), x, y);
    const ZoomValue z = p.zoom.at(now);
    press.pan_at_press = { z.x, z.y };
    press.origin = press.latest = { x, y };
    press.page_at_press = page;
    press.moving_at_press = moving;
    press.on_close = on_close_button(p, x, y);
    p.press = press;
    p.pinch.reset();
    p.second.reset();
    p.pinch_ended = false;
    p.dirty = true;
    return true;
}

namespace {

// Free up to the limit, then ever stiffer, with at most 0.35 of the view beyond it. With limit 100
// and view 375, a raw pan of 300 gives about 179.
float rubber(float raw, float limit, float view)
{
    if (std::fabs(raw) <= limit) return raw;
    const float o = std::fabs(raw) - limit, k = 0.35f * view;
    return std::copysign(limit + k * o / (k + o), raw);
}

} // namespace

bool on_move(float x, float y)
{
    if (!t_preview || !t_preview->press) return t_preview.has_value();
    Preview& p = *t_preview;
    Press& press = *p.press;
    const double now = frame_now();
    // After a pinch the remaining finger starts a new drag from here, as the old origin would make
    // the pan jump. At fitted size it only holds, so the end of a pinch cannot turn the page.
    if (p.pinch_ended) {
        p.pinch_ended = false;
        press.origin = { x, y };
        const ZoomValue z = p.zoom.at(now);
        press.pan_at_press = { z.x, z.y };
        press.axis = z.scale > 1.01f ? 2 : 3;
    }
    press.latest = { x, y };
    press.tracker.push(input_clock::now(), x, y);
    switch (press.axis) {
    case 2: {
        const float s = p.zoom.at(now).scale;
        const float rx = press.pan_at_press.x + (x - press.origin.x);
        const float ry = press.pan_at_press.y + (y - press.origin.y);
        const float lx = std::max((s * p.fit.w - p.view.w) / 2, 0.0f);
        const float ly = std::max((s * p.fit.h - p.view.h) / 2, 0.0f);
        p.zoom.rest_at({ s, rubber(rx, lx, p.view.w), rubber(ry, ly, p.view.h) });
        p.dirty = true;
        break;
    }
    case 3:
        if (p.pinch && p.second) p.zoom.rest_at(p.pinch->update(press.latest, *p.second, p.view));
        p.dirty = true;
        break;
    case 255: {
        // A press that began on the close button never becomes a drag.
        if (press.on_close) break;
        const float dx = x - press.origin.x, dy = y - press.origin.y;
        const float m = std::max(std::fabs(dx), std::fabs(dy));
        if (m < 8) break;
        if (p.zoom.at(now).scale > 1.01f) {
            press.axis = 2;
        } else {
            // Dismissing needs a mostly downward move from a page at rest: 12 px down with 9 px
            // sideways dismisses, since 12 > 10.8, but with 11 px sideways it pages.
            const bool whole
                = std::fabs(press.page_at_press - std::trunc(press.page_at_press)) < 0.001f;
            press.axis
                = dy > 0 && std::fabs(dy) > 1.2f * std::fabs(dx) && !press.moving_at_press && whole
                ? 1
                : 0;
        }
        p.dirty = true;
        break;
    }
    default:
        p.dirty = true;
        break;
    }
    return true;
}

bool on_pointer2(int32_t phase, float view_w, float view_h, float x, float y)
{
    if (!t_preview) return false;
    Preview& p = *t_preview;
    if (p.phase.kind == Phase::Kind::Closing) return true;
    const double now = frame_now();
    if (phase == 0) {
        if (!p.press || p.spring || current_is_video(p)) return true;
        const uint8_t axis = p.press->axis;
        // A drag that already pages or dismisses keeps its meaning; the second finger is consumed
        // without effect.
        if (axis != 2 && axis != 3 && axis != 255) return true;
        p.view = { view_w, view_h };
        p.press->axis = 3;
        p.drag_return.reset();
        // An earlier tap must not close the viewer in the middle of the pinch.
        p.pending_close.reset();
        p.last_tap.reset();
        p.pinch = zoom::Pinch::begin(p.zoom.at(now), p.press->latest, { x, y }, p.view);
        p.second = Point2 { x, y };
        p.dirty = true;
    } else if (phase == 1) {
        if (p.press && p.pinch) {
            p.second = Point2 { x, y };
            p.zoom.rest_at(p.pinch->update(p.press->latest, *p.second, p.view));
            p.dirty = true;
        }
    } else if (p.pinch) {
        p.pinch.reset();
        p.second.reset();
        p.pinch_ended = true;
        p.zoom.settle(now, p.fit, p.view);
        p.dirty = true;
    }
    return true;
}

bool on_release(float x, float y)
{
    if (!t_preview || !t_preview->press) return t_preview.has_value();
    Preview& p = *t_preview;
    const double now = frame_now();
    p.press->latest = { x, y };
    // The look and the speed both depend on the press, so they are taken before it is reset.
    const motion::Look L = look_at(p, now);
    const Point2 v = p.press->tracker.velocity(input_clock::now());
    const Press press = *p.press;
    p.press.reset();
    p.dirty = true;
    const float W = p.view.w;
    switch (press.axis) {
    case 1: {
        const float dy = y - press.origin.y;
        if (dy > 90 || v.y > 700)
            start_closing(p, L, now);
        else
            p.drag_return = DragReturn { now, x - press.origin.x, dy };
        break;
    }
    case 0: {
        const float dx = x - press.origin.x;
        uint32_t target;
        // A quarter of the width or a fast flick turns one page, counted from where the press
        // caught it: caught at 1.4, a swipe left goes to 2 and a swipe right to 1. Shorter drags
        // settle on the nearest item.
        if (dx <= -0.25f * W || v.x < -450)
            target = std::min<uint32_t>(
                uint32_t(std::max(std::floor(press.page_at_press) + 1, 0.0f)), last_index(p));
        else if (dx >= 0.25f * W || v.x > 450)
            target = uint32_t(std::max(std::ceil(press.page_at_press) - 1, 0.0f));
        else
            target = limit_index(L.page_pos, p);
        target = std::min(target, last_index(p));
        if (target != p.current) reset_zoom(p);
        p.current = target;
        // The sign flips because the page number grows as the finger moves left: -750 px/s in a
        // 375 px view is +2 pages per second.
        p.spring = Spring { now, L.page_pos - float(target), -v.x / std::max(W, 1.0f) };
        break;
    }
    case 2: {
        const ZoomValue z = p.zoom.at(now);
        const float raw = press.pan_at_press.x + (x - press.origin.x);
        const int64_t neighbour = raw > 0 ? int64_t(p.current) - 1 : int64_t(p.current) + 1;
        const float limit = std::max((p.fit.w * z.scale - W) / 2, 0.0f);
        // Turning the page from a zoomed item takes a raw pan of 20% of the view beyond its edge.
        // At scale 2 with item and view 375 px wide, that is more than 187.5 + 75 = 262.5 px.
        if (neighbour >= 0 && neighbour < int64_t(p.items.size()) && std::fabs(z.x) > limit
            && std::fabs(raw) - limit > 0.2f * W) {
            reset_zoom(p);
            // The offset is -1 towards the next item and +1 towards the previous, so the animation
            // starts at the page just left. It must be computed before p.current changes.
            p.spring = Spring { now, float(int64_t(p.current) - neighbour), 0 };
            p.current = uint32_t(neighbour);
        } else {
            p.zoom.settle(now, p.fit, p.view);
        }
        break;
    }
    case 3:
        p.zoom.settle(now, p.fit, p.view);
        break;
    default:
        // The order matters: a tap that stopped a moving page only settles it, and a tap on a
        // video toggles it at once, so neither arms the delayed close.
        if (press.on_close && on_close_button(p, x, y)) {
            start_closing(p, L, now);
        } else if (press.moving_at_press) {
            settle(p, now, L.page_pos, 0);
        } else if (current_is_video(p)) {
            video::toggle(current_item(p)->video_src);
        } else if (p.last_tap && now - p.last_tap->t < 0.25
            && std::hypot(x - p.last_tap->x, y - p.last_tap->y) < 40) {
            // The second tap, timed from release to release, cancels the close armed by the first.
            p.last_tap.reset();
            p.pending_close.reset();
            p.zoom.double_tap(now, { x, y }, p.fit, p.view);
        } else {
            p.last_tap = Preview::Tap { now, x, y };
            p.pending_close = now;
        }
        break;
    }
    // The release may have changed the item or begun closing, and either can change which video
    // plays.
    sync_video();
    return true;
}

} // namespace input

} // namespace zrv::overlay::image_preview
