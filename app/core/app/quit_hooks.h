#pragma once

#include <functional>
#include <map>

namespace zrv::app {

// Work that must finish before the IDE quits (saving open projects, the updater's install).
// Hooks run one after another when the main window closes, each given at most its time
// limit, before the event loop ends. Process-wide; UI thread only.
class QuitHooks final {
public:
    using Hook = std::function<void(std::function<void()> done)>;

    [[nodiscard]] static QuitHooks& instance();

    [[nodiscard]] int add(Hook hook);
    void remove(int id);
    [[nodiscard]] size_t count() const { return m_hooks.size(); }

    // Runs every hook in the order added; done runs once they all finished or timed out.
    void run_all(std::function<void()> done, int limit_ms = 5000);

private:
    void run_from(int after_id, std::function<void()> done, int limit_ms);

    std::map<int, Hook> m_hooks;
    int m_next { 0 };
};

} // namespace zrv::app
