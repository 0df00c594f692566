#pragma once

#include "app/core/agent/tool_chip.h"
#include "engine/base/assert.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace zrv::agent::fuzz {

// One fuzz input as a "tool" event of the chat stream: as the whole event's data when it is a
// JSON object, and as the arguments text of every named tool while it streams in (cut off
// anywhere, so the partial-JSON scan reads it). The first byte also picks a grapheme cut,
// which always gives a prefix of the text. Shared by the libFuzzer target and the replay test.
inline void run_chips_input(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    const int cut = data[0] % 70;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = static_cast<qsizetype>(size - 1);
    const cloud::Json event = cloud::Json::parse(bytes, bytes + length, nullptr, false);
    if (!event.is_discarded()) (void)tool_chip(event);
    // The stream's strings are whole UTF-8: the decoder before the parser sees to that.
    const QString text = QString::fromUtf8(bytes, length);
    const cloud::Json args(text.toStdString());
    ZRV_VERIFY(chip_args(args).is_object());
    static const char* const kNames[] = { "preview_tap", "preview_swipe", "preview_type",
        "preview_navigate", "ide_set_setting", "local_run_command", "local_write_file", "web_fetch",
        "rename_project", "mcp_x_y", "unknown" };
    const cloud::Json paths = cloud::Json::array({ text.left(40).toStdString() });
    for (const char* name : kNames)
        (void)ui_chip(QString::fromLatin1(name), args, paths);
    const QString head = cut_graphemes(text, cut);
    ZRV_VERIFY(text.startsWith(head));
}

} // namespace zrv::agent::fuzz
