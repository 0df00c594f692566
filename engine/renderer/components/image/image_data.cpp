#include "engine/renderer/components/image/image_data.h"

#include <algorithm>

namespace zrv::components {

uint32_t AnimatedImage::current_index(image_clock::TimePoint now) const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    return index_at(uint64_t(std::max<int64_t>(elapsed, 0)));
}

uint32_t AnimatedImage::shown_index(std::string_view source) const
{
    if (const image_clock::AnimationTimes* times = image_clock::animation_times())
        return index_at(image_clock::shown_ms(*times, source));
    return current_index(image_clock::now());
}

uint32_t AnimatedImage::index_at(uint64_t elapsed_ms) const
{
    if (frames.size() < 2) return 0;
    uint64_t t = elapsed_ms % std::max<uint64_t>(total_ms, 1);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        const uint64_t delay = std::max<uint32_t>(frames[i].delay_ms, 1);
        if (delay > t) return i;
        t -= delay;
    }
    return uint32_t(frames.size() - 1);
}

} // namespace zrv::components
