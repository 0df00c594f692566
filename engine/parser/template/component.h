#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/expr/scope.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::tmpl {

// What an event chain needs of one element with event bindings: its id, dataset and
// handlers by event type as [handler, mode letter] pairs.
struct ChainFrame {
    std::string id;
    JsonValue dataset = JsonValue::object();
    JsonValue ev = JsonValue::object();

    // None when `force` is false and the element binds no event.
    [[nodiscard]] static std::optional<ChainFrame> of(
        const wxml::WxmlNode& element, const expr::Scope& scope, bool force);
    void write_json(std::string& out) const;
};

// Frames are shared: every occurrence below an element lists that element's frame.
using ChainFramePtr = std::shared_ptr<const ChainFrame>;

// One use site of a custom component found while collecting, handed to the logic layer.
struct Occurrence {
    std::string key;
    std::string tag;
    std::string owner;
    JsonValue props = JsonValue::object();
    std::string id;
    std::string cls;
    JsonValue dataset = JsonValue::object();
    // Event type → handler names (capture handlers first).
    JsonValue events = JsonValue::object();
    std::vector<ChainFramePtr> chain;

    void write_json(std::string& out) const;
};

// The occurrence list as one compact JSON array.
[[nodiscard]] std::string occurrences_json(const std::vector<Occurrence>& list);

namespace component {

// The text with every "-" removed and the character after a run of them upper-cased.
[[nodiscard]] std::string camel_case(std::string_view text);

// A value that is exactly one binding keeps the kind of its value; anything else is the
// string of the interpolated text.
[[nodiscard]] JsonValue typed_attr(std::string_view value, const expr::Scope& scope);

// owner + "/" + tag + "@" + site. Key texts inside the site are escaped (escape_key), so
// the part after the last "/" and before the next "@" is always the tag.
[[nodiscard]] std::string instance_key(
    std::string_view owner, std::string_view tag, std::string_view site);

// The tag an instance key was made for.
[[nodiscard]] std::string_view tag_of_instance_key(std::string_view key);

[[nodiscard]] std::optional<std::string> worklet_prop(std::string_view name);
[[nodiscard]] bool is_property_attr(std::string_view name);

// The mode letter of an event binding: "X" capture-catch, "C" capture, "c" catch, "m" mut, "b"
// bind.
[[nodiscard]] char mode_letter(bool catch_, bool capture, bool mut);

} // namespace component

} // namespace zrv::tmpl
