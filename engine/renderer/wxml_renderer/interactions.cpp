#include "engine/renderer/wxml_renderer/interactions.h"

#include <algorithm>

namespace zrv::wxml_renderer {

void Registrations::keep_fixed_only()
{
    // The pipeline puts the fixed layer's bindings back from its own copy.
    event_bindings.clear();
    occluders.clear();
    stick_events.clear();
    std::erase_if(picker_bindings, [](const PickerBinding& p) { return !p.in_fixed; });
    std::erase_if(input_regions, [](const InputRegion& r) { return !r.in_fixed; });
    std::erase_if(view_regions, [](const NativeRegion& r) { return !r.in_fixed; });
    std::erase_if(scroll_views, [](const ScrollViewInfo& s) { return !s.fixed; });
}

void Registrations::clear_fixed()
{
    std::erase_if(event_bindings, [](const EventBinding& b) { return b.in_fixed; });
    std::erase_if(picker_bindings, [](const PickerBinding& p) { return p.in_fixed; });
    std::erase_if(input_regions, [](const InputRegion& r) { return r.in_fixed; });
    std::erase_if(view_regions, [](const NativeRegion& r) { return r.in_fixed; });
    std::erase_if(scroll_views, [](const ScrollViewInfo& s) { return s.fixed; });
    fixed_rects.clear();
    current_fixed_layer.reset();
}

} // namespace zrv::wxml_renderer
