#include "engine/ui/caret_blink.h"

#include <mutex>
#include <optional>

namespace zrv::ui::caret_blink {

namespace {

std::mutex s_lock;
std::optional<std::chrono::steady_clock::time_point> s_origin;

} // namespace

bool visible_at(std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(s_lock);
    if (!s_origin) s_origin = now;
    if (now <= *s_origin) return true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *s_origin);
    return (ms / kPeriod) % 2 == 0;
}

bool visible()
{
    return visible_at(std::chrono::steady_clock::now());
}

void reset()
{
    std::lock_guard lock(s_lock);
    s_origin = std::chrono::steady_clock::now();
}

} // namespace zrv::ui::caret_blink
