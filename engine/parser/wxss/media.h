#pragma once

#include <string_view>

namespace zrv::wxss::media {

// Whether a media query list holds for the calling thread's environment context. Only
// screen media, viewport sizes, aspect ratios, orientation and the colour scheme are
// understood; anything else does not match.
[[nodiscard]] bool media_matches(std::string_view query);

}
