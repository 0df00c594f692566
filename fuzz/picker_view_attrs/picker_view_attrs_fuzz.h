#pragma once

#include "engine/json/json.h"
#include "engine/renderer/components/attr_map.h"
#include "engine/renderer/components/picker_view/state.h"
#include "engine/renderer/components/picker_view_style.h"
#include "engine/renderer/wxml_renderer/form_lookup.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::fuzz {

// One fuzz input for the picker-view's decoration and the picker readers, whose texts come
// from page templates and data. The input's lines are: indicator-style, mask-style, the four
// decoration attributes as the painter reads them back, a "pv:" region key, a picker mode
// and a picker value. A resolved decoration survives writing and reading back, heights are
// finite and above 0, declarations name their properties in lower case, a region key splits into a
// key and column that name it again, and a form's picker value has the kind its mode asks
// for. Shared by the libFuzzer target and the corpus replay test.
inline bool picker_view_attrs_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.resize(std::max<std::size_t>(lines.size(), 9));
    using components::PickerDecor;
    namespace pvs = components::picker_view_style;

    components::AttrMap attrs;
    attrs["indicator-style"] = std::string(lines[0]);
    attrs["mask-style"] = std::string(lines[1]);
    const PickerDecor decor = PickerDecor::resolve(attrs, nullptr, 375);
    auto sound = [](const PickerDecor& d) {
        return !d.indicator_height
            || (std::isfinite(*d.indicator_height) && *d.indicator_height > 0);
    };
    if (!sound(decor)) return false;
    components::AttrMap written;
    PickerDecor::write(decor, written);
    if (PickerDecor::from_attrs(written) != decor) return false;

    components::AttrMap raw;
    const char* names[] = { "__pv_ind_h", "__pv_ind_bg", "__pv_ind_border", "__pv_mask" };
    for (std::size_t i = 0; i < 4; ++i)
        raw[names[i]] = std::string(lines[2 + i]);
    if (!sound(PickerDecor::from_attrs(raw))) return false;

    for (std::size_t i = 0; i < 2; ++i)
        for (const auto& [property, value] : pvs::decls(lines[i])) {
            for (char c : property)
                if (std::isupper(static_cast<unsigned char>(c))) return false;
        }

    if (const auto split = components::picker_view::split_key(lines[6])) {
        const std::string again = components::picker_view::column_key(split->first, split->second);
        if (components::picker_view::split_key(again) != split) return false;
    }

    const std::string_view mode = lines[7];
    const JsonValue value = wxml_renderer::form_lookup::picker_value(mode, lines[8]);
    if (mode == "date" || mode == "time") return value.is_string();
    if (mode == "region" || mode == "multiSelector") return value.is_array();
    return value.is_number_integer();
}

} // namespace zrv::fuzz
