#pragma once

#include <string>
#include <string_view>

// The engine's own clipboard: one text for the whole process. The system clipboard is never
// touched here; the host hears of copies through a "clipboard" event. Any thread.
namespace zrv::sys::clipboard {

[[nodiscard]] std::string get();
void set(std::string_view text);

} // namespace zrv::sys::clipboard
