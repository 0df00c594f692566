/*
 * Routes font loads to one process-wide queue: an atomic pointer picks the installed loader, and
 * while it is null a built-in recorder stores requests under a mutex. Installing a loader does not
 * hand it requests already recorded; they stay until take_requests() is called.
 */
#include "engine/parser/wxss/font_load_queue.h"

#include "engine/base/log.h"

#include <atomic>
#include <utility>

namespace zrv::wxss {

namespace {
std::atomic<FontLoadQueue*> s_installed { nullptr };
}

void RecordingFontLoadQueue::load(uint64_t task_id, std::string family, std::string source)
{
    // Passes an empty sheet folder and takes no lock here, since load_from_sheet() locks the same
    // non-recursive mutex.
    load_from_sheet(task_id, std::move(family), std::move(source), {});
}

void RecordingFontLoadQueue::load_from_sheet(
    uint64_t task_id, std::string family, std::string source, std::string sheet_folder)
{
    std::lock_guard guard(m_lock);
    if (m_requests.size() >= kMaxRequests) {
        log::write_once("wxss", "font-queue-full",
            fmt::format("⚠️ 尚无字体加载器，已记录的 @font-face 请求达到 {} "
                        "条，之后的请求被丢弃",
                kMaxRequests));
        return;
    }
    m_requests.push_back(
        Request { task_id, std::move(family), std::move(source), std::move(sheet_folder) });
}

std::vector<RecordingFontLoadQueue::Request> RecordingFontLoadQueue::take_requests()
{
    std::lock_guard guard(m_lock);
    // Leaves an empty list behind, so the kMaxRequests count starts again from zero.
    return std::exchange(m_requests, {});
}

RecordingFontLoadQueue& recording_font_load_queue()
{
    static RecordingFontLoadQueue queue;
    return queue;
}

FontLoadQueue& font_load_queue()
{
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // loader's finished set-up.
    if (FontLoadQueue* installed = s_installed.load(std::memory_order_acquire)) return *installed;
    return recording_font_load_queue();
}

void install_font_load_queue(FontLoadQueue* queue)
{
    s_installed.store(queue, std::memory_order_release);
}

} // namespace zrv::wxss
