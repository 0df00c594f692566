#include "engine/sys/clipboard.h"

#include <mutex>

namespace zrv::sys::clipboard {

namespace {

std::mutex s_lock;
std::string s_text;

} // namespace

std::string get()
{
    std::lock_guard hold(s_lock);
    return s_text;
}

void set(std::string_view text)
{
    std::string copy(text);
    std::lock_guard hold(s_lock);
    s_text.swap(copy);
}

} // namespace zrv::sys::clipboard
