#pragma once

#include "app/core/ext/stdio_mcp.h"
#include "engine/base/assert.h"

#include <cstddef>
#include <cstdint>

namespace zrv::ext::fuzz {

// One fuzz input as what a local MCP server writes to its standard output: every line read as
// a JSON-RPC answer, and each answer that is a result turned into the text a tool call gives
// the model (never empty). Shared by the libFuzzer target and the replay test.
inline void run_rpc_input(const uint8_t* data, size_t size)
{
    const QByteArray out(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& line : out.split('\n')) {
        std::optional<RpcAnswer> answer = read_rpc_line(line);
        if (!answer || answer->result.is_error()) continue;
        ZRV_VERIFY(!tool_answer_text(answer->result.value()).isEmpty());
    }
}

} // namespace zrv::ext::fuzz
