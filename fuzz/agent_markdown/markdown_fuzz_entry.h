#pragma once

#include "app/core/agent/markdown_blocks.h"
#include "engine/base/assert.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace zrv::agent::markdown::fuzz {

// One fuzz input as a reply's Markdown (UTF-8, as the chat stream decodes it): the block pass,
// then the inline pass over every block that has inline text. Inline pieces never invent
// text: together they are no longer than their block's text. Shared by the libFuzzer target
// and the replay test.
inline void run_markdown_input(const uint8_t* data, size_t size)
{
    const QString source
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const Block& block : blocks(source)) {
        if (block.kind == Block::Kind::Code) continue;
        qsizetype length = 0;
        for (const Piece& piece : pieces(block.text))
            length += piece.text.size();
        ZRV_VERIFY(length <= block.text.size());
    }
}

} // namespace zrv::agent::markdown::fuzz
