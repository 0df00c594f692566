#include "engine/renderer/components/image/image_data.h"

#include <algorithm>

namespace zrv::components {

uint32_t AnimatedImage::current_index(image_clock::TimePoint now) const
{
    if (frames.size() < 2) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    uint64_t t = uint64_t(std::max<int64_t>(elapsed, 0)) % std::max<uint64_t>(total_ms, 1);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        const uint64_t delay = std::max<uint32_t>(frames[i].delay_ms, 1);
        if (delay > t) return i;
        t -= delay;
    }
    return uint32_t(frames.size() - 1);
}

} // namespace zrv::components
