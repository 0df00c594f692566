#pragma once

#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/font_load_queue.h"
#include "engine/parser/wxss/media.h"
#include "engine/parser/wxss/parser.h"
#include "engine/parser/wxss/selector.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::wxss::fuzz {

// One fuzz input through every reader of outside style text: the sheet parser with the
// finishing steps and a cascade over a small chain, plus the value, media, env() and
// colour readers on the raw text. Shared by the libFuzzer target and the replay test.
inline void run_input(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    calc_env::set_env_context(EnvContext {});

    StyleSheet sheet;
    (void)WxssParser(text).parse_into(sheet);
    sheet.resolve_variables();
    const std::string names[] = { "card" };
    sheet.mark_scopes(names);
    sheet.ensure_button_hover();

    ElementDesc root = ElementDesc::make("page", std::nullopt, { "a" });
    ElementDesc middle = ElementDesc::make("view", std::string("x"), { "b", "c" }, { { "type", "text" } }).with_position(1, 3);
    ElementDesc leaf = ElementDesc::make("text", std::nullopt, { "c" }, { { "lang", "en-US" } }).with_position(0, 1);
    leaf.active = true;
    leaf.in_isolated_component = true;
    const ElementDesc chain[] = { root, middle, leaf };
    (void)sheet.get_styles_chain(chain);
    (void)sheet.cascade_split(chain, "before");
    (void)sheet.positional_subjects().may_match("text", text);

    (void)WxssParser::parse_value("width", text);
    (void)media::media_matches(text);
    (void)calc_env::env_inset_px(text);
    (void)color_parse::parse_color_str(text);
    (void)selector::nth_matches(text, 7);
    (void)selector::parse_selector_list(text);
    // Font loads are recorded process-wide; drop them so every input starts alike.
    (void)recording_font_load_queue().take_requests();
}

}
