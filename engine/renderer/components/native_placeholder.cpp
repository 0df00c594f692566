#include "engine/renderer/components/native_placeholder.h"

#include <array>

namespace zrv::components::native_placeholder {

namespace {

constexpr UaDeclaration kMap[] = { { "width", "300px" }, { "height", "150px" } };
constexpr UaDeclaration kFullWidthTall[] = { { "width", "100%" }, { "height", "300px" } };
constexpr UaDeclaration kLivePlayer[] = { { "width", "300px" }, { "height", "225px" } };
constexpr UaDeclaration kLivePusher[] = { { "width", "100%" } };
constexpr UaDeclaration kChannelLive[] = { { "width", "100%" }, { "height", "200px" } };
constexpr UaDeclaration kWebView[] = { { "position", "fixed" }, { "left", "0" }, { "top", "0" },
    { "width", "100%" }, { "height", "100%" } };
constexpr UaDeclaration kCoverView[] = { { "white-space", "nowrap" }, { "line-height", "1.2" } };
constexpr UaDeclaration kMovableArea[]
    = { { "position", "relative" }, { "width", "10px" }, { "height", "10px" } };
constexpr UaDeclaration kMovableView[] = { { "position", "absolute" }, { "left", "0" },
    { "top", "0" }, { "width", "10px" }, { "height", "10px" } };
constexpr UaDeclaration kHidden[] = { { "display", "none" } };
constexpr UaDeclaration kSpan[]
    = { { "flex-direction", "row" }, { "flex-wrap", "wrap" }, { "align-items", "baseline" } };

struct Row {
    std::string_view tag;
    std::span<const UaDeclaration> declarations;
};

constexpr Row kRows[] = {
    { "map", kMap },
    { "camera", kFullWidthTall },
    { "voip-room", kFullWidthTall },
    { "channel-video", kFullWidthTall },
    { "live-player", kLivePlayer },
    { "live-pusher", kLivePusher },
    { "channel-live", kChannelLive },
    { "web-view", kWebView },
    { "cover-view", kCoverView },
    { "movable-area", kMovableArea },
    { "movable-view", kMovableView },
    { "keyboard-accessory", kHidden },
    { "span", kSpan },
};

} // namespace

std::span<const UaDeclaration> ua_declarations(std::string_view tag)
{
    for (const Row& r : kRows)
        if (r.tag == tag) return r.declarations;
    return {};
}

} // namespace zrv::components::native_placeholder
