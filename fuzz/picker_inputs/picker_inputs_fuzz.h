#pragma once

#include "engine/host/overlay/image_preview/image_preview.h"
#include "engine/host/picker_sheet/picker_sheet.h"
#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/interactions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::fuzz {

// The first byte picks a reader, the rest is its text: the preview's request reader, the
// picker's time, date, index and region readers, and whole sheets built from attribute texts
// (mode, value, start and end split at the first two newlines). Each gives values inside its
// bounds, and a sheet's selection stays inside its columns with at most 19,999 years.
inline bool picker_inputs_hold(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return true;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    using namespace host::picker_sheet;
    switch (data[0] % 6) {
    case 0: {
        auto value = json::parse(text);
        if (value.is_error()) return true;
        overlay::image_preview::clear();
        overlay::image_preview::open(*value);
        const auto* p = overlay::image_preview::state();
        const bool ok = !p || (!p->items.empty() && p->current < p->items.size());
        overlay::image_preview::clear();
        return ok;
    }
    case 1: {
        const auto hm = parse_hh_mm(text);
        return !hm || (hm->hour <= 23 && hm->minute <= 59);
    }
    case 2: {
        const auto d = parse_ymd(text);
        return !d || (d->month >= 1 && d->month <= 12 && d->day >= 1);
    }
    case 3:
        (void)parse_index_list(text);
        return true;
    case 4:
        for (const std::string& name : region_names(text))
            if (name.empty()) return false;
        return true;
    default: {
        std::string_view parts[4];
        std::string_view rest = text;
        for (int i = 0; i < 3; ++i) {
            const size_t nl = rest.find('\n');
            parts[i] = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        }
        parts[3] = rest;
        static const char* const kModes[]
            = { "selector", "multiSelector", "time", "date", "region" };
        wxml_renderer::PickerBinding b;
        b.mode = kModes[(parts[0].empty() ? 0 : uint8_t(parts[0][0])) % 5];
        b.value = parts[1];
        b.start = parts[2];
        b.end = parts[3];
        b.fields = parts[0].size() > 1 ? std::string(parts[0].substr(1)) : std::string();
        b.custom_item = parts[2];
        b.range = { "a", "b" };
        b.columns = { { "a" }, { "b", "c" } };
        const PickerSheetState s = build(b);
        if (s.selected.size() != s.columns.size()) return false;
        for (size_t i = 0; i < s.columns.size(); ++i)
            if (!s.columns[i].empty() && s.selected[i] >= s.columns[i].size()) return false;
        if (s.mode == PickerMode::Date && s.columns[0].size() > 19999) return false;
        (void)change_value(s);
        return true;
    }
    }
}

} // namespace zrv::fuzz
