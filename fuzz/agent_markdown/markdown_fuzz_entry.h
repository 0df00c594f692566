#pragma once

#include "app/core/agent/markdown_blocks.h"
#include "engine/base/assert.h"
#include "fuzz/agent_markdown/markdown_reference.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace zrv::agent::markdown::fuzz {

// One fuzz input as a reply's Markdown (UTF-8, as the chat stream decodes it): the block pass,
// then the inline pass over every block that has inline text, each the same as the reference
// passes give. Inline pieces never invent text: together they are no longer than their
// block's text. Shared by the libFuzzer target and the replay test.
inline void run_markdown_input(const uint8_t* data, size_t size)
{
    const QString source
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<Block> found = blocks(source);
    ZRV_VERIFY(found == reference_blocks(source));
    for (const Block& block : found) {
        if (block.kind == Block::Kind::Code) continue;
        const QList<Piece> runs = pieces(block.text);
        ZRV_VERIFY(runs == reference_pieces(block.text));
        qsizetype length = 0;
        for (const Piece& piece : runs)
            length += piece.text.size();
        ZRV_VERIFY(length <= block.text.size());
    }
}

} // namespace zrv::agent::markdown::fuzz
