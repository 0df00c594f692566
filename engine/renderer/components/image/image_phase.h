#pragma once

#include "engine/renderer/components/types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zrv::components {

// What a painted image node showed of a picture that changes by itself: the animation frame
// and the fade-in step at its paint. The page painter keeps one per painted node whose picture
// animates or fades, and repaints the node once a poll answers differently.
struct ImagePhase {
    std::string source;
    std::optional<uint32_t> frame; // the animation's current frame
    std::optional<uint8_t> fade; // the fade-in step, while the node fades
    bool operator==(const ImagePhase&) const = default;
};

namespace image_phase {

// The node's phase now; nothing for a node that is not an image or has no source.
[[nodiscard]] std::optional<ImagePhase> poll(const RenderNode& node);
// The phase to remember for a paint, from polls taken before and after it: what was seen
// before (a newer frame or step drawn meanwhile only costs one more repaint), else what was
// seen after, when the paint itself decoded the animation or started the fade. Nothing when
// the picture neither animates nor fades.
[[nodiscard]] std::optional<ImagePhase> painted(
    std::optional<ImagePhase> before, std::optional<ImagePhase> after);
// Whether the picture still changes: an animation of two frames or more, or a running fade.
[[nodiscard]] bool running(const ImagePhase& phase);
// Whether a paint now would show something other than the phase painted.
[[nodiscard]] bool changed(const ImagePhase& phase);

} // namespace image_phase

} // namespace zrv::components
