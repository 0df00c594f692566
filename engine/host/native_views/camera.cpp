/*
 * Runs once per tick the page's camera, voip-room and canvas elements: answers frame listener
 * requests, hands new frames to page scripts, looks for barcodes and raises component events.
 * Decoding happens on a detached thread that shares only a frame and a slot with the tick, which
 * polls the slot on later ticks. Element lists are rebuilt when the renderer's layout generation
 * changes, and the remaining state lives per thread between ticks. Events are collected first and
 * dispatched near the end, after which jobs are pumped once so that page changes reach the next
 * render decision.
 */
#include "engine/host/native_views/camera.h"

#include "engine/base/env.h"
#include "engine/base/numeric.h"
#include "engine/base/thread.h"
#include "engine/host/mini_engine.h"
#include "engine/host/services/own_events.h"
#include "engine/host/services/selector_query.h"
#include "engine/js/bin_channel.h"
#include "engine/js/bridge_bin.h"
#include "engine/renderer/components/host_view.h"
#include "engine/renderer/wxml_renderer/query/selector_query.h"
#include "engine/renderer/wxml_renderer/wxml_renderer.h"
#include "engine/runtime/app.h"

// Text results as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

namespace zrv::host::engine_camera {

namespace {

namespace hv = components::host_view;

// The decoding thread's answer: none while it runs, then the code or nothing found.
struct Slot {
    // Guards the two fields below once the decoding thread is running.
    std::mutex mutex;
    std::optional<std::optional<Code>> answer;
    // Tells a finished or never started decode from one still running; set without an answer, it
    // lets the tick give up on the slot.
    bool sender_gone = false;
};

// One camera element as read from its attributes at the last layout query.
struct Cam {
    std::string key;
    std::string id; // node identity
    // Upper limit in pixels for the longer side of frames given to the listeners; scanning doesn't
    // use it.
    std::uint32_t side = 640;
    bool scan = false;
};

struct State {
    // Layout generation the two lists were built from; empty means the next tick has to query.
    std::optional<std::uint64_t> generation;
    // Non-null while a decode is outstanding, which keeps it to one at a time.
    std::shared_ptr<Slot> pending;
    std::vector<Cam> cams;
    std::vector<std::pair<std::string, std::string>> voips; // (key, node identity)
    // Together with the report time below, holds back repeats of a code that stays in view.
    std::optional<std::string> last_result;
    std::uint64_t last_report_ms = 0;
    std::optional<std::uint32_t> last_preview_seq;
    std::optional<std::uint32_t> last_scan_seq;
    std::uint64_t last_scan_start_ms = 0;
    // Keys of the rooms that already got their error event, so each is told once while it stays on
    // the page.
    std::set<std::string> reported;
    bool listening = false;
};

State& state()
{
    // Each thread has its own copy, so ticking and resetting must happen on the same thread to see
    // the same state.
    thread_local State s;
    return s;
}

const char* format_name(ZXing::BarcodeFormat format)
{
    using F = ZXing::BarcodeFormat;
    switch (format) {
    case F::Aztec:
        return "AZTEC";
    case F::Codabar:
        return "CODABAR";
    case F::Code39:
        return "CODE_39";
    case F::Code93:
        return "CODE_93";
    case F::Code128:
        return "CODE_128";
    case F::DataBar:
        return "RSS_14";
    case F::DataBarExpanded:
        return "RSS_EXPANDED";
    case F::DataMatrix:
        return "DATA_MATRIX";
    case F::EAN8:
        return "EAN_8";
    case F::EAN13:
        return "EAN_13";
    case F::ITF:
        return "ITF";
    case F::MaxiCode:
        return "MAXICODE";
    case F::PDF417:
        return "PDF_417";
    case F::QRCode:
        return "QR_CODE";
    case F::UPCA:
        return "UPC_A";
    case F::UPCE:
        return "UPC_E";
    case F::MicroQRCode:
        return "MICRO_QR_CODE";
    // A format without a case above goes out under the library's own name.
    default:
        return ZXing::ToString(format);
    }
}

// Gives a view into the map's string, so the attributes must outlive the result. A missing
// attribute and a blank one both come back empty.
std::string_view trimmed_attr(
    const std::map<std::string, std::string, std::less<>>& attrs, std::string_view name)
{
    auto it = attrs.find(name);
    if (it == attrs.end()) return {};
    std::string_view v = it->second;
    const size_t first = v.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    // For "  small " the first kept index is 2 and the last is 6, so 6 - 2 + 1 = 5 characters
    // remain.
    return v.substr(first, v.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Falls back to the tag name, so elements of one tag that lack an id all share a key.
std::string view_key(
    std::string_view tag, const std::map<std::string, std::string, std::less<>>& attrs)
{
    const std::string_view id = trimmed_attr(attrs, "id");
    return std::string(id.empty() ? tag : id);
}

std::string seq_text(const std::optional<std::uint32_t>& v)
{
    return v ? fmt::format("Some({})", *v) : std::string("None");
}

} // namespace

std::uint32_t frame_side(std::string_view frame_size)
{
    if (frame_size == "small") return 360;
    if (frame_size == "large") return 1280;
    // Covers a missing attribute and unknown words as well.
    return 640;
}

// Shrinks to the given longer side, keeping proportions, and never enlarges: 1920x1080 with side
// 640 becomes 640x360, while 320x240 stays as it is.
std::pair<std::uint32_t, std::uint32_t> fit(
    std::uint32_t width, std::uint32_t height, std::uint32_t side)
{
    const std::uint32_t longer = std::max(width, height);
    // The zero test also keeps the division below from running on an empty image.
    if (side >= longer || longer == 0) return { width, height };
    auto scaled = [&](std::uint32_t v) {
        // The product is taken in 64 bits to avoid overflow, and the floor of 1 keeps very thin
        // images from losing a side: 2000x1 at side 640 would otherwise get height 0.
        return std::max<std::uint32_t>(1, std::uint32_t(std::uint64_t(v) * side / longer));
    };
    return { scaled(width), scaled(height) };
}

// Nearest-neighbour scaling without blending. The result always has the target size; if the source
// is empty or shorter than its dimensions claim, it is all zero bytes.
std::vector<std::uint8_t> scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
    std::uint32_t height, std::uint32_t to_width, std::uint32_t to_height)
{
    std::vector<std::uint8_t> out(size_t(to_width) * to_height * 4);
    if (width == 0 || height == 0 || rgba.size() < size_t(width) * height * 4) return out;
    // Source columns once per row: a division per column, not per pixel.
    std::vector<std::uint32_t> columns(to_width);
    // Holds byte offsets, not pixel indexes: going from width 4 to 2, column 1 reads source pixel
    // 2 at offset 8.
    for (std::uint32_t x = 0; x < to_width; ++x)
        columns[x] = std::uint32_t(std::uint64_t(x) * width / to_width) * 4;
    std::uint8_t* dst = out.data();
    for (std::uint32_t y = 0; y < to_height; ++y) {
        const std::uint8_t* row
            = rgba.data() + size_t(std::uint64_t(y) * height / to_height) * width * 4;
        for (std::uint32_t x = 0; x < to_width; ++x, dst += 4)
            std::memcpy(dst, row + columns[x], 4);
    }
    return out;
}

// Runs on the decoding thread and touches none of the per-thread state. Returns nothing both for
// an unusable frame and for one in which no code is found.
std::optional<Code> decode_code(const hv::HostFrame& frame)
{
    std::uint32_t w = frame.width;
    std::uint32_t h = frame.height;
    if (w == 0 || h == 0 || frame.rgba.size() < size_t(w) * h * 4) return std::nullopt;
    std::span<const std::uint8_t> pixels = frame.rgba;
    // Declared outside the block because the pixel span may point into it until the grey
    // conversion is done.
    std::vector<std::uint8_t> reduced;
    // Bounds the decoding work: a 1920x1080 frame is searched at 960x540.
    if (std::max(w, h) > 960) {
        const auto [rw, rh] = fit(w, h, 960);
        reduced = scale_rgba(pixels, w, h, rw, rh);
        pixels = reduced;
        w = rw;
        h = rh;
    }
    std::vector<std::uint8_t> luma(size_t(w) * h);
    for (size_t i = 0; i < luma.size(); ++i) {
        const std::uint8_t* p = pixels.data() + i * 4;
        // The weights add up to 256, so the shift by 8 brings the sum back to 0..255; white gives
        // 255 * 256 >> 8 = 255. Alpha is ignored.
        luma[i] = std::uint8_t((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8);
    }
    const ZXing::ImageView view(luma.data(), int(w), int(h), ZXing::ImageFormat::Lum);
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setTryHarder(true));
    if (!result.isValid()) return std::nullopt;
    Code code;
    code.text = result.text();
    const auto& bytes = result.bytes();
    // Without raw bytes from the library, the UTF-8 text stands in for them, so the raw data is
    // filled whenever there is text.
    if (bytes.empty())
        code.raw.assign(code.text.begin(), code.text.end());
    else
        code.raw.assign(bytes.begin(), bytes.end());
    code.format = format_name(result.format());
    return code;
}

JsonValue scancode_detail(const Code& code)
{
    return { { "type", code.format }, { "result", code.text }, { "charSet", "utf-8" },
        { "rawData", js::bridge_bin::base64_encode(code.raw) } };
}

// Drops the pending slot without waiting. A thread still decoding keeps its own reference and
// writes an answer that nobody reads.
void reset()
{
    state() = State {};
}

} // namespace zrv::host::engine_camera

namespace zrv::host::engine_canvas_check {

namespace {

struct State {
    std::optional<std::uint64_t> generation;
    // Node identities, not canvas ids, since several nodes can carry the same id.
    std::set<std::string> warned;
};

State& state()
{
    thread_local State s;
    return s;
}

} // namespace

// Clears the generation too, so the next check queries again and repeats warnings for duplicates
// still on the page.
void reset()
{
    state() = State {};
}

} // namespace zrv::host::engine_canvas_check

namespace zrv::host {

namespace camera = engine_camera;

void MiniEngine::tick_same_layer_media(std::uint64_t now)
{
    namespace hv = components::host_view;
    camera::State& s = camera::state();
    const std::vector<std::string> tags = hv::tags();
    auto listed = [&](std::string_view tag) {
        return std::find(tags.begin(), tags.end(), tag) != tags.end();
    };

    // The framework's frame listener switch.
    const std::vector<JsonValue> requests = m_app->take_host_requests("cameraFrame");
    const bool native = listed("camera");
    for (const JsonValue& request : requests) {
        // A request that is not an object, or has another op, acts as a stop.
        const auto op = request.is_object() ? request.find("op") : request.end();
        const bool start = request.is_object() && op != request.end() && *op == "start";
        s.listening = start && native;
        // Forgetting the last sequence lets a new listener receive the current frame even if an
        // earlier one already got it.
        s.last_preview_seq.reset();
        const auto seq = request.is_object() ? request.find("seq") : request.end();
        // A missing, negative or non-integer number is answered as 0.
        const std::uint64_t number
            = request.is_object() && seq != request.end() && seq->is_number_unsigned()
            ? seq->get<std::uint64_t>()
            : 0;
        const JsonValue result = { { "errMsg",
            native ? std::string(start ? "start" : "stop") + ":ok"
                   : std::string("start:fail 当前宿主没有接相机") } };
        (void)m_app->eval(fmt::format(
            "__cameraReply({}, {}, {})", number, native ? "true" : "false", json::write(result)));
    }
    // Answering a request already ran script, so jobs need pumping even if nothing else happens in
    // this tick.
    bool ran = !requests.empty();

    if ((listed("camera") || listed("voip-room") || !requests.empty()) && m_renderer) {
        const wxml_renderer::WxmlRenderer& renderer = *m_renderer;
        // The page's cameras and video rooms, once per layout.
        if (s.generation != renderer.layout_generation()) {
            s.generation = renderer.layout_generation();
            s.cams.clear();
            s.voips.clear();
            if (native)
                for (const auto& hit :
                    selector_query::query(renderer, m_interaction, "camera", true))
                    s.cams.push_back({ camera::view_key("camera", hit.attrs),
                        selector_query::component_id_of(hit),
                        camera::frame_side(camera::trimmed_attr(hit.attrs, "frame-size")),
                        camera::trimmed_attr(hit.attrs, "mode") == "scanCode" });
            for (const auto& hit :
                selector_query::query(renderer, m_interaction, "voip-room", true))
                if (camera::trimmed_attr(hit.attrs, "mode") == "video")
                    s.voips.emplace_back(camera::view_key("voip-room", hit.attrs),
                        selector_query::component_id_of(hit));
            // Rooms that left the page are forgotten, so one that returns under the same key gets
            // its error again.
            std::erase_if(s.reported, [&](const std::string& key) {
                return std::none_of(
                    s.voips.begin(), s.voips.end(), [&](const auto& v) { return v.first == key; });
            });
            // With no camera left there is no element to receive the result.
            if (s.cams.empty()) s.pending.reset();
        }

        std::vector<std::tuple<std::string, std::string, JsonValue>> events;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> arrived;
        if (!s.cams.empty()) {
            // Only the first camera found is served; others on the page get neither frames nor
            // scans.
            const camera::Cam& cam = s.cams.front();
            const std::optional<std::uint32_t> seq = hv::seq("camera", cam.key);
            if (env::get("ZORV_CAMERA_LOG").has_value())
                std::fputs(
                    fmt::format("📷 tick listening={} seq={} last={} scan={}\n", s.listening,
                        camera::seq_text(seq), camera::seq_text(s.last_preview_seq), cam.scan)
                        .c_str(),
                    stderr);
            // The newest frame for the listeners, once per frame.
            if (s.listening && seq && seq != s.last_preview_seq) {
                // Marked before the fetch, so a sequence whose frame is absent is not tried again;
                // the listeners wait for the next one.
                s.last_preview_seq = seq;
                if (auto frame = hv::frame(cam.key)) {
                    const auto [w, h] = camera::fit(frame->width, frame->height, cam.side);
                    std::vector<std::uint8_t> bytes = w == frame->width && h == frame->height
                        ? frame->rgba
                        : camera::scale_rgba(frame->rgba, frame->width, frame->height, w, h);
                    // The pixels must be in the channel before the arrival call further down,
                    // which passes only the width and height.
                    js::bin_channel::put(3, 0, std::string(bytes.begin(), bytes.end()));
                    arrived = { w, h };
                }
            }
            if (cam.scan) {
                if (s.pending) {
                    std::optional<std::optional<camera::Code>> answer;
                    bool gone = false;
                    {
                        // Held just long enough to take the answer, so the decoding thread is
                        // never blocked by event handling.
                        std::lock_guard lock(s.pending->mutex);
                        answer = std::move(s.pending->answer);
                        gone = s.pending->sender_gone;
                    }
                    if (answer) {
                        s.pending.reset();
                        // A different text is reported at once, the same text only after 2000 ms:
                        // reported at 1000, it is held back at 2999 and sent again at 3000. A
                        // decode that found nothing leaves the last result in place.
                        if (*answer
                            && (!s.last_result || *s.last_result != (*answer)->text
                                || now - s.last_report_ms > 1999)) {
                            s.last_result = (*answer)->text;
                            s.last_report_ms = now;
                            events.emplace_back(
                                cam.id, "scancode", camera::scancode_detail(**answer));
                        }
                    } else if (gone) {
                        s.pending.reset();
                    }
                }
                // Comes after the slot is emptied, so a finished decode can be followed by a new
                // one in the same tick. Starts are at least 250 ms apart, and a frame already
                // scanned is not scanned twice.
                if (!s.pending && seq && seq != s.last_scan_seq
                    && now - s.last_scan_start_ms > 249) {
                    if (auto frame = hv::frame(cam.key)) {
                        // Recorded only once a frame is in hand, unlike the preview, so a missing
                        // frame is tried again on the next tick.
                        s.last_scan_seq = seq;
                        s.last_scan_start_ms = now;
                        auto slot = std::make_shared<camera::Slot>();
                        s.pending = slot;
                        // The thread owns the frame and the slot; nothing waits for it, so it
                        // is detached at once and never destroyed joinable.
                        try {
                            std::thread([slot, frame]() {
                                set_current_thread_name("zorv-qr");
                                std::optional<camera::Code> code = camera::decode_code(*frame);
                                // Taken after decoding, so the slow part runs unlocked. Answer and
                                // flag are then set under one lock, and the tick can't see the
                                // flag without the answer.
                                std::lock_guard lock(slot->mutex);
                                slot->answer = std::move(code);
                                slot->sender_gone = true;
                            }).detach();
                        } catch (const std::system_error&) {
                            // No thread came into being, so the slot is unshared and needs no
                            // lock. The next tick finds the flag without an answer and frees the
                            // slot for another attempt.
                            slot->sender_gone = true;
                        }
                    }
                }
            }
        }
        const bool voip_joinable
            = std::find(m_options.host_apis.begin(), m_options.host_apis.end(), "joinVoIPChat")
            != m_options.host_apis.end();
        // Without the join call among the host's APIs a video room can't work, so its element gets
        // an error event.
        if (!voip_joinable)
            for (const auto& [key, id] : s.voips)
                if (s.reported.insert(key).second)
                    events.emplace_back(id, "error",
                        JsonValue { { "errCode", -1 },
                            { "errMsg",
                                "voip-room:fail 没有加入音视频通话（wx.joinVoIPChat "
                                "要微信后台，宿主里进不了房）" } });
        // The compound assignment doesn't short-circuit, so every event is dispatched even after
        // one has set the flag.
        for (auto& [id, name, detail] : events)
            ran |= own_events::dispatch_own(*m_app, renderer, id, name, std::move(detail), now);
        if (arrived) {
            (void)m_app->eval(
                fmt::format("__cameraFrameArrived({}, {})", arrived->first, arrived->second));
            ran = true;
        }
    }
    if (ran) {
        // Jobs run before the dirty flag is taken, so changes they make to the page are counted in
        // this tick.
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    }
    tick_canvas_check(now);
}

// Raises an error event on each canvas whose id is already used by an earlier one, working only
// when the layout generation has changed.
void MiniEngine::tick_canvas_check(std::uint64_t now)
{
    if (!m_renderer) return;
    auto& s = engine_canvas_check::state();
    if (s.generation == m_renderer->layout_generation()) return;
    s.generation = m_renderer->layout_generation();
    std::vector<std::pair<std::string, std::string>> duplicates;
    // The first holder of an id is not a duplicate: three canvases with id "a" yield two entries.
    std::set<std::string, std::less<>> seen;
    for (const auto& hit : selector_query::query(*m_renderer, m_interaction, "canvas", true)) {
        const std::string_view id = camera::trimmed_attr(hit.attrs, "canvas-id");
        if (id.empty()) continue;
        if (!seen.emplace(id).second)
            duplicates.emplace_back(selector_query::component_id_of(hit), std::string(id));
    }
    // A node that is no longer a duplicate is forgotten, so it is warned again if it becomes one
    // later.
    std::erase_if(s.warned, [&](const std::string& node) {
        return std::none_of(
            duplicates.begin(), duplicates.end(), [&](const auto& d) { return d.first == node; });
    });
    bool ran = false;
    for (const auto& [node, id] : duplicates) {
        if (!s.warned.insert(node).second) continue;
        JsonValue detail = { { "errMsg",
            fmt::format("canvas:fail canvas-id \"{}\" 在同一页面里重复，旧接口只认第一个", id) } };
        ran |= own_events::dispatch_own(*m_app, *m_renderer, node, "error", std::move(detail), now);
    }
    if (ran) {
        m_app->pump_jobs();
        if (m_app->bridge().take_page_dirty()) m_page_changed = true;
    }
}

} // namespace zrv::host
