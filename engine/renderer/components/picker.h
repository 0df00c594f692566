#pragma once

#include "engine/parser/wxml/wxml_node.h"
#include "engine/renderer/components/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrv::components::registry {
struct DrawCtx;
}

// The picker element's trigger box: the current selection (or a placeholder) on one line
// with a chevron at the right, unless the page gives its own trigger content. The sheet it
// opens is the host's. Beside it, the registry of picker states by picker id, kept per engine
// and parked with it. Engine thread, but for the registry, which takes its lock.
namespace zrv::components {

enum class PickerMode : std::uint8_t { Selector, MultiSelector, Time, Date, Region };

// One picker in the registry: its items, the selected index, whether it shows, and the mode
// it was made with (kept as given).
struct PickerState {
    std::vector<std::string> items;
    std::size_t selected = 0;
    bool visible = false;
    PickerMode mode = PickerMode::Selector;

    bool operator==(const PickerState&) const = default;
};

// The picker states of one engine by picker id. Plain value; `picker::with_manager` reaches
// the running engine's under the registry's lock.
class PickerStateManager {
public:
    using Map = std::map<std::string, PickerState, std::less<>>;

    PickerStateManager() = default;
    explicit PickerStateManager(Map states)
        : m_states(std::move(states))
    {
    }

    [[nodiscard]] const PickerState* get(std::string_view id) const;
    // The state under `id`, made from `items` and `mode` when there is none; an existing one
    // is returned unchanged and the items given are dropped.
    PickerState& get_or_create(
        std::string_view id, std::vector<std::string> items, PickerMode mode);
    // An id not in the registry is ignored.
    void show(std::string_view id);
    void hide(std::string_view id);
    // Selects `index` when it names one of the items; otherwise nothing changes.
    void set_value(std::string_view id, std::uint64_t index);

    [[nodiscard]] const Map& states() const { return m_states; }
    [[nodiscard]] Map take() { return std::exchange(m_states, {}); }

private:
    Map m_states;
};

struct PickerComponent {
    [[nodiscard]] static std::optional<RenderNode> build(
        const wxml::WxmlNode& node, ComponentContext& ctx);
    static void draw(const registry::DrawCtx& ctx);

    // The registry's surface: each takes the lock and works on the running engine's states.
    static void show(std::string_view id);
    static void hide(std::string_view id);
    static void set_value(std::string_view id, std::uint64_t index);
};

namespace picker {
[[nodiscard]] PickerMode mode_of(const AttrMap& attrs);
// The texts of a range: each entry's `range_key` member when given and the entry is an
// object, else the entry as a template prints it; none when the range is no array.
[[nodiscard]] std::vector<std::string> column_texts(
    const AttrMap& attrs, std::string_view range_name = "range");
// The trimmed "value" read as an index: digits after an optional "+"; 0 otherwise.
[[nodiscard]] std::uint64_t value_index(const AttrMap& attrs);
// The text the trigger shows.
[[nodiscard]] std::string display_text(const AttrMap& attrs);

// Runs `fn` on the running engine's registry (the swiper owner the calls run under) with the
// lock held for the call.
void with_manager(const std::function<void(PickerStateManager&)>& fn);
// Takes the running engine's states out, leaving its registry empty (the engine is suspended);
// `unpark` drops what it holds meanwhile and puts them back.
[[nodiscard]] PickerStateManager::Map park();
void unpark(PickerStateManager::Map parked);
// Forgets the running engine's states (the engine goes).
void clear();
} // namespace picker

} // namespace zrv::components
