#pragma once

#include <optional>
#include <string>

// The per-page part of the interaction state (pressed, focused, captured), and the manager
// that holds the live page's. Taps, focus and capture land with the input subsystem; until
// then the page state is empty and moves between the engine and saved views as a value.
// Engine thread.
namespace zrv::ui {

struct PageUiState {
    std::optional<std::string> pressed;
    std::optional<std::string> focused;
    bool operator==(const PageUiState&) const = default;
};

class InteractionManager {
public:
    [[nodiscard]] PageUiState take_page_state()
    {
        PageUiState out = std::move(m_page);
        m_page = {};
        return out;
    }
    void restore_page_state(PageUiState state) { m_page = std::move(state); }
    void clear_page_state() { m_page = {}; }
    [[nodiscard]] const PageUiState& page_state() const { return m_page; }

private:
    PageUiState m_page;
};

} // namespace zrv::ui
