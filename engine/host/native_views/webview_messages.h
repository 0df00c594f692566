#pragma once

#include "engine/json/json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Messages the pages inside web views post to the mini program. They wait, per web view and
// per page-stack depth, until the page holding the view is left, and then go to the view's
// "message" handler all at once. A page may post without end: each view keeps at most
// kMaxMessages or kMaxBytes of them and drops the rest with a warning. Owned by the engine;
// engine thread.
namespace zrv::host::engine_webview {

inline constexpr size_t kMaxMessages = 1000;
inline constexpr size_t kMaxBytes = size_t { 16 } << 20;

struct Pending {
    std::string key; // the web view's key on its page
    size_t depth = 0; // pages in the stack when the messages came
    std::vector<JsonValue> data;
    size_t bytes = 0; // JSON text of `data`
    size_t dropped = 0;
};

class Messages {
public:
    // Appends to the view's messages at that depth; false when the view's limit dropped it.
    bool append(std::string_view key, size_t depth, JsonValue data);
    // Takes out, in order, the views' messages of depth `depth` and above; the others stay.
    [[nodiscard]] std::vector<Pending> take_from(size_t depth);
    [[nodiscard]] bool empty() const { return m_items.empty(); }
    [[nodiscard]] const std::vector<Pending>& items() const { return m_items; }
    void clear() { m_items.clear(); }

private:
    std::vector<Pending> m_items;
};

} // namespace zrv::host::engine_webview
