#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/components/swiper/component.h"
#include "engine/renderer/components/swiper/effects.h"
#include "engine/renderer/components/swiper/indicator.h"
#include "engine/renderer/components/swiper/motion.h"
#include "engine/renderer/components/swiper/state.h"

namespace zrv::fuzz {

// One fuzz input for the swiper's attribute readers, whose texts come from page templates and
// data: the first line is the item count (a decimal digit), the next lines the attribute
// values in the order of `kNames`, the remaining bytes probes of the motion and the effects.
// Margins are finite and at least 0, sizes and pairs finite when read, the current item below
// the positions, offsets finite after syncs, drags and advances, effect items inside the
// count and their transforms finite with an opacity in [0, 1]. Shared by the libFuzzer target
// and the corpus replay test.
inline bool swiper_attrs_input_holds(const std::uint8_t* data, std::size_t size)
{
    namespace sw = components::swiper;
    static constexpr const char* kNames[] = { "current", "previous-margin", "next-margin",
        "display-multiple-items", "interval", "duration", "easing-function", "indicator-width",
        "indicator-height", "indicator-offset", "indicator-alignment", "layout-type",
        "transformer-type", "circular", "vertical", "autoplay", "snap-to-edge" };
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    std::size_t rest = text.size();
    for (std::size_t start = 0; start <= text.size() && lines.size() <= std::size(kNames);) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        rest = std::min(start, text.size());
    }
    components::RenderNode node;
    node.tag = "swiper";
    const unsigned char first = lines.empty() || lines[0].empty() ? '0' : lines[0][0];
    const std::size_t count = first >= '0' && first <= '9' ? first - '0' : first % 10;
    node.children.resize(count);
    for (components::RenderNode& c : node.children)
        c.tag = "swiper-item";
    for (std::size_t i = 1; i < lines.size() && i - 1 < std::size(kNames); ++i)
        node.attrs[kNames[i - 1]] = std::string(lines[i]);

    const auto [previous, next] = sw::SwiperComponent::margins(node, 375);
    if (!std::isfinite(previous) || !std::isfinite(next) || previous < 0 || next < 0) return false;
    for (const char* name : { "indicator-width", "indicator-height" })
        if (const auto v = sw::indicator::num(node, name); v && !std::isfinite(*v)) return false;
    for (const char* name : { "indicator-offset", "indicator-alignment" })
        if (const auto p = sw::indicator::pair(node, name);
            p && (!std::isfinite(p->first) || !std::isfinite(p->second)))
            return false;
    for (std::string_view line : lines)
        if (sw::motion::Easing::parse(line).kind > 4) return false;

    const sw::SwiperConfig config = sw::SwiperComponent::config(node);
    if (config.display_multiple_items < 1) return false;
    const std::uint64_t positions = sw::swiper_pages(config);
    sw::SwiperStateManager manager;
    std::uint64_t now = 1000;
    auto holds = [&](const sw::SyncResult& r) {
        return std::isfinite(r.offset) && r.current < std::max<std::uint64_t>(positions, 1);
    };
    if (!holds(manager.sync("s", config, now, 300))) return false;
    const sw::effects::Kind kind = sw::effects::kind(node);
    // The raw bytes after the attributes as probes: drags, clock steps and effect distances.
    for (std::size_t at = rest; at + sizeof(float) <= size; at += sizeof(float)) {
        float probe = 0;
        std::memcpy(&probe, data + at, sizeof probe);
        const std::uint8_t op = data[at] % 4;
        now += data[at + 1] % 200;
        if (op == 0) manager.begin_drag("s", now, probe);
        if (op == 1) manager.update_drag("s", now, probe);
        if (op == 2) manager.end_drag("s", now);
        if (op == 3) (void)manager.advance(now);
        if (!holds(manager.sync("s", config, now, 300))) return false;
        if (const sw::SwiperState* s = manager.get("s"); s && !std::isfinite(s->offset))
            return false;
        if (!std::isfinite(
                sw::SwiperComponent::edge_snap_shift(node, config, probe, previous, next)))
            return false;
        for (const auto& [index, slot] : sw::effects::items(config.count, config.circular, probe))
            if (index >= config.count) return false;
        if (const auto f = sw::effects::fx(kind, config.vertical, probe, 300)) {
            const float fields[]
                = { f->shift_x, f->shift_y, f->scale_x, f->scale_y, f->rotate, f->opacity };
            if (!std::all_of(
                    std::begin(fields), std::end(fields), [](float v) { return std::isfinite(v); })
                || f->opacity < 0 || f->opacity > 1)
                return false;
        }
    }
    return true;
}

} // namespace zrv::fuzz
