#pragma once

#include "engine/layout/style/layout_style.h"
#include "engine/layout/tree/layout_types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zrv::layout {
class LayoutTree;
}

namespace zrv::components {

struct NodeStyle;
struct RenderNode;

// How a display keyword reads under a profile: inline-level, and whether its content is flex.
struct InlineKind {
    bool inline_level = true;
    bool flex_content = false;
};

// The CSS model a mini program is laid out under. Stateless; the default behaviour of the
// hooks is the flex-everywhere model. Set once on the engine thread before pages are built.
class LayoutProfile {
public:
    virtual ~LayoutProfile() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    [[nodiscard]] virtual std::uint8_t key() const = 0;
    [[nodiscard]] virtual layout::LayoutStyle initial_style(std::string_view tag) const;
    [[nodiscard]] virtual std::optional<InlineKind> display_keyword(std::string_view keyword) const;
    // A last pass over a built container; true when it changed something.
    virtual bool arrange_container(layout::LayoutTree& tree, layout::LayoutStyle& container,
        const NodeStyle& container_style, std::span<const RenderNode> children) const;
    // False when the last pass leaves a container of this style and its children as they are,
    // whatever the children; builders then keep the container's style without a copy.
    [[nodiscard]] virtual bool may_arrange(const layout::LayoutStyle&) const { return false; }
    [[nodiscard]] virtual layout::LayoutStyle ensure_flex(layout::LayoutStyle style) const;
    [[nodiscard]] virtual bool honors_inline_level() const { return false; }
    [[nodiscard]] virtual bool scroll_extent_includes_overflow() const { return false; }
    // Whether the page lays its top-level nodes out in block flow, where a first child's top
    // margin collapses through them; otherwise the page is a flex column.
    [[nodiscard]] virtual bool block_page() const { return false; }
};

class SkylineProfile final : public LayoutProfile {
public:
    [[nodiscard]] std::string_view name() const override { return "skyline"; }
    [[nodiscard]] std::uint8_t key() const override { return 0; }
};

class WebViewProfile final : public LayoutProfile {
public:
    [[nodiscard]] std::string_view name() const override { return "webview"; }
    [[nodiscard]] std::uint8_t key() const override { return 1; }
    [[nodiscard]] layout::LayoutStyle initial_style(std::string_view tag) const override;
    [[nodiscard]] std::optional<InlineKind> display_keyword(
        std::string_view keyword) const override;
    bool arrange_container(layout::LayoutTree& tree, layout::LayoutStyle& container,
        const NodeStyle& container_style, std::span<const RenderNode> children) const override;
    [[nodiscard]] bool may_arrange(const layout::LayoutStyle& container) const override;
    [[nodiscard]] layout::LayoutStyle ensure_flex(layout::LayoutStyle style) const override;
    [[nodiscard]] bool honors_inline_level() const override { return true; }
    [[nodiscard]] bool scroll_extent_includes_overflow() const override { return true; }
    [[nodiscard]] bool block_page() const override { return true; }
};

namespace layout_profile {

[[nodiscard]] const LayoutProfile& skyline();
[[nodiscard]] const LayoutProfile& webview();
// Both profiles, skyline first.
[[nodiscard]] std::span<const LayoutProfile* const> all();
// Trimmed, ASCII case ignored; false (and no change) for an unknown name.
bool set_active(std::string_view name);
[[nodiscard]] const LayoutProfile& active();
[[nodiscard]] const LayoutProfile* by_name(std::string_view name);

// Tags that keep the flex model under the web-view profile.
[[nodiscard]] bool keeps_flex_model(std::string_view tag);
// Tags laid out like a plain view (content-box under the web-view profile).
[[nodiscard]] bool is_view_like(std::string_view tag);

} // namespace layout_profile

} // namespace zrv::components
