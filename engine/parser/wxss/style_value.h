#pragma once

#include "engine/gfx/color.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::wxss {

// Units keep what the source wrote; consumers resolve them to pixels.
enum class LengthUnit : uint8_t {
    Px,
    Rpx,
    Percent,
    Em,
    Rem,
    Vw,
    Vh,
};

[[nodiscard]] std::string_view unit_suffix(LengthUnit);

// One declaration value, parsed once when the sheet is read: a length with its unit, a
// colour, a number, auto, none, or the trimmed source text for everything else.
class StyleValue {
public:
    enum class Kind : uint8_t {
        Length,
        Color,
        Text,
        Number,
        Auto,
        None,
    };

    StyleValue() = default;
    [[nodiscard]] static StyleValue length(float value, LengthUnit unit);
    [[nodiscard]] static StyleValue color(Color);
    [[nodiscard]] static StyleValue text(std::string);
    [[nodiscard]] static StyleValue number(float);
    [[nodiscard]] static StyleValue make_auto();
    [[nodiscard]] static StyleValue make_none();

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool is_text() const { return m_kind == Kind::Text; }
    // Length and number payload.
    [[nodiscard]] float number_value() const { return m_number; }
    [[nodiscard]] LengthUnit unit() const { return m_unit; }
    [[nodiscard]] Color color_value() const { return m_color; }
    [[nodiscard]] const std::string& text_value() const { return m_text; }

    // A short, stable form for dumps and tests: "Length(10, Rpx)", "Color(255,0,0,255)",
    // "Text(\"bold\")", "Number(1.5)", "Auto", "None".
    [[nodiscard]] std::string dump() const;

    bool operator==(const StyleValue&) const;

private:
    Kind m_kind { Kind::Text };
    LengthUnit m_unit { LengthUnit::Px };
    Color m_color {};
    float m_number { 0 };
    std::string m_text;
};

// Property name -> value, at most one entry per name, kept sorted by name. Declaration
// blocks are small, so a sorted vector beats a node-based map for both building and reading.
class Declarations {
public:
    using Entry = std::pair<std::string, StyleValue>;

    // The declarations of entries given in source order, a later entry of a name replacing
    // an earlier one. Sorts once, so a long block costs n log n; calling set() for each
    // entry would move the whole vector on every insertion near its front.
    [[nodiscard]] static Declarations from_source_order(std::vector<Entry>);
    // The same, taking the entries out of `entries` and leaving it empty with its room kept,
    // so that a reader of many blocks reuses one list.
    [[nodiscard]] static Declarations take_source_order(std::vector<Entry>& entries);

    [[nodiscard]] const StyleValue* find(std::string_view name) const;
    [[nodiscard]] StyleValue* find(std::string_view name);
    [[nodiscard]] bool contains(std::string_view name) const { return find(name) != nullptr; }
    void set(std::string name, StyleValue);
    void erase(std::string_view name);

    [[nodiscard]] size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

    bool operator==(const Declarations&) const = default;

private:
    std::vector<Entry> m_entries;
};

// A small sorted set of names (the important flags of a block, isolated components).
class NameSet {
public:
    [[nodiscard]] bool contains(std::string_view) const;
    // Cheap when names come in ascending order.
    void insert(std::string);
    void erase(std::string_view);
    void clear() { m_names.clear(); }
    [[nodiscard]] size_t size() const { return m_names.size(); }
    [[nodiscard]] bool empty() const { return m_names.empty(); }
    auto begin() const { return m_names.begin(); }
    auto end() const { return m_names.end(); }

    bool operator==(const NameSet&) const = default;

private:
    std::vector<std::string> m_names;
};

} // namespace zrv::wxss
