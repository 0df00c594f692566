#pragma once

#include "engine/base/utf8.h"
#include "engine/parser/wxss/parser.h"
#include "engine/renderer/components/input/input_fields.h"
#include "engine/renderer/components/input/placeholder.h"
#include "engine/renderer/components/input/textarea.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::fuzz {

// One fuzz input for the text fields' readers, all fed from page templates and data. The first
// byte picks the reader: the textarea breaker over a fake measure (the second byte sets the
// width, each character's advance comes from its code; every character lands on exactly one
// line, lines follow each other and their caret stops count their characters and never
// decrease), the colour readers (a hint colour reads back to its own text), and the
// placeholder style inline and through a class of a sheet the rest of the text holds (sizes
// finite). Shared by the libFuzzer target and the corpus replay test.
inline bool text_fields_input_holds(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return true;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 3) {
    case 0: {
        std::u32string chars;
        for (std::size_t i = 0; i < text.size(); i += utf8::decode(text, i).length)
            chars.push_back(utf8::decode(text, i).cp);
        const float width = float(data[1]);
        const auto measure = [](char32_t c) { return float(c % 23); };
        const auto lines = components::input::textarea::layout_textarea_lines(
            chars, measure, std::uint8_t(data[1] % 3), width);
        if (lines.empty()) return false;
        std::size_t at = 0;
        for (const auto& line : lines) {
            if (line.start != at || line.end < line.start) return false;
            if (line.stops.size() != line.end - line.start + 1) return false;
            for (std::size_t k = 1; k < line.stops.size(); ++k)
                if (!(line.stops[k] >= line.stops[k - 1])) return false;
            if (!std::isfinite(line.x) || line.x < 0) return false;
            at = line.end;
            if (at < chars.size() && chars[at] == U'\n') ++at;
        }
        return at == chars.size();
    }
    case 1: {
        (void)components::input::parse_color_value(text);
        if (const auto c = components::input::parse_color_attr(text)) {
            const std::string hint = components::input::hint_color(*c);
            if (components::input::parse_color_attr(hint) != c) return false;
        }
        return true;
    }
    default: {
        const components::PlaceholderStyle inline_style
            = components::PlaceholderStyle::from_inline(text, float(data[1]) * 4);
        if (inline_style.font_size && !std::isfinite(*inline_style.font_size)) return false;
        (void)components::input::placeholder::weight_is_bold(text);
        // The text as a sheet, its first class name as the field's class.
        auto sheet = wxss::WxssParser(text).parse();
        if (sheet.is_error()) return true;
        const std::size_t dot = text.find('.');
        const std::string_view rest = dot == std::string_view::npos ? "" : text.substr(dot + 1);
        const std::string_view cls
            = rest.substr(0, std::min(rest.find_first_of(" {,"), rest.size()));
        const components::PlaceholderStyle by_class
            = components::PlaceholderStyle::from_class(cls, &sheet.value(), 375);
        return !by_class.font_size || std::isfinite(*by_class.font_size);
    }
    }
}

} // namespace zrv::fuzz
