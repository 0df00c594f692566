#pragma once

#include "app/core/agent/chat_msg.h"
#include "engine/base/assert.h"

#include <cstddef>
#include <cstdint>

namespace zrv::agent::fuzz {

// One fuzz input as a stored thread text (the chat cache's file or the service's answer):
// every message read back, and the stored form of what was read is stable, so a message
// saved, loaded and saved again is saved the same. Shared by the libFuzzer target and the
// replay test.
inline void run_chat_msg_input(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto messages = decode_messages(text);
    if (messages.is_error()) return;
    for (const Json& stored : messages.value()) {
        auto msg = ChatMsg::from_json(stored);
        if (msg.is_error()) continue;
        (void)msg.value().to_payload();
        (void)msg.value().hit_limit();
        const Json once = msg.value().to_json();
        auto again = ChatMsg::from_json(once);
        ZRV_VERIFY(!again.is_error());
        ZRV_VERIFY(again.value().to_json() == once);
    }
}

} // namespace zrv::agent::fuzz
