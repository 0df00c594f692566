#pragma once

#include "app/core/editor/format.h"
#include "app/core/editor/wxml_check.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstddef>
#include <cstdint>

namespace zrv::editor::fuzz {

// One input: the first byte picks the formatter (style sheet, script, markup, JSON) and the
// rest is the file's UTF-8 text. The properties: formatting formatted text changes nothing,
// formatted JSON holds the same values, and the checks answer without failing. Shared by the
// fuzz target and its replay test; false when a property does not hold.
inline bool run_input(const uint8_t* data, size_t size)
{
    if (size == 0) return true;
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    (void)check_wxml(text);
    (void)check_json(text);
    switch (data[0] % 4) {
    case 0: {
        const QString once = format_css(text);
        return format_css(once) == once;
    }
    case 1: {
        const QString once = format_js(text);
        return format_js(once) == once;
    }
    case 2: {
        const QString once = format_wxml(text);
        return format_wxml(once) == once;
    }
    default: {
        const auto once = format_json(text);
        if (once.is_error()) return once.error().line >= 1;
        const auto twice = format_json(once.value());
        if (!twice.is_ok() || twice.value() != once.value()) return false;
        if (once.value() == text) return true; // digits a double cannot hold: left as written
        const auto a = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        const auto b = nlohmann::ordered_json::parse(once.value().toStdString(), nullptr, false);
        return !b.is_discarded() && (a.is_discarded() || a == b);
    }
    }
}

} // namespace zrv::editor::fuzz
