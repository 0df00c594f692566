#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/forward.h"

namespace zrv::game {

// Moves the game's printed console lines out of JavaScript once per step, at most kMaxLines a
// step unless every line is wanted, and announces what it had to drop. Owned by the game
// engine; engine thread only.
class LogPump {
public:
    static constexpr size_t kMaxLines = 500;
    static constexpr size_t kMaxLineBytes = 4096;

    // Every line when `log_all` is set or ZORV_GAME_LOG_ALL is in the environment.
    explicit LogPump(bool log_all);

    // The lines printed since the last step, preceded by the note about lines the last step
    // dropped.
    [[nodiscard]] std::vector<std::string> drain(runtime::MiniApp& app);
    [[nodiscard]] std::vector<std::string> flush_dropped();

    [[nodiscard]] bool all() const { return m_all; }

private:
    uint64_t m_dropped { 0 };
    bool m_all { false };
};

namespace logs {
// A line longer than kMaxLineBytes cut on a character boundary, with a note of what was cut.
[[nodiscard]] std::string truncate(std::string text);
} // namespace logs

} // namespace zrv::game
