#include "engine/parser/wxss/style_sheet.h"

#include "engine/parser/wxss/parser.h"
#include "engine/parser/wxss/text_util.h"

#include "engine/base/env.h"
#include "engine/base/log.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <map>

namespace zrv::wxss {

namespace {
std::atomic<uint64_t> s_next_sheet_id { 1 };
constexpr int kMaxVariableRounds = 16;
// A substituted value stops growing here. Without a bound, a long custom property that
// refers to itself, used by many declarations, multiplies the sheet's memory by thousands.
constexpr size_t kMaxSubstitutedBytes = 64 * 1024;
// All substitutions of one sheet together stop growing it here: with a bound per value
// only, a 60 KiB property used two thousand times still cost over a hundred megabytes.
constexpr size_t kMaxSubstitutedBytesPerSheet = 4 * 1024 * 1024;
}

uint64_t RuleList::next_generation()
{
    static std::atomic<uint64_t> s_next { 1 };
    return s_next.fetch_add(1, std::memory_order_relaxed);
}

void RuleList::touch()
{
    m_generation = next_generation();
}

RuleList& RuleList::operator=(const RuleList& other)
{
    if (this != &other) edit() = other.m_rules;
    return *this;
}

RuleList& RuleList::operator=(RuleList&& other) noexcept
{
    if (this != &other) {
        edit() = std::move(other.m_rules);
        other.touch();
    }
    return *this;
}

RuleList& RuleList::operator=(std::vector<StyleRule> rules)
{
    edit() = std::move(rules);
    return *this;
}

SheetId SheetId::fresh()
{
    return SheetId { s_next_sheet_id.fetch_add(1, std::memory_order_relaxed) };
}

StyleRule StyleRule::make(std::string_view selector_text, Declarations declarations)
{
    StyleRule rule;
    rule.selector_text = std::string(text::trim(selector_text));
    rule.selectors = selector::parse_selector_list(rule.selector_text);
    rule.declarations = std::move(declarations);
    return rule;
}

StyleRule StyleRule::with_important(NameSet names) &&
{
    important = std::move(names);
    return std::move(*this);
}

StyleSheet::StyleSheet()
    : m_id(SheetId::fresh())
{
}

StyleSheet::StyleSheet(const StyleSheet& other)
    : rules(other.rules)
    , imports(other.imports)
    , keyframes(other.keyframes)
    , font_faces(other.font_faces)
    , isolated_components(other.isolated_components)
    , custom_properties(other.custom_properties)
    , m_id(SheetId::fresh())
{
}

StyleSheet::StyleSheet(StyleSheet&& other) noexcept
    : rules(std::move(other.rules))
    , imports(std::move(other.imports))
    , keyframes(std::move(other.keyframes))
    , font_faces(std::move(other.font_faces))
    , isolated_components(std::move(other.isolated_components))
    , custom_properties(std::move(other.custom_properties))
    , m_id(other.m_id)
    , m_warned(other.m_warned.load(std::memory_order_relaxed))
{
}

StyleSheet& StyleSheet::operator=(StyleSheet&& other) noexcept
{
    if (this != &other) {
        rules = std::move(other.rules);
        imports = std::move(other.imports);
        keyframes = std::move(other.keyframes);
        font_faces = std::move(other.font_faces);
        isolated_components = std::move(other.isolated_components);
        custom_properties = std::move(other.custom_properties);
        m_id = other.m_id;
        m_warned.store(other.m_warned.load(std::memory_order_relaxed), std::memory_order_relaxed);
        rules_changed();
    }
    return *this;
}

bool StyleSheet::claim_warning(SheetWarning warning) const
{
    const uint32_t bit = 1u << static_cast<uint32_t>(warning);
    return (m_warned.fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
}

void StyleSheet::rules_changed()
{
    std::lock_guard guard(m_index_lock);
    m_index.reset();
}

bool StyleSheet::has_warned(SheetWarning warning) const
{
    return (m_warned.load(std::memory_order_relaxed) & (1u << static_cast<uint32_t>(warning))) != 0;
}

StyleSheet& StyleSheet::operator=(const StyleSheet& other)
{
    if (this != &other) {
        rules = other.rules;
        imports = other.imports;
        keyframes = other.keyframes;
        font_faces = other.font_faces;
        isolated_components = other.isolated_components;
        custom_properties = other.custom_properties;
        m_id = SheetId::fresh();
        rules_changed();
    }
    return *this;
}

const KeyframesRule* StyleSheet::keyframes_named(std::string_view name) const
{
    for (auto it = keyframes.rbegin(); it != keyframes.rend(); ++it) {
        if (it->name == name) return &*it;
    }
    return nullptr;
}

bool StyleSheet::has_generated_content() const
{
    for (const StyleRule& rule : rules) {
        if (rule.selector_text.find(":before") != std::string::npos
            || rule.selector_text.find(":after") != std::string::npos)
            return true;
    }
    return false;
}

bool StyleSheet::has_active_rules() const
{
    for (const StyleRule& rule : rules) {
        if (rule.selector_text.find(":active") != std::string::npos) return true;
    }
    return false;
}

bool StyleSheet::has_attr_selectors() const
{
    for (const StyleRule& rule : rules) {
        if (rule.selector_text.find('[') != std::string::npos) return true;
    }
    return false;
}

PositionalSubjects StyleSheet::positional_subjects() const
{
    PositionalSubjects subjects;
    for (const StyleRule& rule : rules) {
        for (const ComplexSelector& selector : rule.selectors) {
            for (const SelectorPart& part : selector.parts) {
                const Compound& c = part.compound;
                bool positional = false;
                for (const std::string& p : c.pseudo_classes) {
                    if (p == "first-child" || p == "last-child" || p == "only-child"
                        || p.starts_with("nth-"))
                        positional = true;
                }
                // `:not(:last-child)` depends on the position as much.
                if (!positional && !selector::has_positional(c)) continue;
                for (const std::string& cls : c.classes)
                    subjects.classes.insert(cls);
                if (c.tag) subjects.tags.insert(text::ascii_lower(*c.tag));
                if (c.classes.empty() && !c.tag) subjects.any = true;
            }
        }
    }
    return subjects;
}

bool PositionalSubjects::may_match(std::string_view tag, std::string_view class_text) const
{
    if (any) return true;
    if (tags.contains(text::ascii_lower(tag))) return true;
    for (std::string_view word : text::split_words(class_text)) {
        if (classes.contains(word)) return true;
    }
    return false;
}

namespace {

// Replaces var() references in `text` from `table`, at most kMaxVariableRounds times; the
// substituted bytes are taken from `budget`. References inside substituted text are resolved
// by later rounds; a cycle simply uses up the rounds and stays text.
std::string substitute(const StyleSheet& sheet,
    const std::map<std::string, std::string, std::less<>>& table, std::string_view name,
    std::string text, size_t& budget)
{
    for (int round = 0; round < kMaxVariableRounds; ++round) {
        size_t start = text.find("var(");
        if (start == std::string::npos) break;
        size_t depth = 0;
        size_t close = std::string::npos;
        for (size_t i = start + 3; i < text.size(); ++i) {
            if (text[i] == '(') {
                ++depth;
            } else if (text[i] == ')') {
                if (--depth == 0) {
                    close = i;
                    break;
                }
            }
        }
        if (close == std::string::npos) break;
        std::string_view inner = std::string_view(text).substr(start + 4, close - start - 4);
        size_t comma = inner.find(',');
        std::string_view key = text::trim(inner.substr(0, comma));
        std::string replacement;
        if (auto it = table.find(key); it != table.end())
            replacement = it->second;
        else if (comma != std::string_view::npos)
            replacement = std::string(text::trim(inner.substr(comma + 1)));
        if (replacement.size() > budget) {
            if (sheet.claim_warning(SheetWarning::VariableBudget))
                log::write("wxss",
                    fmt::format("⚠️ 样式表中 var() 代入的内容合计超过 {} "
                                "字节，属性 "
                                "`{}` "
                                "及其后的 var() 不再代入",
                        kMaxSubstitutedBytesPerSheet, name));
            budget = 0;
            break;
        }
        if (text.size() - (close - start + 1) + replacement.size() > kMaxSubstitutedBytes) {
            if (sheet.claim_warning(SheetWarning::VariableTooLong))
                log::write("wxss",
                    fmt::format("⚠️ 属性 `{}` 代入 var() 后超过 {} "
                                "字节，已停止代入（自定义属性引用了自身？）",
                        name, kMaxSubstitutedBytes));
            break;
        }
        text.replace(start, close - start + 1, replacement);
        budget -= replacement.size();
    }
    return text;
}

} // namespace

void StyleSheet::resolve_variables()
{
    // One table for the whole sheet: the last declaration of a name in source order wins,
    // whatever its selector.
    custom_properties.clear();
    for (const StyleRule& rule : rules.items()) {
        for (const auto& [name, value] : rule.declarations) {
            if (name.size() >= 2 && name.starts_with("--") && value.is_text())
                custom_properties[name] = value.text_value();
        }
    }
    size_t sheet_budget = kMaxSubstitutedBytesPerSheet;
    for (StyleRule& rule : rules) {
        for (auto& [name, value] : rule.declarations) {
            if (!value.is_text() || value.text_value().find("var(") == std::string::npos) continue;
            value = WxssParser::parse_value(
                name, substitute(*this, custom_properties, name, value.text_value(), sheet_budget));
        }
    }
}

std::string StyleSheet::substitute_variables(std::string_view name, std::string text) const
{
    if (text.find("var(") == std::string::npos) return text;
    size_t budget = kMaxSubstitutedBytes;
    return substitute(*this, custom_properties, name, std::move(text), budget);
}

void StyleSheet::mark_scopes(std::span<const std::string> names)
{
    const auto& all = rules.items();
    auto marker = std::find_if(
        all.begin(), all.end(), [](const StyleRule& r) { return r.selector_text == kScopeMarker; });
    if (marker == all.end()) return;
    const size_t marker_index = static_cast<size_t>(marker - all.begin());
    rules.edit().erase(rules.edit().begin() + static_cast<std::ptrdiff_t>(marker_index));
    if (env::get("ZORV_NO_STYLE_ISOLATION")) return;
    for (size_t i = 0; i < marker_index; ++i)
        rules[i].page_scope = true;
    isolated_components.clear();
    for (const std::string& name : names)
        isolated_components.insert(name);
}

bool StyleSheet::owner_isolated(std::string_view owner) const
{
    if (isolated_components.empty()) return false;
    size_t slash = owner.rfind('/');
    std::string_view name = slash == std::string_view::npos ? owner : owner.substr(slash + 1);
    name = name.substr(0, name.find('@'));
    return isolated_components.contains(name);
}

void StyleSheet::prepend_rules(StyleSheet&& other)
{
    std::vector<StyleRule> merged = std::move(other.rules.edit());
    merged.reserve(merged.size() + rules.size());
    std::move(rules.edit().begin(), rules.edit().end(), std::back_inserter(merged));
    rules = std::move(merged);
    std::vector<KeyframesRule> merged_keyframes = std::move(other.keyframes);
    std::move(keyframes.begin(), keyframes.end(), std::back_inserter(merged_keyframes));
    keyframes = std::move(merged_keyframes);
    rules_changed();
}

void StyleSheet::ensure_button_hover()
{
    auto parsed = WxssParser(kButtonHoverText).parse();
    prepend_rules(parsed.is_ok() ? parsed.release_value() : StyleSheet());
}

std::string StyleSheet::dump() const
{
    std::string out;
    for (size_t i = 0; i < rules.size(); ++i) {
        const StyleRule& rule = rules[i];
        out += fmt::format(
            "rule {} `{}` selectors={}", i, rule.selector_text, rule.selectors.size());
        if (!rule.selectors.empty()) {
            out += " specificity=";
            for (size_t k = 0; k < rule.selectors.size(); ++k)
                out += fmt::format("{}{}", k ? "," : "", rule.selectors[k].specificity);
        }
        if (rule.page_scope) out += " page";
        out += '\n';
        for (const auto& [name, value] : rule.declarations)
            out += fmt::format("  {}: {}{}\n", name, value.dump(),
                rule.important.contains(name) ? " !important" : "");
    }
    for (const KeyframesRule& k : keyframes) {
        out += fmt::format("keyframes {}\n", k.name);
        for (const KeyframeStep& step : k.steps) {
            out += fmt::format("  {}:", step.offset);
            for (const auto& [name, value] : step.declarations)
                out += fmt::format(" {}={}", name, value.dump());
            out += '\n';
        }
    }
    for (const FontFace& f : font_faces)
        out += fmt::format("font-face `{}` `{}`\n", f.family, f.src);
    for (const std::string& path : imports)
        out += fmt::format("import `{}`\n", path);
    return out;
}

} // namespace zrv::wxss
