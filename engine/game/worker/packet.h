#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/result.h"

#include <js/TypeDecls.h>

namespace JS {
class CallArgs;
}

// Messages between a game and its worker, as they cross threads: the JSON skeleton of the
// message codec and the bytes of its ArrayBuffers.
namespace zrv::game::worker {

struct Packet {
    std::string json;
    std::vector<std::vector<uint8_t>> bufs;

    [[nodiscard]] uint64_t size() const
    {
        uint64_t total = json.size();
        for (const auto& b : bufs)
            total += b.size();
        return total;
    }
};

// The packet a post native was called with (skeleton, buffers, indices of the buffers to
// transfer): the bytes of every buffer or view copied, the transferred ArrayBuffers detached.
Result<Packet> packet_from_js(JSContext* cx, const JS::CallArgs& args);

// [skeleton, [ArrayBuffer, …]] with new buffers over the packet's bytes. Fails with the
// exception pending (a buffer beyond the crossing limit).
Result<void> packet_to_js(JSContext* cx, Packet&& packet, JS::MutableHandleValue out);

} // namespace zrv::game::worker
