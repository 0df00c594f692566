#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/code_points.h"

namespace zrv::text::bidi {

// One run of a line in visual order. Not shaped: text in left-to-right drawing order,
// mirrored, with Arabic presentation forms applied when there is no shaping font. Shaped: a
// right-to-left Arabic run in logical order, for the shaping font.
struct VisualRun {
    bool shaped { false };
    std::string text;
    bool operator==(const VisualRun&) const = default;
};

[[nodiscard]] std::vector<VisualRun> visual_runs(std::string_view text);

// Sets the paragraph direction for the calling thread (true = right to left, none = from
// the text) until the guard ends; guards nest.
class BaseDirection {
public:
    [[nodiscard]] static BaseDirection set(std::optional<bool> rtl);
    ~BaseDirection();
    BaseDirection(const BaseDirection&) = delete;
    BaseDirection& operator=(const BaseDirection&) = delete;
    BaseDirection(BaseDirection&& other) noexcept;

private:
    explicit BaseDirection(std::optional<bool> previous)
        : m_previous(previous)
    {
    }
    std::optional<bool> m_previous;
    bool m_active { true };
};

[[nodiscard]] std::optional<bool> base();

using text::has_rtl;

} // namespace zrv::text::bidi
