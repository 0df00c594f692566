#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::event_attr {

// Reads the event bindings, dataset and owner scope of one element, and small attribute
// helpers shared by the components. Stateless; any thread.

struct EventAttr {
    std::string type;
    bool catch_ { false };
    bool capture { false };
    bool mut { false };
};

struct EventBind {
    std::string type;
    std::string handler;
    std::string owner;
    std::map<std::string, std::string> dataset;
    bool catch_ { false };
    bool capture { false };
    bool mut { false };

    bool operator==(const EventBind&) const = default;
};

// "bindtap", "catch:touchstart", "capture-bind:tap", "mut-bind:tap" ... → the event type
// and its flags; none when no prefix matches or nothing follows it.
[[nodiscard]] std::optional<EventAttr> parse_event_attr(std::string_view name);

// The dataset key of an attribute name without "data-": lower-cased, then camel-cased.
[[nodiscard]] std::string dataset_key(std::string_view rest);

// The element's dataset as raw texts, with "__str"/"__json" lists from the template engine.
[[nodiscard]] std::map<std::string, std::string> dataset_of(const wxml::WxmlNode& node);

// Whether a dataset key is one of those two lists, not one of the element's data- attributes.
[[nodiscard]] inline bool is_dataset_marker(std::string_view key)
{
    return key == "__str" || key == "__json";
}

// Every binding of the element (plus the built-in open-type binding of buttons), sorted
// by event type, then handler.
[[nodiscard]] std::vector<EventBind> extract_events(const wxml::WxmlNode& node);

// The dataset with typed values, as reported to page logic.
[[nodiscard]] JsonValue coerce_dataset(const std::map<std::string, std::string>& dataset);

[[nodiscard]] bool attr_is_true(std::string_view text);
[[nodiscard]] bool bool_attr_of(const wxml::WxmlNode& node, std::string_view name);
[[nodiscard]] std::vector<std::string> get_classes(const wxml::WxmlNode& node);
[[nodiscard]] std::string get_text_content(const wxml::WxmlNode& node);

} // namespace zrv::event_attr
