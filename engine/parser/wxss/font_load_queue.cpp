#include "engine/parser/wxss/font_load_queue.h"

#include <atomic>
#include <utility>

namespace zrv::wxss {

namespace {
std::atomic<FontLoadQueue*> s_installed { nullptr };
}

void RecordingFontLoadQueue::load(uint64_t task_id, std::string family, std::string source)
{
    std::lock_guard guard(m_lock);
    m_requests.push_back(Request { task_id, std::move(family), std::move(source) });
}

std::vector<RecordingFontLoadQueue::Request> RecordingFontLoadQueue::take_requests()
{
    std::lock_guard guard(m_lock);
    return std::exchange(m_requests, {});
}

RecordingFontLoadQueue& recording_font_load_queue()
{
    static RecordingFontLoadQueue queue;
    return queue;
}

FontLoadQueue& font_load_queue()
{
    if (FontLoadQueue* installed = s_installed.load(std::memory_order_acquire))
        return *installed;
    return recording_font_load_queue();
}

void install_font_load_queue(FontLoadQueue* queue)
{
    s_installed.store(queue, std::memory_order_release);
}

} // namespace zrv::wxss
