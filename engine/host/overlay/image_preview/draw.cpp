/*
 * Paints one frame of the image preview: render() darkens the frame it is given, places the one or
 * two items in sight, and lets chrome::draw add the close button, play button and counter on top.
 * An item shows its active video's frame if there is one, otherwise its cached raster, otherwise
 * the full picture while a raster is requested. Offsets and insets are in units that s turns into
 * pixels. The video functions keep the viewer's single player in thread-local state, and painting
 * a video frame through frame() is what makes has_new_frame() false again.
 */
#include "engine/host/overlay/draw.h"
#include "engine/base/numeric.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/image_preview/raster.h"
#include "engine/host/overlay/image_preview/state.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/video/players.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zrv::overlay::image_preview {

namespace draw {

namespace {

// Full strength is 256, not 255, so that multiplying by it and shifting right by 8 leaves a
// channel unchanged.
uint32_t unit256(float v)
{
    return std::clamp<uint32_t>(saturate_round<uint32_t>(v * 256), 0, 256);
}

void darken(std::span<uint32_t> frame, uint32_t k)
{
    if (k == 0) {
        std::fill(frame.begin(), frame.end(), 0u);
        return;
    }
    // Red and blue share one multiplication: blue times at most 256 stays below bit 16, and the
    // mask drops what red's fraction leaves between them. At k = 128 a channel of 255 becomes 127;
    // the top byte ends as 0.
    for (uint32_t& p : frame) {
        const uint32_t rb = ((p & 0xFF00FFu) * k >> 8) & 0xFF00FFu;
        const uint32_t g = ((p & 0xFF00u) * k >> 8) & 0xFF00u;
        p = rb | g;
    }
}

} // namespace

// Does nothing without an open preview or when the frame holds fewer than W x H pixels. A scale
// that is not positive and finite counts as 1.
void render(
    std::span<uint32_t> frame, uint32_t W, uint32_t H, const text::TextRenderer* fonts, float s)
{
    if (!detail::t_preview || W == 0 || H == 0 || frame.size() < size_t(W) * H) return;
    if (!(s > 0) || !std::isfinite(s)) s = 1;
    Preview& p = *detail::t_preview;
    const double now = frame_now();
    // A look prepared beforehand is used for one render and then cleared, so the next render
    // without a new one derives its look from the current time.
    const motion::Look look = detail::t_frame_look ? *detail::t_frame_look : look_at(p, now);
    detail::t_frame_look.reset();
    detail::t_last_w = W;
    detail::t_last_h = H;

    // A backdrop of 1 gives k = 0 and a black frame; 0.75 gives k = 64, a quarter of the
    // brightness.
    darken(frame.first(size_t(W) * H), unit256(1 - look.backdrop));
    const uint32_t a = unit256(look.alpha);
    const ZoomValue z = p.zoom.at(now);
    const bool zoomed_now = z.scale > 1.01f;
    bool waiting = false, play = false;
    std::optional<Size2> fit;
    const float pos = look.page_pos;
    // At most two neighbouring pages are in sight: at pos = 1.25 and W = 400, page 1 lies at ox =
    // -100 and page 2 at 300. At a whole pos the second page is a full width away and gets
    // skipped.
    const int64_t i0 = saturate_floor<int64_t>(pos);
    for (int64_t i : { i0, i0 + 1 }) {
        if (i < 0 || i >= int64_t(p.items.size())) continue;
        const float ox = (float(i) - pos) * float(W);
        if (!(std::fabs(ox) < float(W))) continue;
        const Item& item = p.items[size_t(i)];
        // Zoom and drag apply to the page nearest the centre, while the other is drawn plain.
        // Exactly halfway between two pages, neither is main.
        const bool main = std::fabs(float(i) - pos) < 0.5f;
        const float f = main ? z.scale * look.scale : 1.0f;
        const float shx = main ? (z.x + look.dx) * s : 0, shy = main ? (z.y + look.dy) * s : 0;
        const bool zoomed = main && zoomed_now;
        // Centres a cw x ch picture on its page, scaled by f, then adds the shift. With W = 400,
        // cw = 200 and f = 2 the left edge falls on ox + shx.
        auto place = [&](const raster::Source& src, float cw, float ch) {
            raster::blit(frame.data(), W, H, src, ox + (float(W) - f * cw) / 2 + shx,
                (float(H) - f * ch) / 2 + shy, f * cw, f * ch, a);
        };
        bool drawn = false;
        // Tried before the still picture. While the player has no frame to give, drawn stays false
        // and the picture at the item's url stands in.
        if (!item.video_src.empty() && video::active() == item.video_src) {
            video::note_box(W, H);
            if (const auto fr = video::frame(item.video_src); fr && fr->rgba) {
                const auto [cw, ch] = raster::fit_size(fr->width, fr->height, W, H);
                place({ nullptr, fr->rgba, fr->width, fr->height }, float(cw), float(ch));
                drawn = true;
            }
        }
        if (!drawn && !item.url.empty()) {
            raster::adopt_done();
            if (const auto R = raster::cached(item.url, W, H)) {
                if (main) fit = Size2 { float(R->width) / s, float(R->height) / s };
                // The raster is looked up for the window's size, so a zoomed page samples the full
                // picture when that is loaded. It is still laid out at the raster's size, so
                // changing the source neither moves nor resizes the page.
                const components::SharedImage full
                    = zoomed ? components::load::load_image(item.url) : nullptr;
                if (full && full->pixels
                    && full->pixels->size() / 4 >= size_t(full->width) * full->height)
                    place({ nullptr, full->pixels->data(), full->width, full->height },
                        float(R->width), float(R->height));
                else
                    place({ R->pixels->data(), nullptr, R->width, R->height }, float(R->width),
                        float(R->height));
            } else {
                // Until the raster is cached, the full picture is fitted here instead, if it is
                // loaded. waiting is set even when that picture was drawn, because the raster is
                // still to come.
                raster::request(item.url, W, H);
                const components::SharedImage full = components::load::load_image(item.url);
                if (full && full->pixels
                    && full->pixels->size() / 4 >= size_t(full->width) * full->height) {
                    const auto [cw, ch] = raster::fit_size(full->width, full->height, W, H);
                    if (main) fit = Size2 { float(cw) / s, float(ch) / s };
                    place({ nullptr, full->pixels->data(), full->width, full->height }, float(cw),
                        float(ch));
                }
                waiting = true;
            }
        }
        // Only the main page can ask for the play button, so it always refers to the item nearest
        // the centre.
        if (main && !item.video_src.empty()) play = !video::playing(item.video_src);
    }
    const float n = float(p.items.size());
    // The page nearest the centre, kept within the list if pos lies past either end: 1.6 gives 2
    // when there are three items. An empty list gives 0.
    const float idx = std::clamp(std::round(pos), 0.0f, std::max(n - 1, 0.0f));
    chrome::draw(frame, W, H, s, fonts, uint32_t(idx), uint32_t(p.items.size()), play,
        detail::t_top, detail::t_bottom, look.backdrop);
    p.dirty = false;
    p.waiting = waiting;
    p.view = { float(W) / s, float(H) / s };
    // Keeps its earlier value when this render sized no picture for the main page, as when a video
    // frame was drawn.
    if (fit) p.fit = *fit;
}

} // namespace draw

namespace chrome {

// Blends white over a pixel: v = 0.5 on a channel of 100 gives 127.5 + 50 + 0.5, stored as 178.
// Zero, negative and NaN leave the pixel alone; otherwise the top byte becomes 0.
void white(uint32_t* p, float v)
{
    if (!(v > 0)) return;
    if (v >= 1) {
        *p = 0xFFFFFFu;
        return;
    }
    uint32_t out = 0;
    for (int sh : { 16, 8, 0 }) {
        const float c = float((*p >> sh) & 0xFF);
        out |= std::min<uint32_t>(uint32_t(v * 255 + (1 - v) * c + 0.5f), 255) << sh;
    }
    *p = out;
}

// Draws a white stroke of half-width r by measuring each pixel centre's distance to the segment.
// It indexes the frame directly, without Target's check, so clipping the box to W and H is what
// keeps writes inside, and the frame must hold W x H pixels.
void line(
    std::span<uint32_t> frame, uint32_t W, uint32_t H, Point2 a, Point2 b, float r, float opacity)
{
    const float m = r + 1;
    const int64_t x0 = std::max<int64_t>(saturate_floor<int64_t>(std::min(a.x, b.x) - m), 0);
    const int64_t x1 = std::min<int64_t>(saturate_ceil<int64_t>(std::max(a.x, b.x) + m), W);
    const int64_t y0 = std::max<int64_t>(saturate_floor<int64_t>(std::min(a.y, b.y) - m), 0);
    const int64_t y1 = std::min<int64_t>(saturate_ceil<int64_t>(std::max(a.y, b.y) + m), H);
    const float ex = b.x - a.x, ey = b.y - a.y;
    // The lower bound keeps the division below defined when a and b coincide; the stroke is then a
    // dot.
    const float len2 = std::max(ex * ex + ey * ey, 0.000001f);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            // How far along the segment the nearest point lies. Clamping to 0..1 stops it at the
            // end points, which makes the ends round.
            const float t = std::clamp(((px - a.x) * ex + (py - a.y) * ey) / len2, 0.0f, 1.0f);
            const float d = std::hypot(a.x + t * ex - px, a.y + t * ey - py);
            white(
                &frame[size_t(y) * W + size_t(x)], std::clamp(r + 0.5f - d, 0.0f, 1.0f) * opacity);
        }
}

namespace {

// A corner radius of half the side turns the rounded rectangle into a circle. The namespace is
// spelled out because a plain draw:: here would name image_preview::draw.
void disc(const Target& t, float cx, float cy, float radius, float g)
{
    zrv::overlay::draw::fill_rrect_aa_rows(t,
        Rect { cx - radius, cy - radius, 2 * radius, 2 * radius }, 0x000000, kAllCorners, 0, radius,
        0.45f * g, INT64_MAX);
}

} // namespace

void draw(std::span<uint32_t> frame, uint32_t W, uint32_t H, float s,
    const text::TextRenderer* fonts, uint32_t index, uint32_t count, bool play, float top,
    float bottom, float g)
{
    // g scales the opacity of all the controls, so they fade together with the backdrop that
    // render passes in. NaN stops here as well.
    if (!(g > 0.01f)) return;
    const Target t = Target::of(frame, W, H);
    // With s = 2, W = 800 and top = 20 the centre is (736, 88). The disc is drawn first so that
    // the white cross lies over it.
    const float cx = float(W) - 32 * s, cy = (top + 24) * s;
    disc(t, cx, cy, 16 * s, g);
    line(frame, W, H, { cx - 6 * s, cy - 6 * s }, { cx + 6 * s, cy + 6 * s }, 0.9f * s, g);
    line(frame, W, H, { cx - 6 * s, cy + 6 * s }, { cx + 6 * s, cy - 6 * s }, 0.9f * s, g);
    if (play) {
        const float R = 32 * s, mx = float(W) / 2, my = float(H) / 2;
        disc(t, mx, my, R, g);
        // An equilateral triangle with its corners e away from its centre, which sits slightly
        // right of the disc's. At s = 1, R = 32 gives e = 13.44 and a shift of 2.56.
        const float e = 0.42f * R, tx = mx + 0.08f * R;
        const Point2 v[3]
            = { { tx + e, my }, { tx - e / 2, my - 0.866f * e }, { tx - e / 2, my + 0.866f * e } };
        const int64_t bx0 = std::max<int64_t>(saturate_floor<int64_t>(tx - e / 2) - 1, 0);
        const int64_t bx1 = std::min<int64_t>(saturate_ceil<int64_t>(tx + e) + 1, W);
        const int64_t by0 = std::max<int64_t>(saturate_floor<int64_t>(my - 0.866f * e) - 1, 0);
        const int64_t by1 = std::min<int64_t>(saturate_ceil<int64_t>(my + 0.866f * e) + 1, H);
        for (int64_t y = by0; y < by1; ++y)
            for (int64_t x = bx0; x < bx1; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                // Ends as the smallest signed distance to the three edges, positive inside for
                // this order of corners. Listing the corners the other way round would flip the
                // signs and leave no triangle.
                float dmin = 1e9f;
                for (int k = 0; k < 3; ++k) {
                    const Point2 a = v[k], b = v[(k + 1) % 3];
                    const float ex = b.x - a.x, ey = b.y - a.y;
                    const float len = std::max(std::hypot(ex, ey), 1e-6f);
                    // Clockwise on screen: inside lies to the right of each edge.
                    dmin = std::min(dmin, ((px - a.x) * ey - (py - a.y) * ex) / len);
                }
                // The added half pixel softens the border: a pixel centre lying exactly on an edge
                // gets half coverage.
                white(&frame[size_t(y) * W + size_t(x)], std::clamp(dmin + 0.5f, 0.0f, 1.0f) * g);
            }
    }
    // A single item needs no counter. index starts at 0, so the first of three items reads "1 /
    // 3".
    if (fonts && count > 1) {
        const std::string label = std::to_string(index + 1) + " / " + std::to_string(count);
        const float size = 14 * s;
        const float w = zrv::overlay::draw::text_width(fonts, label, false, size);
        // The cap keeps the conversion to a byte in range if g exceeds 1.
        const uint8_t alpha = uint8_t(std::min(g * 255, 255.0f));
        zrv::overlay::draw::draw_text_direct(t, fonts, label,
            saturate_cast<int32_t>((float(W) - w) / 2),
            saturate_cast<int32_t>(float(H) - (bottom + 48) * s), size,
            Color::rgba(255, 255, 255, alpha));
    }
}

} // namespace chrome

namespace video {

namespace {
// The viewer plays its one video with an own player of this key.
constexpr std::string_view kKey = "__preview_video";
thread_local std::optional<std::string> t_active;
// Goes up when the active video changes or is toggled, so comparing two readings of generation()
// reveals a change.
thread_local uint64_t t_gen = 0;
// The player's generation for the frame that frame() handed out last; it is not related to t_gen.
thread_local uint64_t t_seen = 0;
// The picture handed out last, kept alive while the viewer paints it.
thread_local std::shared_ptr<const media::VideoFrame> t_frame;

// Every video uses the same key, so the entry's source is compared too, in case it holds another
// one. The player belongs to the entry, so the pointer is for immediate use.
media::VideoPlayer* player_of(const std::string& src)
{
    if (t_active != src) return nullptr;
    auto* entry = components::video::players::find(kKey);
    return entry && entry->src == src ? entry->player.get() : nullptr;
}
} // namespace

// An empty optional just stops playback. Passing the source that is already active returns at once
// and does not restart it.
void set_active(std::optional<std::string> src)
{
    if (src == t_active) return;
    namespace players = components::video::players;
    // The video left behind stops; a new one opens and plays from its start.
    if (auto* entry = players::find(kKey)) entry->player->pause(players::clock());
    // The old player has to be paused before this point, because ensure() is given the same key
    // for the new source.
    t_active = std::move(src);
    // Gives up the held picture, so pointers from an earlier frame() must not be used after this
    // call.
    t_frame.reset();
    if (t_active) {
        media::VideoPlayer& p = players::ensure(kKey, *t_active, "", true);
        p.set_looping(false);
        if (!p.playing() && !p.loading()) p.play(players::clock());
    }
    ++t_gen;
}

std::optional<std::string> active()
{
    return t_active;
}

uint64_t generation()
{
    return t_gen;
}

// When src is not the active video or has no player, nothing happens and the generation stays as
// it was.
void toggle(const std::string& src)
{
    media::VideoPlayer* p = player_of(src);
    if (!p) return;
    const uint64_t now = components::video::players::clock();
    if (p->playing())
        p->pause(now);
    else
        p->play(now);
    ++t_gen;
}

bool playing(const std::string& src)
{
    const media::VideoPlayer* p = player_of(src);
    // An owed play counts as playing, so render shows no play button during that time.
    return p && (p->playing() || p->play_owed());
}

// Only compares and marks nothing as seen: with t_seen = 7 and generation 8 it stays true until
// frame() is called.
bool has_new_frame(const std::string& src)
{
    if (!player_of(src)) return false;
    const auto shown = components::video::players::frame(kKey);
    return shown.frame && shown.generation != t_seen;
}

// Hands out a raw pointer into t_frame, valid until the next frame() that finds a picture or until
// set_active changes the video. With no picture to give, the last one and its generation are kept.
std::optional<Frame> frame(const std::string& src)
{
    if (!player_of(src)) return std::nullopt;
    const auto shown = components::video::players::frame(kKey);
    if (!shown.frame) return std::nullopt;
    t_seen = shown.generation;
    t_frame = shown.frame;
    return Frame { t_frame->rgba.data(), t_frame->width, t_frame->height };
}

// The viewer draws into the whole window; the own player decodes at its own size.
void note_box(uint32_t, uint32_t)
{
}

} // namespace video

} // namespace zrv::overlay::image_preview
