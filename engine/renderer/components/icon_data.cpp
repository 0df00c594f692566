#include "engine/renderer/components/icon_data.h"

#include "engine/renderer/components/css_text.h"

#include <array>

namespace zrv::components::icon_data {

namespace {

// Shapes, each one path in a 24 x 24 box unless said otherwise. Rings are an outer and an
// inner circle, and marks cut out of a filled disc are holes: both rely on even-odd filling.
#define ZRV_DISC "M2 12a10 10 0 1 0 20 0a10 10 0 1 0-20 0z"
#define ZRV_RING ZRV_DISC "M3.5 12a8.5 8.5 0 1 0 17 0a8.5 8.5 0 1 0-17 0z"
#define ZRV_CHECK "M5.3 12.3l1.4-1.4 3.3 3.3 7.3-7.3 1.4 1.4-8.7 8.7z"
#define ZRV_INFO "M11 10h2v7h-2zM11 6.5h2v2h-2z"
#define ZRV_WARN "M11 6h2v8h-2zM11 15.5h2v2h-2z"
#define ZRV_HANDS "M11.2 6h1.6v5.6l4.1 2.4-.8 1.4-4.9-2.9z"
#define ZRV_CROSS                                                                                  \
    "M8.1 6.7 12 10.6l3.9-3.9 1.4 1.4-3.9 3.9 3.9 3.9-1.4 1.4-3.9-3.9-3.9 3.9-1.4-1.4 "            \
    "3.9-3.9-3.9-3.9z"
#define ZRV_STAR                                                                                   \
    "M12 2.1 14.59 9.04 21.99 9.36 16.18 13.96 18.17 21.09 12 17 5.83 21.09 7.82 13.96 2.01 9.36 " \
    "9.41 9.04z"
#define ZRV_HEART                                                                                  \
    "M12 20.6L4.3 13.1C1.9 10.8 1.9 7 4.3 5C6.6 3.1 9.8 3.6 12 6.2C14.2 3.6 17.4 3.1 19.7 5C22.1 " \
    "7 22.1 10.8 19.7 13.1Z"
#define ZRV_BUBBLE                                                                                 \
    "M4 3.5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H9.5L4 21.5v-4a2 2 0 0 1-2-2v-10a2 2 0 0 1 2-2z"

constexpr std::string_view kSuccess = ZRV_DISC ZRV_CHECK;
constexpr std::string_view kSuccessNoCircle = "M3.5 12.5l1.6-1.6 4.4 4.4 9.4-9.4 1.6 1.6-11 11z";
constexpr std::string_view kSuccessCircle = ZRV_RING ZRV_CHECK;
constexpr std::string_view kInfo = ZRV_DISC ZRV_INFO;
constexpr std::string_view kInfoCircle = ZRV_RING ZRV_INFO;
constexpr std::string_view kInfoNoCircle = "M10.5 9h3v12h-3zM10.5 3h3v3h-3z";
constexpr std::string_view kWarn = ZRV_DISC ZRV_WARN;
constexpr std::string_view kWarnNoCircle = "M10.5 3h3v12h-3zM10.5 17h3v3h-3z";
constexpr std::string_view kWaiting = ZRV_DISC ZRV_HANDS;
constexpr std::string_view kClock = ZRV_RING ZRV_HANDS;
constexpr std::string_view kCancel = ZRV_RING ZRV_CROSS;
constexpr std::string_view kClear = ZRV_DISC ZRV_CROSS;
constexpr std::string_view kClose
    = "M5.4 4 12 10.6 18.6 4 20 5.4 13.4 12 20 18.6 18.6 20 12 13.4 5.4 20 4 18.6 10.6 12 4 5.4z";
constexpr std::string_view kCircle = "M0 500a500 500 0 1 0 1000 0a500 500 0 1 0-1000 0zM40 500a460 "
                                     "460 0 1 0 920 0a460 460 0 1 0-920 0z";
constexpr std::string_view kDownload = "M3 3h18v18H3zM4.5 4.5v15h15v-15z"
                                       "M11 6.5h2v7.2l2.6-2.6 1.4 1.4-5 5-5-5 1.4-1.4 2.6 2.6z";
constexpr std::string_view kSearch
    = "M3 10a7 7 0 1 0 14 0a7 7 0 1 0-14 0zM4.5 10a5.5 5.5 0 1 0 11 0a5.5 5.5 0 1 0-11 0z"
      "M14.4 15.8 15.8 14.4 21.4 20 20 21.4z";
constexpr std::string_view kChevronLeft = "M10 5.4 8.6 4l-8 8 8 8 1.4-1.4L3.4 12z";
constexpr std::string_view kChevronRight = "M2 5.4 3.4 4l8 8-8 8L2 18.6 8.6 12z";
constexpr std::string_view kPlus = "M11 11V4h2v7h7v2h-7v7h-2v-7H4v-2h7z";
constexpr std::string_view kMinus = "M4 11h16v2H4z";
constexpr std::string_view kStar = ZRV_STAR;
constexpr std::string_view kStarOutline
    = ZRV_STAR "M12 5.6 13.79 10.43 18.94 10.64 14.9 13.84 16.29 18.81 12 15.95 7.71 18.81 9.1 "
               "13.84 5.06 10.64 10.21 10.43z";
constexpr std::string_view kHeart = ZRV_HEART;
constexpr std::string_view kHeartOutline = ZRV_HEART
    "M12 18.08L6.46 12.68C4.73 11.02 4.73 8.29 6.46 6.85C8.11 5.48 10.42 5.84 12 7.71C13.58 5.84 "
    "15.89 5.48 17.54 6.85C19.27 8.29 19.27 11.02 17.54 12.68Z";
constexpr std::string_view kChat = ZRV_BUBBLE;
constexpr std::string_view kChatOutline = ZRV_BUBBLE "M3.5 5h17v11h-17z";

#undef ZRV_DISC
#undef ZRV_RING
#undef ZRV_CHECK
#undef ZRV_INFO
#undef ZRV_WARN
#undef ZRV_HANDS
#undef ZRV_CROSS
#undef ZRV_STAR
#undef ZRV_HEART
#undef ZRV_BUBBLE

struct Row {
    std::string_view type;
    Glyph glyph;
};

// In the order of the exported table.
constexpr std::array<Row, 51> kRows { {
    { "success", { kSuccess } },
    { "success_no_circle", { kSuccessNoCircle } },
    { "success-no-circle", { kSuccessNoCircle } },
    { "success_circle", { kSuccessCircle } },
    { "success-circle", { kSuccessCircle } },
    { "info", { kInfo } },
    { "info_circle", { kInfoCircle } },
    { "info-circle", { kInfoCircle } },
    { "warn", { kWarn } },
    { "waiting", { kWaiting } },
    { "waiting_circle", { kClock } },
    { "waiting-circle", { kClock } },
    { "waiting_no_circle", { kClock } },
    { "clock", { kClock } },
    { "time", { kClock } },
    { "cancel", { kCancel } },
    { "clear", { kClear } },
    { "download", { kDownload } },
    { "search", { kSearch } },
    { "circle", { kCircle, 1000, 1000 } },
    { "close", { kClose } },
    { "cancel_no_circle", { kClose } },
    { "cancel-no-circle", { kClose } },
    { "back", { kChevronLeft, 12, 24 } },
    { "arrow_left", { kChevronLeft, 12, 24 } },
    { "arrow-left", { kChevronLeft, 12, 24 } },
    { "arrow", { kChevronRight, 12, 24 } },
    { "arrow_right", { kChevronRight, 12, 24 } },
    { "arrow-right", { kChevronRight, 12, 24 } },
    { "arrow_up", { kChevronRight, 12, 24, 270 } },
    { "arrow-up", { kChevronRight, 12, 24, 270 } },
    { "arrow_down", { kChevronRight, 12, 24, 90 } },
    { "arrow-down", { kChevronRight, 12, 24, 90 } },
    { "plus", { kPlus } },
    { "add", { kPlus } },
    { "minus", { kMinus } },
    { "star", { kStar } },
    { "star-o", { kStarOutline } },
    { "star_o", { kStarOutline } },
    { "heart", { kHeart } },
    { "like", { kHeart } },
    { "heart-o", { kHeartOutline } },
    { "heart_o", { kHeartOutline } },
    { "chat", { kChat } },
    { "comment", { kChat } },
    { "chat-o", { kChatOutline } },
    { "chat_o", { kChatOutline } },
    { "info_no_circle", { kInfoNoCircle } },
    { "info-no-circle", { kInfoNoCircle } },
    { "warn_no_circle", { kWarnNoCircle } },
    { "warn-no-circle", { kWarnNoCircle } },
} };

bool one_of(std::string_view type, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (n == type) return true;
    return false;
}

std::string num(float v)
{
    return css_text::number_text(v);
}

} // namespace

std::optional<Glyph> icon_glyph(std::string_view type)
{
    for (const Row& row : kRows)
        if (row.type == type) return row.glyph;
    return std::nullopt;
}

Color icon_default_color(std::string_view type)
{
    if (one_of(type,
            { "success", "success_no_circle", "success-no-circle", "success_circle",
                "success-circle", "download" }))
        return Color::rgba(0x09, 0xBB, 0x07);
    if (one_of(type,
            { "info", "info_circle", "info-circle", "info_no_circle", "info-no-circle", "waiting",
                "waiting_circle", "waiting-circle", "waiting_no_circle", "clock", "time" }))
        return Color::rgba(0x10, 0xAE, 0xFF);
    if (one_of(type, { "warn", "warn_no_circle", "warn-no-circle" }))
        return Color::rgba(0xF7, 0x62, 0x60);
    if (one_of(type, { "cancel", "clear" })) return Color::rgba(0xF4, 0x35, 0x30);
    if (type == "search") return Color::rgba(0xB2, 0xB2, 0xB2);
    return Color::rgba(0xC8, 0xC8, 0xCD);
}

std::string icon_svg_markup(std::string_view type)
{
    const std::optional<Glyph> glyph = icon_glyph(type);
    if (!glyph) return {};
    const float vw = glyph->view_width, vh = glyph->view_height;
    const std::string path = "<path d=\"" + std::string(glyph->path) + "\"/>";
    std::string inner;
    float w = vw, h = vh;
    if (glyph->rotation == 90) {
        inner = "<g transform=\"translate(" + num(vh) + " 0) rotate(90)\">" + path + "</g>";
        std::swap(w, h);
    } else if (glyph->rotation == 180) {
        inner = "<g transform=\"translate(" + num(vw) + " " + num(vh) + ") rotate(180)\">" + path
            + "</g>";
    } else if (glyph->rotation == 270) {
        inner = "<g transform=\"translate(0 " + num(vw) + ") rotate(-90)\">" + path + "</g>";
        std::swap(w, h);
    } else {
        inner = path;
    }
    return "<svg viewBox=\"0 0 " + num(w) + " " + num(h)
        + "\" fill=\"currentColor\" fill-rule=\"evenodd\" preserveAspectRatio=\"xMidYMid meet\" "
          "aria-hidden=\"true\">"
        + inner + "</svg>";
}

std::string icon_svg_js_table()
{
    std::string out
        = "/* Icon shapes drawn for the zorvane engine of Tobrin IDE. */\nvar __WXICON = {";
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (i > 0) out += ",";
        out += "\n  \"";
        out += kRows[i].type;
        out += "\": '";
        out += icon_svg_markup(kRows[i].type);
        out += "'";
    }
    out += "\n};\n";
    return out;
}

} // namespace zrv::components::icon_data
