#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/js/api_alias.h"
#include "engine/js/esm.h"
#include "engine/js/platform.h"

namespace zrv::fuzz {

// One fuzz input for the text scanners of the script runtime (module rewriting, global
// renaming, alias guessing): none may crash or read outside the text, tokens lie in order
// inside it, and a rename that replaced nothing returns the text unchanged. Shared by the
// libFuzzer target and the corpus replay test.
inline bool js_scanners_input_holds(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto tokens = js::esm::tokenize(text)) {
        std::uint32_t last = 0;
        for (const auto& token : *tokens) {
            if (token.start < last || token.end < token.start || token.end > size) return false;
            last = token.end;
        }
    }
    (void)js::esm::to_cjs(text);
    (void)js::esm::prepare(text);
    const auto renamed = js::platform::rename_global(text, "wx", "__mpApi");
    if (renamed.replacements == 0 && renamed.text != text) return false;
    (void)js::api_alias::candidates(text);
    std::set<std::string> assigned;
    js::api_alias::collect_assigned(text, assigned);
    return true;
}

} // namespace zrv::fuzz
