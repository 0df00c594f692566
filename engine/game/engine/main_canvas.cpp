/*
 * Draws solid rectangles into a CPU canvas for the script. register_native exposes a single native
 * whose string arguments are turned into numbers and routed to resize, fill_rect or clear_rect.
 * Nothing is drawn until a first "size" has made the canvas, and each change raises m_dirty for
 * take_dirty to report.
 */
#include "engine/game/engine/main_canvas.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/numeric.h"
#include "engine/gfx/geometry.h"
#include "engine/js/js_runtime.h"
#include "engine/parser/wxss/color_parse.h"

namespace zrv::game {

namespace {

float number_of(const std::vector<std::string>& args, size_t i)
{
    if (i >= args.size()) return NAN;
    char* end = nullptr;
    const float v = std::strtof(args[i].c_str(), &end);
    // The whole string has to be a number: "12" gives 12, while "12px" and an empty string give
    // NaN, which makes the drawing methods do nothing.
    return end && *end == '\0' && end != args[i].c_str() ? v : NAN;
}

bool finite_rect(float x, float y, float w, float h)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
}

} // namespace

Result<void> MainCanvas::resize(uint32_t width, uint32_t height)
{
    // Built apart from the current canvas, which is replaced only on success; a failure leaves the
    // old picture in place. Zero sides are raised to 1.
    auto made = Canvas::create(std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1));
    if (made.is_error()) return made.release_error();
    m_canvas = made.release_value();
    m_dirty = true;
    return {};
}

void MainCanvas::fill_rect(float x, float y, float width, float height, uint32_t rgba_word)
{
    if (!m_canvas || !finite_rect(x, y, width, height)) return;
    // A negative side is turned round: x 50 with width -20 becomes x 30 with width 20.
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    m_canvas->fill_rect(Rect { x, y, width, height }, Color::from_word(rgba_word));
    m_dirty = true;
}

void MainCanvas::clear_rect(float x, float y, float width, float height)
{
    if (!m_canvas || !finite_rect(x, y, width, height)) return;
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    // Rounds outwards, so partly covered pixels are cleared whole: x 1.5 with width 2 clears
    // columns 1 to 3. The clamp to the canvas keeps the row writes in bounds.
    const float x0 = std::max(std::floor(x), 0.0f);
    const float y0 = std::max(std::floor(y), 0.0f);
    const float x1 = std::min(std::ceil(x + width), float(m_canvas->width()));
    const float y1 = std::min(std::ceil(y + height), float(m_canvas->height()));
    // A rectangle wholly outside the canvas ends here without marking it dirty.
    if (x1 <= x0 || y1 <= y0) return;
    for (uint32_t row = saturate_cast<uint32_t>(y0); row < saturate_cast<uint32_t>(y1); ++row) {
        uint32_t* line = m_canvas->row(row);
        for (uint32_t col = saturate_cast<uint32_t>(x0); col < saturate_cast<uint32_t>(x1); ++col)
            line[col] = 0;
    }
    m_dirty = true;
}

Result<void> MainCanvas::register_native(js::JsRuntime& runtime, std::shared_ptr<MainCanvas> canvas)
{
    // The lambda holds a shared reference, so the canvas lives at least as long as the registered
    // native.
    return runtime.register_function(
        "__game_standin_2d", [canvas](std::vector<std::string>& args) -> std::string {
            if (args.empty()) return "";
            const std::string& op = args[0];
            if (op == "size") {
                const float w = number_of(args, 1);
                const float h = number_of(args, 2);
                // A bad or missing size becomes 0, which resize() then raises to 1.
                auto r = canvas->resize(saturate_cast<uint32_t>(std::isfinite(w) ? w : 0),
                    saturate_cast<uint32_t>(std::isfinite(h) ? h : 0));
                return r.is_ok() ? "true" : "false";
            }
            if (op == "fill" && args.size() >= 6) {
                auto color = color_parse::parse_color_str(args[5]);
                // An unreadable colour draws nothing and, like a finished fill, answers with an
                // empty string.
                if (!color) return "";
                canvas->fill_rect(number_of(args, 1), number_of(args, 2), number_of(args, 3),
                    number_of(args, 4), color->word());
                return "";
            }
            if (op == "clear") {
                canvas->clear_rect(
                    number_of(args, 1), number_of(args, 2), number_of(args, 3), number_of(args, 4));
                return "";
            }
            return "";
        });
}

} // namespace zrv::game
