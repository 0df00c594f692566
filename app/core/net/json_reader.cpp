/*
 * Decodes untrusted JSON text in two passes: a scan that measures nesting, then the parser, which
 * runs only if the depth is within the limit. The scan tracks strings and escapes but does not
 * validate.
 */
#include "app/core/net/json_reader.h"

namespace zrv::cloud {

int json_nesting_depth(std::string_view text, int stop_after)
{
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // Returns as soon as the limit is passed, so the default limit of 256 yields 257
                // at most.
                if (deepest > stop_after) return deepest;
            }
            break;
        case ']':
        case '}':
            // Unbalanced closers make the text invalid anyway; the parser says so.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

ApiResult<Json> read_json(std::string_view text, const QString& too_deep_message)
{
    if (text.empty()) return Json(nullptr);
    if (json_nesting_depth(text) > kMaxJsonDepth)
        return ApiError { 0, too_deep_message, std::nullopt };
    // The last argument turns exceptions off; invalid text comes back as a discarded value, turned
    // into null below.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return Json(nullptr);
    return value;
}

} // namespace zrv::cloud
