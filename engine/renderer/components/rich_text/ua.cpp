/*
 * Maps rich-text tags to built-in style declarations and turns em lengths into px. A caller first
 * gets a tag's list from declarations() and then passes each value through resolve(), once the
 * font sizes it needs are known. The lists are constant arrays in static storage, so a returned
 * span stays valid for the whole run and nothing is allocated until resolve() builds its string.
 */
#include "engine/renderer/components/rich_text/ua.h"

#include "engine/renderer/components/css_text.h"

namespace zrv::components::rich_text::ua {

namespace {

// In the headings the font-size em counts against the parent and the margin em against the heading
// itself. With a parent at 16px, h1 text is 32px and each vertical margin is 0.67 * 32 = 21.44px.
constexpr Declaration kH1[] = { { "font-size", "2em" }, { "font-weight", "bold" },
    { "margin-top", "0.67em" }, { "margin-bottom", "0.67em" } };
constexpr Declaration kH2[] = { { "font-size", "1.5em" }, { "font-weight", "bold" },
    { "margin-top", "0.83em" }, { "margin-bottom", "0.83em" } };
constexpr Declaration kH3[] = { { "font-size", "1.17em" }, { "font-weight", "bold" },
    { "margin-top", "1em" }, { "margin-bottom", "1em" } };
constexpr Declaration kH4[]
    = { { "font-weight", "bold" }, { "margin-top", "1.33em" }, { "margin-bottom", "1.33em" } };
constexpr Declaration kH5[] = { { "font-size", "0.83em" }, { "font-weight", "bold" },
    { "margin-top", "1.67em" }, { "margin-bottom", "1.67em" } };
constexpr Declaration kH6[] = { { "font-size", "0.67em" }, { "font-weight", "bold" },
    { "margin-top", "2.33em" }, { "margin-bottom", "2.33em" } };
constexpr Declaration kParagraph[] = { { "margin-top", "1em" }, { "margin-bottom", "1em" } };
constexpr Declaration kIndentedBlock[] = { { "margin-top", "1em" }, { "margin-bottom", "1em" },
    { "margin-left", "40px" }, { "margin-right", "40px" } };
constexpr Declaration kList[]
    = { { "margin-top", "1em" }, { "margin-bottom", "1em" }, { "padding-left", "40px" } };
// Keeps the indent of kList but drops its vertical margins, so an inner list adds no blank space
// inside its item.
constexpr Declaration kNestedList[] = { { "padding-left", "40px" } };
constexpr Declaration kListItem[] = { { "position", "relative" } };
// The marker hangs to the left of its item: right at 100% puts its right edge on the left edge of
// the containing block. That block is the item only because kListItem sets position to relative.
constexpr Declaration kMarker[] = { { "position", "absolute" }, { "right", "100%" }, { "top", "0" },
    { "padding-right", "0.5em" }, { "white-space", "nowrap" } };
constexpr Declaration kDefinition[] = { { "margin-left", "40px" } };
constexpr Declaration kPre[] = { { "font-size", "0.8125em" }, { "font-family", "monospace" },
    { "white-space", "pre" }, { "margin-top", "1em" }, { "margin-bottom", "1em" } };
// With zero height only the two borders show, a dark line above a light one.
constexpr Declaration kRule[]
    = { { "height", "0" }, { "margin-top", "0.5em" }, { "margin-bottom", "0.5em" },
          { "border-top", "1px solid #9a9a9a" }, { "border-bottom", "1px solid #eeeeee" } };
constexpr Declaration kCentered[] = { { "text-align", "center" } };
constexpr Declaration kRow[] = { { "flex-direction", "row" } };
// The flex value of 1 here and in kCell shares out the width of a kRow line among its cells.
constexpr Declaration kHeaderCell[] = { { "font-weight", "bold" }, { "text-align", "center" },
    { "flex", "1" }, { "padding", "1px" } };
constexpr Declaration kCell[] = { { "flex", "1" }, { "padding", "1px" } };
constexpr Declaration kBold[] = { { "font-weight", "bold" } };
constexpr Declaration kUnderline[] = { { "text-decoration", "underline" } };
constexpr Declaration kStrike[] = { { "text-decoration", "line-through" } };
constexpr Declaration kSmall[] = { { "font-size", "0.83em" } };
constexpr Declaration kBig[] = { { "font-size", "1.2em" } };
constexpr Declaration kCode[] = { { "font-size", "0.8125em" }, { "font-family", "monospace" } };
constexpr Declaration kMark[] = { { "background-color", "#ffff00" }, { "color", "#000000" } };

struct Row {
    std::string_view tag; // after "rt-"
    std::span<const Declaration> declarations;
};

// Several tags can share one array, so a change to kCode alters tt, code, kbd and samp together.
// The first matching row wins.
constexpr Row kRows[] = {
    { "h1", kH1 },
    { "h2", kH2 },
    { "h3", kH3 },
    { "h4", kH4 },
    { "h5", kH5 },
    { "h6", kH6 },
    { "p", kParagraph },
    { "dl", kParagraph },
    { "blockquote", kIndentedBlock },
    { "figure", kIndentedBlock },
    { "ul", kList },
    { "ol", kList },
    { "ul-nested", kNestedList },
    { "ol-nested", kNestedList },
    { "li", kListItem },
    { "marker", kMarker },
    { "dd", kDefinition },
    { "pre", kPre },
    { "hr", kRule },
    { "center", kCentered },
    { "caption", kCentered },
    { "tr", kRow },
    { "th", kHeaderCell },
    { "td", kCell },
    { "b", kBold },
    { "strong", kBold },
    { "u", kUnderline },
    { "ins", kUnderline },
    { "s", kStrike },
    { "del", kStrike },
    { "strike", kStrike },
    { "sub", kSmall },
    { "sup", kSmall },
    { "small", kSmall },
    { "big", kBig },
    { "tt", kCode },
    { "code", kCode },
    { "kbd", kCode },
    { "samp", kCode },
    { "mark", kMark },
};

} // namespace

std::span<const Declaration> declarations(std::string_view tag)
{
    constexpr std::string_view kPrefix = "rt-";
    if (!tag.starts_with(kPrefix)) return {};
    const std::string_view rest = tag.substr(kPrefix.size());
    for (const Row& r : kRows)
        if (r.tag == rest) return r.declarations;
    return {};
}

// The font size must be resolved before the other properties, because their em values need it as
// own_font_size. For example, "1em" as margin-top of a pre in a 16px parent gives 13px, since its
// own size is 0.8125 * 16 = 13. A value whose part before "em" does not parse as a number is
// returned as it came.
std::string resolve(
    std::string_view name, std::string_view value, float inherited_font_size, float own_font_size)
{
    if (value.ends_with("em")) {
        if (auto n = css_text::number(value.substr(0, value.size() - 2))) {
            const float base = name == "font-size" ? inherited_font_size : own_font_size;
            return css_text::number_text(*n * base) + "px";
        }
    }
    return std::string(value);
}

} // namespace zrv::components::rich_text::ua
