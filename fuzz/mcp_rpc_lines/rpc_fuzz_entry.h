#pragma once

#include "app/core/ext/stdio_mcp.h"
#include "engine/base/assert.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

#include <cstddef>
#include <cstdint>

namespace zrv::ext::fuzz {

struct ReadLines {
    std::vector<QByteArray> lines;
    bool overflowed { false };

    bool operator==(const ReadLines&) const = default;
};

// What a server's standard output gives the line reader with the cap, in pieces of the given
// size (0: all at once).
inline ReadLines read_lines(const QByteArray& out, qsizetype piece, qsizetype line_max)
{
    ReadLines read;
    RpcLineReader reader(line_max);
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(1, out.size());
    for (qsizetype at = 0; at < out.size() && !reader.overflowed(); at += step)
        for (QByteArray& line : reader.add(out.mid(at, step)))
            read.lines.push_back(std::move(line));
    read.overflowed = reader.overflowed();
    return read;
}

// One fuzz input as what a local MCP server writes to its standard output, after a first byte
// that picks a piece size and a line cap small enough for the fuzzer to pass. Read in pieces
// it gives the lines and the overflow of reading it whole, none past the cap; every line is
// read as a JSON-RPC answer, and each answer that is a result turned into the text a tool call
// gives the model (never empty). Shared by the libFuzzer target and the replay test.
inline void run_rpc_input(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    const qsizetype piece = 1 + data[0] % 17;
    const qsizetype line_max
        = data[0] >= 0x80 ? 4 + (data[0] & 0x3f) : RpcLineReader::kDefaultLineMax;
    const QByteArray out(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const ReadLines whole = read_lines(out, 0, line_max);
    ZRV_VERIFY(whole == read_lines(out, piece, line_max));
    for (const QByteArray& line : whole.lines) {
        ZRV_VERIFY(line.size() <= line_max);
        std::optional<RpcAnswer> answer = read_rpc_line(line);
        if (!answer || answer->result.is_error()) continue;
        ZRV_VERIFY(!tool_answer_text(answer->result.value()).isEmpty());
    }
}

} // namespace zrv::ext::fuzz
