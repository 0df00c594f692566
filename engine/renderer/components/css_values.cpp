#include "engine/renderer/components/css_values.h"

#include "engine/renderer/components/css_text.h"
#include "engine/renderer/components/style_parse.h"

#include <vector>

namespace zrv::components::css_values {

namespace {

constexpr std::array<float, 4> kEase { 0.25f, 0.1f, 0.25f, 1.0f };

// A word that is a time: a number followed directly by "ms" or "s".
bool is_time_word(std::string_view w)
{
    std::string_view rest;
    if (w.size() > 2 && w.ends_with("ms"))
        rest = w.substr(0, w.size() - 2);
    else if (w.size() > 1 && w.ends_with("s"))
        rest = w.substr(0, w.size() - 1);
    else
        return false;
    return css_text::number(css_text::trim(rest)).has_value();
}

} // namespace

float parse_css_time(std::string_view text)
{
    const std::string_view t = css_text::trim(text);
    std::optional<float> n;
    if (t.size() >= 2 && t.ends_with("ms")) {
        n = css_text::number(css_text::trim(t.substr(0, t.size() - 2)));
        if (n) *n /= 1000.0f;
    } else if (t.ends_with("s")) {
        n = css_text::number(css_text::trim(t.substr(0, t.size() - 1)));
    } else {
        n = css_text::number(t);
    }
    return n.value_or(0.0f);
}

std::array<float, 4> parse_timing_function(std::string_view text)
{
    constexpr std::string_view kPrefix = "cubic-bezier(";
    const std::string_view t = css_text::trim(text);
    if (t.size() >= kPrefix.size() && t.starts_with(kPrefix)) {
        if (t == kPrefix) return kEase;
        if (t.ends_with(")")) {
            std::vector<float> v;
            const std::string_view inside = t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1);
            size_t start = 0;
            while (true) {
                const size_t comma = inside.find(',', start);
                if (auto n = css_text::number(css_text::trim(inside.substr(start,
                        comma == std::string_view::npos ? std::string_view::npos : comma - start))))
                    v.push_back(*n);
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
            if (v.size() == 4) return { v[0], v[1], v[2], v[3] };
        }
    }
    if (t == "linear") return { 0, 0, 1, 1 };
    if (t == "ease-in") return { 0.42f, 0, 1, 1 };
    if (t == "ease-out") return { 0, 0, 0.58f, 1 };
    if (t == "ease-in-out") return { 0.42f, 0, 0.58f, 1 };
    return kEase;
}

namespace {

std::optional<Transition> parse_transition_item(std::string_view item)
{
    item = css_text::trim(item);
    if (item.empty() || item == "none") return std::nullopt;
    std::vector<float> times;
    std::array<float, 4> timing = kEase;
    std::string property = "all";
    bool named = false;
    for (const std::string& word : style_parse::split_top_ws(item)) {
        // Words such as "border-radius" end in "s" too; only a number with a unit is a time.
        if (is_time_word(word)) {
            times.push_back(parse_css_time(word));
        } else if ((word.size() >= 13 && word.starts_with("cubic-bezier(")) || word == "ease"
            || word == "linear" || word == "ease-in" || word == "ease-out"
            || word == "ease-in-out") {
            timing = parse_timing_function(word);
        } else if (!named) {
            property = word;
            named = true;
        }
    }
    if (times.empty() || !(times[0] > 0)) return std::nullopt;
    Transition tr;
    tr.x1 = timing[0];
    tr.y1 = timing[1];
    tr.x2 = timing[2];
    tr.y2 = timing[3];
    tr.duration = times[0];
    tr.delay = times.size() > 1 ? times[1] : 0.0f;
    tr.property = std::move(property);
    return tr;
}

} // namespace

std::optional<Transition> parse_transition_shorthand(std::string_view text)
{
    const auto items = style_parse::split_top_commas(text);
    if (items.empty()) return std::nullopt;
    return parse_transition_item(items[0]);
}

std::vector<Transition> parse_transition_list(std::string_view text)
{
    std::vector<Transition> out;
    for (const std::string& item : style_parse::split_top_commas(text)) {
        if (auto tr = parse_transition_item(item)) out.push_back(std::move(*tr));
    }
    return out;
}

} // namespace zrv::components::css_values
