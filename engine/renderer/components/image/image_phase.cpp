#include "engine/renderer/components/image/image_phase.h"

#include "engine/renderer/components/event_attr.h"
#include "engine/renderer/components/fade.h"
#include "engine/renderer/components/image/image_component.h"
#include "engine/renderer/components/image/load.h"
#include "engine/renderer/components/registry.h"

#include <utility>

namespace zrv::components {

namespace image_phase {

namespace {

bool fades_in(const RenderNode& node)
{
    const auto it = node.attrs.find(std::string_view("fade-in"));
    return it != node.attrs.end() && event_attr::attr_is_true(it->second);
}

// The phase of a source, the fade step asked only when the node fades in.
ImagePhase phase_of(std::string source, bool fading)
{
    ImagePhase phase;
    phase.frame = image::animated_frame(source);
    if (fading) phase.fade = fade::frame(source);
    phase.source = std::move(source);
    return phase;
}

} // namespace

std::optional<ImagePhase> poll(const RenderNode& node)
{
    if (registry::spec_for(node.tag).draw != registry::DrawKind::Image) return std::nullopt;
    const auto source = image_attrs::split_source_mode(node.text).first;
    if (source.empty()) return std::nullopt;
    return phase_of(std::string(source), fades_in(node));
}

std::optional<ImagePhase> painted(std::optional<ImagePhase> before, std::optional<ImagePhase> after)
{
    if (!before || !after || before->source != after->source) return std::nullopt;
    // A paint that decoded the picture or started its fade shows its first phase.
    if (!before->frame) before->frame = after->frame;
    if (!before->fade) before->fade = after->fade;
    if (!before->frame && !before->fade) return std::nullopt;
    return before;
}

bool running(const ImagePhase& phase)
{
    return image::animated_frame(phase.source).has_value()
        || (phase.fade && fade::frame(phase.source).has_value());
}

bool changed(const ImagePhase& phase)
{
    return phase_of(phase.source, phase.fade.has_value()) != phase;
}

} // namespace image_phase

} // namespace zrv::components
