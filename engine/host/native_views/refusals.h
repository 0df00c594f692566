#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::host::engine_host_views {

// The sources a page's reports already refused: each refusal is said once while the page
// stays, not at every report that looks at the source again.
class Refusals {
public:
    // Forgets what was said when the page (route and stack depth) is another one.
    void on_page(std::string_view route, size_t depth);
    // Whether the refusal of `src` is still to be said here (and notes it as said).
    [[nodiscard]] bool first(std::string_view src);

private:
    std::optional<std::pair<std::string, size_t>> m_page;
    std::vector<std::string> m_said;
};

} // namespace zrv::host::engine_host_views
