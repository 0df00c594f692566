/*
 * Holds web-view messages in one record per view key and stack depth; append() finds or creates
 * the record, and take_from() moves out those at a depth or above, keeping their order.
 */
#include "engine/host/native_views/webview_messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace zrv::host::engine_webview {

bool Messages::append(std::string_view key, size_t depth, JsonValue data)
{
    auto it = std::find_if(m_items.begin(), m_items.end(),
        [&](const Pending& p) { return p.key == key && p.depth == depth; });
    if (it == m_items.end()) {
        m_items.push_back({ std::string(key), depth, {}, 0, 0 });
        it = std::prev(m_items.end());
    }
    const size_t bytes = json::write(data).size();
    // The stored bytes never exceed the limit, so the subtraction cannot wrap. With 15 MiB held, a
    // 2 MiB message is dropped, yet a later one of 1 MiB still fits.
    if (it->data.size() >= kMaxMessages || bytes > kMaxBytes - it->bytes) {
        // One line when the view first overflows; the count goes out with the flush.
        if (it->dropped++ == 0)
            std::fputs(fmt::format("⚠️ web-view：{} 的网页消息超过 {} 条或 {} "
                                   "MiB，多出的丢弃\n",
                           it->key, kMaxMessages, kMaxBytes >> 20)
                           .c_str(),
                stderr);
        return false;
    }
    it->bytes += bytes;
    it->data.push_back(std::move(data));
    return true;
}

std::vector<Pending> Messages::take_from(size_t depth)
{
    std::vector<Pending> taken;
    std::vector<Pending> kept;
    for (Pending& p : m_items)
        (p.depth >= depth ? taken : kept).push_back(std::move(p));
    m_items = std::move(kept);
    return taken;
}

} // namespace zrv::host::engine_webview
