#include "engine/renderer/components/progress.h"

#include "engine/renderer/components/css_text.h"

#include <cmath>

namespace zrv::components::progress {

std::optional<float> attr_len_px(std::string_view text, float rpx_base)
{
    std::string_view t = css_text::trim(text);
    bool rpx = false;
    if (t.ends_with("rpx")) {
        t = css_text::trim(t.substr(0, t.size() - 3));
        rpx = true;
    } else if (t.ends_with("px")) {
        t = css_text::trim(t.substr(0, t.size() - 2));
    }
    const std::optional<float> v = css_text::number(t);
    if (!v) return std::nullopt;
    const float px = rpx ? *v * rpx_base / 750.0f : *v;
    if (!std::isfinite(px)) return std::nullopt;
    return px;
}

} // namespace zrv::components::progress
