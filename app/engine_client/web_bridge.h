#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::client::web_bridge {

// What one message of a web page's bridge asks of the host: an event for the web-view
// component (its name and detail as a JSON object text; no name for none) and a reply to run
// in the page (empty for none).
struct Outcome {
    std::string event;
    std::string detail_json;
    std::int64_t reply_id = 0;
    std::string reply_script;
};

// Reads one bridge message (a JSON object text with `id`, `api`, `arg` and the page's
// `token`). None when the text is not such an object or its token is not `token`: a message
// without the box's token did not come from the script the box put in its main frame.
// Qt-free, so the fuzzer drives it as it is.
[[nodiscard]] std::optional<Outcome> handle_message(std::string_view text, std::string_view token);

// The script the box runs in each main-frame document: `window.wx.miniProgram`,
// `WeixinJSBridge` and the message queue that waits for the channel. Expects Qt's
// qwebchannel.js before it; `token` is a per-box secret of letters and digits.
[[nodiscard]] std::string bridge_script(std::string_view token);

} // namespace zrv::client::web_bridge
