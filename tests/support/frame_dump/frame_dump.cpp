#include "tests/support/frame_dump/frame_dump.h"

#include "engine/canvas/codec/codec.h"
#include "engine/compositor/frame/cpu_compositor.h"
#include "engine/host/overlay/action_sheet.h"
#include "engine/host/overlay/icons.h"
#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/overlay/image_preview/raster.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/json/json.h"
#include "engine/package/assets.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/video/players.h"
#include "engine/renderer/wxml_renderer/interactions.h"
#include "engine/text/text_renderer.h"

#include <png.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>

namespace zrv::frame_dump {

namespace {

Error bad(std::string message)
{
    return Error::make(ErrorKind::Parse, std::move(message));
}

float num(const JsonValue& v, const char* key, float fallback)
{
    auto it = v.find(key);
    return it != v.end() && it->is_number() ? it->get<float>() : fallback;
}

std::string str(const JsonValue& v, const char* key, std::string fallback = {})
{
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const JsonValue& v, const char* key, bool fallback = false)
{
    auto it = v.find(key);
    return it != v.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// "#RRGGBB" or "#RRGGBBAA".
Color color_of(const std::string& text)
{
    std::string s = text.starts_with('#') ? text.substr(1) : text;
    if (s.size() == 6) s += "ff";
    uint32_t v = 0;
    for (char c : s)
        v = v << 4 | uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return Color::rgba(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

uint32_t rgb_of(const std::string& text)
{
    const Color c = color_of(text);
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

std::vector<std::string> texts(const JsonValue& v, const char* key)
{
    std::vector<std::string> out;
    if (auto it = v.find(key); it != v.end() && it->is_array())
        for (const JsonValue& e : *it)
            out.push_back(e.is_string() ? e.get<std::string>() : std::string());
    return out;
}

overlay::image_preview::Point2 point_of(const JsonValue& v)
{
    return { v.at(0).get<float>(), v.at(1).get<float>() };
}

struct Scene {
    std::string base;
    std::shared_ptr<text::TextRenderer> fonts;

    Result<Canvas> raster(const JsonValue& v) const
    {
        if (!v.is_object()) return bad("raster is not an object");
        if (auto png = v.find("png"); png != v.end() && png->is_string()) {
            Frame f = ZRV_TRY(read_png(base + "/" + png->get<std::string>()));
            Canvas c = ZRV_TRY(Canvas::create(f.width, f.height));
            for (size_t i = 0; i < f.pixels.size(); ++i) {
                const uint32_t w = f.pixels[i];
                c.pixels()[i]
                    = (w >> 16 & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16 | (w & 0xFF000000u);
            }
            return c;
        }
        auto size = v.find("size");
        if (size == v.end() || !size->is_array() || size->size() != 2)
            return bad("raster needs size [w, h]");
        Canvas c
            = ZRV_TRY(Canvas::create(size->at(0).get<uint32_t>(), size->at(1).get<uint32_t>()));
        if (auto g = v.find("gradient"); g != v.end()) {
            // Vertical gradient: every row tells where it came from when scrolled or shifted.
            const Color a = color_of(str(*g, "from")), b = color_of(str(*g, "to"));
            for (uint32_t y = 0; y < c.height(); ++y) {
                const float t = c.height() > 1 ? float(y) / float(c.height() - 1) : 0;
                auto mix = [&](uint8_t p, uint8_t q) {
                    return uint8_t(float(p) + (float(q) - float(p)) * t + 0.5f);
                };
                const Color row
                    = Color::rgba(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a));
                std::fill_n(c.row(y), c.width(), row.word());
            }
        } else if (auto fill = v.find("fill"); fill != v.end()) {
            c.clear(color_of(fill->get<std::string>()).word());
        }
        if (auto rects = v.find("rects"); rects != v.end()) {
            for (const JsonValue& r : *rects) {
                const auto& box = r.at("rect");
                const Rect rect { box.at(0).get<float>(), box.at(1).get<float>(),
                    box.at(2).get<float>(), box.at(3).get<float>() };
                const Color col = color_of(str(r, "color", "#000000"));
                const float radius = num(r, "radius", 0);
                if (radius > 0)
                    c.fill_round_rect(col.word(), rect.x, rect.y, rect.width, rect.height, radius);
                else
                    c.fill_rect(rect, col);
            }
        }
        if (auto texts = v.find("texts"); texts != v.end() && fonts) {
            for (const JsonValue& t : *texts) {
                Paint paint;
                paint.color = color_of(str(t, "color", "#000000"));
                fonts->draw_text_weighted(c, str(t, "text"), flag(t, "bold"), paint, num(t, "x", 0),
                    num(t, "y", 0), num(t, "size", 16), 0);
            }
        }
        return c;
    }
};

// The clock of a scene's overlays stands at 100 s; their states are set up "ago" seconds before.
constexpr double kSceneNow = 100.0;

void set_clocks(double t)
{
    overlay::action_sheet::set_frame_time(t);
    overlay::input_clock::set(t);
}

// One engine frame of the viewer at the clock: its tick, then its drawing into a scratch frame
// (which measures the fitted picture and, with inline jobs, makes its raster).
void preview_frame(uint32_t w, uint32_t h, const text::TextRenderer* fonts, float scale)
{
    namespace ip = overlay::image_preview;
    (void)ip::take_requests({});
    if (!ip::visible()) return;
    (void)ip::covers_page();
    std::vector<uint32_t> scratch(size_t(w) * h);
    ip::draw::render(scratch, w, h, fonts, scale);
}

// The viewer opened `opened_ago` seconds ago on "urls" (and "videos"), then driven by "events"
// in time order, each {"ago": s, and one of "down"/"move"/"up": [x, y], "down2"/"move2"/"up2":
// [x, y] (the second finger), "back": true}, with one frame after each.
void set_up_preview(
    const JsonValue& v, uint32_t w, uint32_t h, float scale, const text::TextRenderer* fonts)
{
    namespace ip = overlay::image_preview;
    ip::raster::set_inline_jobs_for_testing(true);
    const float vw = float(w) / scale, vh = float(h) / scale;
    JsonValue request = JsonValue::object();
    JsonValue urls = JsonValue::array(), videos = JsonValue::array();
    for (const std::string& u : texts(v, "urls"))
        urls.push_back(u);
    for (const std::string& u : texts(v, "videos"))
        videos.push_back(u);
    request["urls"] = urls;
    request["videos"] = videos;
    if (auto c = v.find("current"); c != v.end()) request["current"] = *c;
    set_clocks(kSceneNow - num(v, "opened_ago", 1));
    ip::open(request);
    preview_frame(w, h, fonts, scale);
    if (auto events = v.find("events"); events != v.end() && events->is_array()) {
        for (const JsonValue& e : *events) {
            set_clocks(kSceneNow - num(e, "ago", 0));
            if (auto p = e.find("down"); p != e.end())
                ip::input::on_press(vw, vh, point_of(*p).x, point_of(*p).y);
            else if (auto p = e.find("move"); p != e.end())
                ip::input::on_move(point_of(*p).x, point_of(*p).y);
            else if (auto p = e.find("up"); p != e.end())
                ip::input::on_release(point_of(*p).x, point_of(*p).y);
            else if (auto p = e.find("down2"); p != e.end())
                ip::input::on_pointer2(0, vw, vh, point_of(*p).x, point_of(*p).y);
            else if (auto p = e.find("move2"); p != e.end())
                ip::input::on_pointer2(1, vw, vh, point_of(*p).x, point_of(*p).y);
            else if (auto p = e.find("up2"); p != e.end())
                ip::input::on_pointer2(2, vw, vh, point_of(*p).x, point_of(*p).y);
            else if (flag(e, "back"))
                ip::begin_close();
            preview_frame(w, h, fonts, scale);
        }
    }
    set_clocks(kSceneNow);
    overlay::input_clock::set(std::nullopt);
    (void)ip::take_requests({});
}

// A picker's sheet built from its binding ("mode", "range", "columns", "value", "start",
// "end", "fields", "level", "header", "custom_item") `opened_ago` seconds ago; "pressed" 0 or
// 1 shows the cancel or confirm half held; "closing_ago" closes it; "drag": [column, position]
// holds a column's wheel at a (fractional) row.
Result<void> set_up_picker(const JsonValue& v, float view_w, float view_h)
{
    namespace ps = host::picker_sheet;
    wxml_renderer::PickerBinding b;
    b.id = "picker";
    b.mode = str(v, "mode", "selector");
    b.range = texts(v, "range");
    if (auto cols = v.find("columns"); cols != v.end() && cols->is_array())
        for (const JsonValue& c : *cols) {
            std::vector<std::string> col;
            for (const JsonValue& e : c)
                col.push_back(e.is_string() ? e.get<std::string>() : std::string());
            b.columns.push_back(std::move(col));
        }
    b.value = str(v, "value");
    b.start = str(v, "start");
    b.end = str(v, "end");
    b.fields = str(v, "fields");
    b.level = str(v, "level");
    b.header_text = str(v, "header");
    b.custom_item = str(v, "custom_item");
    // 2024-05-17 09:30 UTC+8 for the time and date modes' "now".
    ps::set_local_now_for_testing(ps::LocalNow { 1715909400, 8 * 3600 });
    set_clocks(kSceneNow - num(v, "opened_ago", 1));
    ps::PickerSheetState s = ps::build(b);
    ps::set_local_now_for_testing(std::nullopt);
    s.view = { view_w, view_h };
    s.open = true;
    if (auto p = v.find("pressed"); p != v.end() && p->is_number()) s.pressed = p->get<int32_t>();
    if (auto d = v.find("drag"); d != v.end()) {
        if (!d->is_array() || d->size() != 2) return bad("picker drag needs [column, position]");
        ps::Drag drag;
        drag.column = d->at(0).get<uint32_t>();
        drag.start_pos = drag.current_pos = d->at(1).get<float>();
        drag.moved = true;
        s.wheel.drag = drag;
    }
    if (auto c = v.find("closing_ago"); c != v.end() && c->is_number()) {
        set_clocks(kSceneNow - c->get<double>());
        ps::begin_close(s);
    }
    set_clocks(kSceneNow);
    overlay::input_clock::set(std::nullopt);
    ps::slot() = std::move(s);
    return {};
}

} // namespace

Result<Frame> read_png(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::make(ErrorKind::NotFound, "cannot read " + path);
    const std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(in), {} };
    auto img = codec::decode(bytes);
    if (img.is_error()) return bad("not a PNG: " + path);
    Frame f;
    f.width = img->width;
    f.height = img->height;
    f.pixels.resize(size_t(f.width) * f.height);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const uint8_t* p = &img->rgba[i * 4];
        f.pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return f;
}

Result<void> write_png(const Frame& frame, const std::string& path)
{
    std::vector<uint8_t> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        rgb[i * 3] = uint8_t(frame.pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(frame.pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(frame.pixels[i]);
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
        return Error::make(ErrorKind::Io, "cannot write " + path);
    return {};
}

std::string footprint_json(const compositor::Footprint& fp)
{
    JsonValue v = JsonValue::object();
    v["full"] = fp.full;
    v["rows"] = fp.rows ? JsonValue::array({ fp.rows->first, fp.rows->second }) : JsonValue();
    if (fp.lut) {
        JsonValue table = JsonValue::array();
        for (uint8_t e : *fp.lut)
            table.push_back(e);
        v["lut"] = table;
    } else {
        v["lut"] = nullptr;
    }
    return json::write(v);
}

Result<Frame> compose_scene(const std::string& scene_json, const std::string& base_dir)
{
    return compose_scene_with(scene_json, base_dir, nullptr);
}

Result<Frame> compose_scene_with(
    const std::string& scene_json, const std::string& base_dir, const Composer& composer)
{
    const JsonValue s = ZRV_TRY(json::parse(scene_json));
    if (!s.is_object()) return bad("scene is not an object");
    Scene scene { base_dir, nullptr };
    if (auto font = str(s, "font"); !font.empty())
        scene.fonts = ZRV_TRY(text::TextRenderer::from_file(base_dir + "/" + font));

    compositor::FrameLayers l;
    l.width = uint32_t(num(s, "width", 0));
    l.height = uint32_t(num(s, "height", 0));
    l.scale = num(s, "scale", 1);
    if (!s.contains("page")) return bad("scene needs a page");
    compositor::PageCanvas page(ZRV_TRY(scene.raster(s.at("page"))));
    l.page = &page;
    l.scroll_px = int32_t(num(s, "scroll_px", 0));
    l.page_bg = rgb_of(str(s, "page_bg", "#ffffff"));
    l.has_tabbar = flag(s, "has_tabbar");
    l.tabbar_px = uint32_t(num(s, "tabbar_px", 0));
    l.content_shift = uint32_t(num(s, "content_shift", 0));

    std::deque<compositor::LayerCanvas> layers;
    std::deque<Canvas> sources;
    if (s.contains("tabbar")) {
        layers.emplace_back(ZRV_TRY(scene.raster(s.at("tabbar"))));
        l.tabbar = &layers.back();
    }
    if (s.contains("fixed")) {
        layers.emplace_back(ZRV_TRY(scene.raster(s.at("fixed"))));
        l.fixed = &layers.back();
        if (auto rows = s.find("fixed_rows"); rows != s.end() && rows->is_array())
            l.fixed_rows = std::pair { rows->at(0).get<uint32_t>(), rows->at(1).get<uint32_t>() };
    }
    if (auto top = s.find("top"); top != s.end()) {
        layers.emplace_back(ZRV_TRY(scene.raster(top->at("canvas"))));
        l.top = compositor::TopBand { uint32_t(num(*top, "rows", 0)), &layers.back() };
    }
    if (auto pull = s.find("pull"); pull != s.end())
        l.pull = compositor::PullState { num(*pull, "gap_logical", 0), flag(*pull, "refreshing"),
            num(*pull, "progress", 0), num(*pull, "phase", 0.25f) };

    std::vector<compositor::XformLayer> xforms;
    if (auto list = s.find("xforms"); list != s.end()) {
        for (const JsonValue& x : *list) {
            sources.push_back(ZRV_TRY(scene.raster(x.at("src"))));
            compositor::XformLayer layer;
            layer.src = &sources.back();
            layer.serial = uint64_t(num(x, "serial", float(xforms.size() + 1)));
            layer.src_pos
                = { x.at("src_pos").at(0).get<float>(), x.at("src_pos").at(1).get<float>() };
            layer.center = { x.at("center").at(0).get<float>(), x.at("center").at(1).get<float>() };
            const JsonValue t = x.value("transform", JsonValue::object());
            layer.transform = { num(t, "scale_x", 1), num(t, "scale_y", 1), num(t, "rotate", 0),
                num(t, "skew_x", 0), num(t, "skew_y", 0), num(t, "translate_x", 0),
                num(t, "translate_y", 0) };
            layer.opacity = num(x, "opacity", 1);
            layer.content = compose::content_bounds(sources.back());
            xforms.push_back(layer);
        }
    }
    l.xforms = xforms;

    std::optional<compositor::PageShot> shot;
    if (auto e = s.find("edge_back"); e != s.end()) {
        if (e->contains("shot")) {
            const Canvas c = ZRV_TRY(scene.raster(e->at("shot")));
            std::vector<uint32_t> px(c.pixel_count());
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = (c.pixels()[i] & 0xFF) << 16 | (c.pixels()[i] & 0xFF00)
                    | (c.pixels()[i] >> 16 & 0xFF);
            shot = compositor::PageShot::make(c.width(), c.height(), std::move(px));
        }
        l.edge_back = compositor::EdgeBackFrame { uint32_t(num(*e, "offset_px", 0)),
            shot ? &*shot : nullptr, num(*e, "progress", 0), flag(*e, "shot_on_top") };
    }

    std::optional<overlay::ToastState> toast;
    std::optional<overlay::LoadingState> loading;
    std::optional<overlay::ModalState> modal;
    if (auto o = s.find("overlays"); o != s.end()) {
        l.overlays.anim_secs = num(*o, "anim_secs", 0);
        if (auto t = o->find("toast"); t != o->end())
            toast = overlay::ToastState { str(*t, "title"), str(*t, "icon", "success"),
                str(*t, "image"), 1500, flag(*t, "mask"), true };
        if (auto t = o->find("loading"); t != o->end())
            loading = overlay::LoadingState { str(*t, "title"), flag(*t, "mask"), true };
        if (auto m = o->find("modal"); m != o->end()) {
            modal = overlay::ModalState::make(str(*m, "title"), str(*m, "content"));
            modal->show_cancel = flag(*m, "show_cancel", true);
            modal->cancel_text = str(*m, "cancel_text", "取消");
            modal->confirm_text = str(*m, "confirm_text", "确定");
            modal->cancel_color = overlay::hex_color(str(*m, "cancel_color"), 0x000000);
            modal->confirm_color = overlay::hex_color(str(*m, "confirm_color"), 0x576B95);
            if (auto p = str(*m, "pressed"); !p.empty()) modal->pressed = p;
        }
    }
    // An action sheet at a moment of its slide: the frame clock is fixed at 100 s.
    overlay::RecordingScripts scripts;
    overlay::action_sheet::set_frame_time(100.0);
    if (auto o = s.find("overlays"); o != s.end() && o->contains("action_sheet")) {
        const JsonValue& a = o->at("action_sheet");
        JsonValue request = { { "id", 1 }, { "itemList", a.value("items", JsonValue::array()) },
            { "alertText", str(a, "alert") }, { "itemColor", str(a, "item_color", "#000000") } };
        overlay::action_sheet::set_frame_time(100.0 - num(a, "opened_ago", 1));
        overlay::action_sheet::take_requests(std::span(&request, 1), scripts);
        overlay::action_sheet::set_frame_time(100.0);
        const float view_h = float(l.height) / l.scale;
        if (auto row = a.find("pressed_row"); row != a.end()) {
            const auto* sheet = overlay::action_sheet::current();
            float y = overlay::action_sheet::panel_top(*sheet, view_h, 100.0)
                + (sheet->alert.empty() ? 0 : 56) + 28;
            y += row->get<int>() < 0 ? 56 * float(sheet->items.size()) + 8 : 56 * row->get<float>();
            overlay::action_sheet::on_press(0, y, float(l.width) / l.scale, view_h);
        }
        if (auto ago = a.find("closing_ago"); ago != a.end()) {
            overlay::action_sheet::set_frame_time(100.0 - ago->get<double>());
            overlay::action_sheet::on_press(0, 1, float(l.width) / l.scale, view_h);
            overlay::action_sheet::on_release(scripts, 0, 1, float(l.width) / l.scale, view_h);
            overlay::action_sheet::set_frame_time(100.0);
        }
    }
    // Icon and picture paths of the scene are package paths under its folder.
    package::assets::set_app_root(base_dir);
    components::image::reset_image_state();
    if (auto o = s.find("overlays"); o != s.end()) {
        if (auto p = o->find("preview"); p != o->end())
            set_up_preview(*p, l.width, l.height, l.scale, scene.fonts.get());
        if (auto p = o->find("picker"); p != o->end()) {
            ZRV_TRY(set_up_picker(*p, float(l.width) / l.scale, float(l.height) / l.scale));
            l.overlays.picker = host::picker_sheet::painter();
        }
    }
    l.overlays.toast = toast ? &*toast : nullptr;
    l.overlays.loading = loading ? &*loading : nullptr;
    l.overlays.modal = modal ? &*modal : nullptr;
    l.overlays.text = scene.fonts.get();

    Frame frame;
    frame.width = l.width;
    frame.height = l.height;
    frame.pixels.assign(size_t(l.width) * l.height, rgb_of(str(s, "clear", "#000000")));
    const overlay::ui_overlay::Painter painter;
    compositor::set_ui_overlays(&painter);
    frame.footprint = compositor::cpu::compose(frame.pixels, l);
    std::optional<Error> failed;
    if (composer) {
        // Composed into zeros by the other compositor, as every GPU frame is.
        compositor::sheet_base::release();
        auto other = composer(l);
        if (other.is_ok() && other.value().size() == frame.pixels.size())
            frame.pixels = other.release_value();
        else
            failed = other.is_error() ? other.error()
                                      : Error::make(ErrorKind::InvalidArgument, "帧大小不符");
    }
    compositor::set_ui_overlays(nullptr);
    overlay::action_sheet::clear(nullptr);
    overlay::image_preview::clear();
    overlay::image_preview::raster::reset_jobs_for_testing();
    overlay::image_preview::raster::set_inline_jobs_for_testing(false);
    components::video::players::clear();
    host::picker_sheet::slot().reset();
    overlay::action_sheet::set_frame_time(std::nullopt);
    compositor::sheet_base::release();
    if (failed) return *failed;
    return frame;
}

} // namespace zrv::frame_dump
