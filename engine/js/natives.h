#pragma once

#include <string_view>

#include "engine/js/spidermonkey.h"

namespace zrv::js::fast_fn {

// Throws an InternalError (internal) or a TypeError with the message, NULs removed, and
// returns false, SpiderMonkey's exception marker.
bool throw_error(JSContext* cx, bool internal, std::string_view message);

// Throws an error of the given kind with the message; false as above.
bool throw_typed(JSContext* cx, JSExnType type, std::string_view message);

} // namespace zrv::js::fast_fn
