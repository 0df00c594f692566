#include "engine/parser/wxss/parser.h"

#include "engine/parser/wxss/calc_env.h"
#include "engine/parser/wxss/color_parse.h"
#include "engine/parser/wxss/font_load_queue.h"
#include "engine/parser/wxss/media.h"
#include "engine/parser/wxss/text_util.h"

#include "engine/base/ascii.h"
#include "engine/base/log.h"
#include "engine/base/rpx.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

namespace zrv::wxss {

namespace {

constexpr std::string_view kLogArea = "wxss";

// Folds `calc()` of lengths of one unit joined by + and -, with `env()` insets added in
// pixels; nothing when the expression is anything else.
std::optional<StyleValue> fold_calc(std::string_view raw)
{
    std::string_view s = text::trim(raw);
    if (s.size() <= 5 || !s.ends_with(')') || !s.starts_with("calc(")) return std::nullopt;
    std::string_view inner = text::trim(s.substr(5, s.size() - 6));

    std::vector<std::string_view> tokens;
    size_t pos = 0;
    size_t start = 0;
    auto flush = [&](size_t end) {
        if (end > start) tokens.push_back(inner.substr(start, end - start));
    };
    while (pos < inner.size()) {
        char32_t c;
        size_t next = text::next_code_point(inner, pos, c);
        if (text::is_white_space(c)) {
            flush(pos);
            start = next;
        }
        pos = next;
    }
    flush(inner.size());
    if (tokens.empty()) return std::nullopt;

    float value = 0;
    float insets = 0;
    std::optional<LengthUnit> unit;
    bool first = true;
    float sign = 1;
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::string_view token = tokens[i];
        if (i % 2 == 1) {
            if (token == "+")
                sign = 1;
            else if (token == "-")
                sign = -1;
            else
                return std::nullopt;
            continue;
        }
        if (token.starts_with("env(")) {
            insets += sign * calc_env::env_inset_px(token).value_or(0.0f);
            first = false;
            continue;
        }
        auto length = WxssParser::parse_length(token);
        if (!length) return std::nullopt;
        if (unit && *unit != length->second) return std::nullopt;
        unit = length->second;
        if (first)
            value = length->first;
        else
            value += sign * length->first;
        first = false;
    }
    if (insets == 0) {
        if (!unit) return StyleValue::number(value);
        return StyleValue::length(value, *unit);
    }
    if (!unit || *unit == LengthUnit::Px) return StyleValue::length(value + insets, LengthUnit::Px);
    if (*unit == LengthUnit::Rpx) {
        float width = std::max(calc_env::env_context().viewport_width, 1.0f);
        return StyleValue::length(value + rpx::from_px(insets, width), LengthUnit::Rpx);
    }
    return std::nullopt;
}

// A value of several parts separated by white space outside parentheses (a box shorthand such
// as "0 0 env(safe-area-inset-bottom)") with its env() and calc() parts settled now, as a whole
// value's are: each such part becomes the length it folds to, a zero inset included (dropped,
// it would move the other sides); a part that does not fold stays as written. Nothing when the
// value is one part or no part changes.
std::optional<std::string> settle_parts(std::string_view s)
{
    // Only a part written as env(), constant() or calc() can change: most values hold none and
    // are not split.
    constexpr auto npos = std::string_view::npos;
    if (s.find('(') == npos
        || (s.find("env(") == npos && s.find("constant(") == npos && s.find("calc(") == npos))
        return std::nullopt;
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (blank && depth == 0) {
            if (start != std::string_view::npos) parts.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
            continue;
        }
        if (start == std::string_view::npos) start = i;
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
    }
    if (start != std::string_view::npos) parts.push_back(s.substr(start));
    if (parts.size() < 2) return std::nullopt;

    auto settled = [](std::string_view part) -> std::optional<std::string> {
        if (part.starts_with("env(") || part.starts_with("constant(")) {
            if (auto inset = calc_env::env_inset_px(part)) return fmt::format("{}px", *inset);
            return std::nullopt;
        }
        if (!part.starts_with("calc(")) return std::nullopt;
        auto folded = fold_calc(part);
        if (!folded) return std::nullopt;
        if (folded->kind() == StyleValue::Kind::Number)
            return fmt::format("{}", folded->number_value());
        return fmt::format("{}{}", folded->number_value(), unit_suffix(folded->unit()));
    };
    std::string out;
    bool changed = false;
    for (std::string_view part : parts) {
        if (!out.empty()) out += ' ';
        if (auto text = settled(part)) {
            out += *text;
            changed = true;
        } else {
            out += part;
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

std::string_view trim_chars(std::string_view s, char c)
{
    while (!s.empty() && s.front() == c)
        s.remove_prefix(1);
    while (!s.empty() && s.back() == c)
        s.remove_suffix(1);
    return s;
}

}

std::pair<std::string_view, bool> split_important(std::string_view value)
{
    std::string_view trimmed = text::trim_end(value);
    size_t bang = trimmed.rfind('!');
    if (bang != std::string_view::npos
        && text::equals_ignore_ascii_case(text::trim(trimmed.substr(bang + 1)), "important"))
        return { text::trim_end(trimmed.substr(0, bang)), true };
    return { trimmed, false };
}

WxssParser::WxssParser(std::string_view source)
    : m_storage(text::decode_utf8(source))
{
    m_chars = m_storage;
    m_root = m_storage;
    // Where the code points' bytes start: each code point of two or more bytes is noted
    // with the extra bytes up to and including it. A malformed byte decodes to U+FFFD,
    // counted here as its three bytes, so the sum then overshoots the source and the
    // source is not used.
    std::uint64_t extra = 0;
    if (m_storage.size() != source.size()) {
        for (size_t i = 0; i < m_storage.size(); ++i) {
            const char32_t c = m_storage[i];
            if (c < 0x80) continue;
            extra += c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
            m_bytes.wide.emplace_back(
                static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(extra));
        }
    } else {
        // As many code points as bytes, yet not all ASCII: malformed bytes. (Every byte is
        // looked at, without an early exit, so that the loop runs in vector registers.)
        unsigned char high = 0;
        for (const char b : source)
            high |= static_cast<unsigned char>(b);
        if (high & 0x80) extra = 1;
    }
    m_bytes.exact = m_storage.size() + extra == source.size()
        && m_storage.size() <= std::numeric_limits<std::uint32_t>::max();
    if (m_bytes.exact)
        m_bytes.utf8.assign(source);
    else
        m_bytes.wide.clear();
}

WxssParser::WxssParser(
    std::u32string_view chars, std::u32string_view root, const SourceBytes* bytes, int depth)
    : m_chars(chars)
    , m_root(root)
    , m_outer_bytes(bytes)
    , m_depth(depth)
{
}

size_t WxssParser::SourceBytes::byte_of(size_t index) const
{
    if (wide.empty()) return index;
    // The last wide code point before `index` gives the extra bytes in front of it.
    auto after = std::lower_bound(wide.begin(), wide.end(), index,
        [](const std::pair<std::uint32_t, std::uint32_t>& w, size_t i) { return w.first < i; });
    if (after == wide.begin()) return index;
    return index + std::prev(after)->second;
}

std::string_view WxssParser::utf8_of(std::u32string_view part, std::string& scratch) const
{
    const SourceBytes& bytes = source_bytes();
    if (!bytes.exact) {
        scratch = text::encode_utf8(part);
        return scratch;
    }
    const auto start = static_cast<size_t>(part.data() - m_root.data());
    const size_t from = bytes.byte_of(start);
    const size_t to = bytes.byte_of(start + part.size());
    return std::string_view(bytes.utf8).substr(from, to - from);
}

std::string WxssParser::utf8_of(std::u32string_view part) const
{
    std::string scratch;
    const std::string_view text = utf8_of(part, scratch);
    if (text.data() == scratch.data()) return scratch;
    return std::string(text);
}

Result<StyleSheet> WxssParser::parse()
{
    StyleSheet sheet;
    ZRV_TRY(parse_into(sheet));
    sheet.resolve_variables();
    return sheet;
}

bool WxssParser::looking_at(std::u32string_view literal) const
{
    return text::starts_with(m_chars, m_pos, literal);
}

void WxssParser::skip_whitespace()
{
    while (!at_end() && text::is_white_space(peek()))
        ++m_pos;
}

void WxssParser::skip_whitespace_and_comments()
{
    while (true) {
        skip_whitespace();
        // A byte-order mark, as editors on Windows save one at the start of a file. The engine
        // joins the app, page and component sheets into one text, so one can stand before any
        // top-level item; read as part of a selector, it turned a first "@import" or "@media"
        // into a rule that swallowed the rule after it or applied a block whose query failed.
        if (!at_end() && peek() == U'\uFEFF') {
            ++m_pos;
            continue;
        }
        if (!looking_at(U"/*")) return;
        size_t close = m_chars.find(U"*/", m_pos + 2);
        m_pos = close == std::u32string_view::npos ? m_chars.size() : close + 2;
    }
}

std::string WxssParser::parse_selector()
{
    size_t start = m_pos;
    while (!at_end() && peek() != '{' && peek() != '}')
        ++m_pos;
    return utf8_of(text::trim(m_chars.substr(start, m_pos - start)));
}

size_t WxssParser::line_of(size_t pos) const
{
    size_t offset = static_cast<size_t>(m_chars.data() - m_root.data()) + pos;
    return 1
        + static_cast<size_t>(std::count(
            m_root.begin(), m_root.begin() + static_cast<std::ptrdiff_t>(offset), U'\n'));
}

void WxssParser::skip_balanced_block()
{
    // At a '{': move just past its matching '}', or to the end.
    size_t depth = 0;
    while (!at_end()) {
        char32_t c = m_chars[m_pos++];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth <= 1) return;
            --depth;
        }
    }
}

void WxssParser::skip_unrecognised_at_rule()
{
    while (!at_end()) {
        char32_t c = peek();
        if (c == ';') {
            ++m_pos;
            return;
        }
        if (c == '{') {
            skip_balanced_block();
            return;
        }
        ++m_pos;
    }
}

Result<void> WxssParser::parse_into(StyleSheet& sheet)
{
    // Nothing queries a sheet while it is being parsed into, so dropping the index once here
    // covers every rule this text adds.
    sheet.rules_changed();
    while (!at_end()) {
        skip_whitespace_and_comments();
        if (at_end()) break;
        if (peek() == '@') {
            const size_t at = m_pos;
            if (try_parse_import(sheet)) continue;
            m_pos = at;
            if (try_parse_keyframes(sheet)) continue;
            m_pos = at;
            Error error;
            switch (try_parse_media(sheet, error)) {
            case MediaOutcome::Done:
                continue;
            case MediaOutcome::Failed:
                return error;
            case MediaOutcome::NotMedia:
                break;
            }
            m_pos = at;
            if (try_parse_font_face(sheet)) continue;
            m_pos = at;
            skip_unrecognised_at_rule();
            continue;
        }

        skip_whitespace_and_comments();
        const size_t selector_at = m_pos;
        std::string selector = parse_selector();
        if (selector.empty()) {
            // A '{' or '}' with no selector before it. A block without a selector is
            // dropped whole; a stray '}' is stepped over. Either way the loop moves on.
            if (!at_end() && peek() == '{')
                skip_balanced_block();
            else if (!at_end())
                ++m_pos;
            continue;
        }
        skip_whitespace_and_comments();
        if (at_end()) {
            // A selector with no block after it at the end of the text, as an editor saves a
            // rule being typed: the rules before it stand.
            if (sheet.claim_warning(SheetWarning::UnfinishedRule))
                log::write(kLogArea,
                    fmt::format("⚠️ 第 {} 行的规则 `{}` "
                                "没有写完（缺少声明块），已忽略",
                        line_of(selector_at), selector));
            break;
        }
        if (peek() != '{')
            return Error::make(
                ErrorKind::Parse, fmt::format("Expected '{{' after selector '{}'", selector));
        ++m_pos;
        Block block = parse_properties(sheet);
        skip_whitespace_and_comments();
        if (!at_end() && peek() == '}') ++m_pos;
        StyleRule rule = StyleRule::make(selector, std::move(block.declarations))
                             .with_important(std::move(block.important));
        warn_unsupported_pseudo_class(sheet, rule, selector_at);
        sheet.rules.push_back(std::move(rule));
    }
    return {};
}

void WxssParser::warn_unsupported_pseudo_class(
    StyleSheet& sheet, const StyleRule& rule, size_t at) const
{
    if (sheet.has_warned(SheetWarning::UnsupportedPseudoClass)) return;
    for (const ComplexSelector& complex : rule.selectors) {
        const std::string* pseudo = selector::first_unsupported_pseudo_class(complex);
        if (!pseudo || !sheet.claim_warning(SheetWarning::UnsupportedPseudoClass)) continue;
        log::write(kLogArea,
            fmt::format("⚠️ 第 {} 行的选择器 `{}` 含有暂不支持的伪类 "
                        "`:{}`，该选择器不会匹配任何元素"
                        "（本样式表中其余含不支持伪类的选择器不再逐一提示）",
                line_of(at), rule.selector_text, *pseudo));
        return;
    }
}

WxssParser::Block WxssParser::parse_properties(StyleSheet& sheet)
{
    Block block;
    std::vector<Declarations::Entry>& entries = m_entries;
    entries.clear();
    // The places of the declarations marked !important, in source order.
    std::vector<size_t> important_at;
    std::string scratch;
    while (true) {
        skip_whitespace_and_comments();
        if (at_end() || peek() == '}') break;
        size_t name_start = m_pos;
        while (!at_end() && text::is_ident_char(peek()))
            ++m_pos;
        if (m_pos == name_start) {
            // The block ends here and the rest of it is read as a selector, which usually
            // fails the whole sheet. Say where, once per sheet, so the developer can find it.
            if (!sheet.claim_warning(SheetWarning::EarlyEndOfBlock)) break;
            std::string found;
            text::append_utf8(found, peek());
            log::write(kLogArea,
                fmt::format("⚠️ 声明块在第 {} 行的 '{}' "
                            "处提前结束（属性名不能以它开头，例如 "
                            "`*zoom` 或多余的 `;`），"
                            "其后的内容会被当作选择器读取，整个样式表可能因此解析失败",
                    line_of(m_pos), found));
            break;
        }
        std::string name = utf8_of(m_chars.substr(name_start, m_pos - name_start));
        skip_whitespace();
        if (at_end() || peek() != ':') continue;
        ++m_pos;
        skip_whitespace();
        size_t value_start = m_pos;
        size_t depth = 0;
        while (!at_end()) {
            char32_t c = peek();
            if (c == '"' || c == '\'') {
                // A quoted text is part of the value whatever it holds: `content: "}"` must not
                // end the block (and fail the whole sheet after it).
                ++m_pos;
                while (!at_end() && peek() != c && peek() != '\n') {
                    if (peek() == '\\' && m_pos + 1 < m_chars.size()) ++m_pos;
                    ++m_pos;
                }
                if (!at_end() && peek() == c) ++m_pos;
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                // A stray ')' must not hide every later ';' and '}' of the sheet.
                if (depth > 0) --depth;
            } else if (depth == 0 && (c == ';' || c == '}')) {
                break;
            }
            ++m_pos;
        }
        const std::string_view raw
            = utf8_of(m_chars.substr(value_start, m_pos - value_start), scratch);
        if (!at_end() && peek() == ';') ++m_pos;
        auto [value, important] = split_important(text::trim(raw));
        StyleValue parsed = parse_value(name, value);
        if (important) important_at.push_back(entries.size());
        entries.emplace_back(std::move(name), std::move(parsed));
    }
    if (!important_at.empty()) mark_important(block, entries, important_at);
    block.declarations = Declarations::take_source_order(entries);
    return block;
}

void WxssParser::mark_important(Block& block, const std::vector<Declarations::Entry>& entries,
    const std::vector<size_t>& important_at)
{
    std::vector<std::pair<std::string_view, bool>> important_flags;
    important_flags.reserve(entries.size());
    for (const auto& entry : entries)
        important_flags.emplace_back(entry.first, false);
    for (size_t at : important_at)
        important_flags[at].second = true;
    // The last declaration of a name decides both its value and whether it is important.
    std::stable_sort(important_flags.begin(), important_flags.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < important_flags.size(); ++i) {
        const bool last_of_name = i + 1 == important_flags.size()
            || important_flags[i + 1].first != important_flags[i].first;
        if (last_of_name && important_flags[i].second)
            block.important.insert(std::string(important_flags[i].first));
    }
}

bool WxssParser::try_parse_import(StyleSheet& sheet)
{
    if (!looking_at(U"@import")) return false;
    m_pos += 7;
    skip_whitespace();
    bool url = false;
    if (looking_at(U"url(")) {
        url = true;
        m_pos += 4;
        skip_whitespace();
    }
    if (at_end() || (peek() != '"' && peek() != '\'')) return false;
    char32_t quote = peek();
    ++m_pos;
    size_t start = m_pos;
    while (!at_end() && peek() != quote)
        ++m_pos;
    std::string path = utf8_of(m_chars.substr(start, m_pos - start));
    if (!at_end()) ++m_pos;
    if (url) {
        skip_whitespace();
        if (!at_end() && peek() == ')') ++m_pos;
    }
    while (!at_end() && peek() != ';' && peek() != '\n')
        ++m_pos;
    if (!at_end() && peek() == ';') ++m_pos;
    sheet.imports.push_back(std::move(path));
    return true;
}

bool WxssParser::try_parse_keyframes(StyleSheet& sheet)
{
    size_t literal = 0;
    if (looking_at(U"@keyframes"))
        literal = 10;
    else if (looking_at(U"@-webkit-keyframes"))
        literal = 18;
    else if (looking_at(U"@-moz-keyframes"))
        literal = 15;
    else
        return false;
    m_pos += literal;
    skip_whitespace_and_comments();
    size_t name_start = m_pos;
    while (!at_end() && !text::is_white_space(peek()) && peek() != '{')
        ++m_pos;
    std::string name = utf8_of(m_chars.substr(name_start, m_pos - name_start));
    skip_whitespace_and_comments();
    if (name.empty() || at_end() || peek() != '{') return false;
    ++m_pos;

    KeyframesRule rule;
    rule.name = std::move(name);
    while (true) {
        skip_whitespace_and_comments();
        if (at_end()) break;
        if (peek() == '}') {
            ++m_pos;
            break;
        }
        std::string step_selector = parse_selector();
        if (at_end() || peek() != '{') return false;
        ++m_pos;
        Block block = parse_properties(sheet);
        // !important has no meaning inside keyframes; such declarations are ignored.
        for (const std::string& important : block.important)
            block.declarations.erase(important);
        skip_whitespace_and_comments();
        if (!at_end() && peek() == '}') ++m_pos;
        std::string_view list = step_selector;
        size_t start = 0;
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            size_t end = comma == std::string_view::npos ? list.size() : comma;
            if (auto offset
                = selector::parse_keyframe_offset(text::trim(list.substr(start, end - start))))
                rule.steps.push_back(KeyframeStep { block.declarations, *offset });
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    std::stable_sort(rule.steps.begin(), rule.steps.end(),
        [](const KeyframeStep& a, const KeyframeStep& b) { return a.offset < b.offset; });
    sheet.keyframes.push_back(std::move(rule));
    return true;
}

WxssParser::MediaOutcome WxssParser::try_parse_media(StyleSheet& sheet, Error& error)
{
    if (!looking_at(U"@media")) return MediaOutcome::NotMedia;
    const size_t at = m_pos;
    m_pos += 6;
    size_t condition_start = m_pos;
    while (!at_end() && peek() != '{') {
        if (peek() == ';') return MediaOutcome::NotMedia;
        ++m_pos;
    }
    if (at_end()) return MediaOutcome::NotMedia;
    std::u32string_view condition = m_chars.substr(condition_start, m_pos - condition_start);
    ++m_pos;
    size_t block_start = m_pos;
    size_t depth = 1;
    while (!at_end()) {
        char32_t c = peek();
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) break;
        }
        ++m_pos;
    }
    std::u32string_view block = m_chars.substr(block_start, m_pos - block_start);
    if (!at_end()) ++m_pos;

    if (m_depth + 1 >= kMaxMediaDepth) {
        if (sheet.claim_warning(SheetWarning::DeepMedia))
            log::write(kLogArea,
                fmt::format(
                    "⚠️ 第 {} 行的 @media 嵌套超过 {} 层，已丢弃更深的块",
                    line_of(at), kMaxMediaDepth));
        return MediaOutcome::Done;
    }
    if (!media::media_matches(utf8_of(text::trim(condition)))) return MediaOutcome::Done;
    WxssParser nested(block, m_root, &source_bytes(), m_depth + 1);
    nested.m_sheet_folder = m_sheet_folder;
    auto result = nested.parse_into(sheet);
    if (result.is_error()) {
        error = result.release_error();
        return MediaOutcome::Failed;
    }
    return MediaOutcome::Done;
}

bool WxssParser::try_parse_font_face(StyleSheet& sheet)
{
    if (!looking_at(U"@font-face")) return false;
    m_pos += 10;
    skip_whitespace_and_comments();
    if (at_end() || peek() != '{') return false;
    ++m_pos;
    size_t body_start = m_pos;
    while (!at_end() && peek() != '}')
        ++m_pos;
    std::string body = utf8_of(m_chars.substr(body_start, m_pos - body_start));
    if (!at_end()) ++m_pos;

    std::string family;
    std::string source;
    std::string_view rest = body;
    while (true) {
        // A ';' inside quotes or parentheses belongs to the value: "data:font/ttf;base64,...".
        size_t semi = std::string_view::npos;
        char quote = 0;
        int depth = 0;
        for (size_t i = 0; i < rest.size() && semi == std::string_view::npos; ++i) {
            const char c = rest[i];
            if (quote) {
                if (c == '\\')
                    ++i;
                else if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                depth = std::max(depth - 1, 0);
            } else if (c == ';' && depth == 0) {
                semi = i;
            }
        }
        std::string_view piece = rest.substr(0, semi);
        size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
            std::string name = text::ascii_lower(text::trim(piece.substr(0, colon)));
            std::string_view value = piece.substr(colon + 1);
            if (name == "src") {
                size_t url = value.find("url(");
                if (url != std::string_view::npos) {
                    std::string_view inside = value.substr(url + 4);
                    inside = inside.substr(0, inside.find(')'));
                    source = std::string(trim_chars(trim_chars(text::trim(inside), '"'), '\''));
                }
            } else if (name == "font-family") {
                family
                    = std::string(text::trim(trim_chars(trim_chars(text::trim(value), '"'), '\'')));
            }
        }
        if (semi == std::string_view::npos) break;
        rest = rest.substr(semi + 1);
    }
    if (!family.empty() && !source.empty()) {
        font_load_queue().load_from_sheet(0, family, source, m_sheet_folder);
        sheet.font_faces.push_back(FontFace { std::move(family), std::move(source) });
    }
    return true;
}

bool WxssParser::is_unitless_property(std::string_view property)
{
    static constexpr std::array<std::string_view, 11> kUnitless = {
        "flex",
        "zoom",
        "order",
        "opacity",
        "z-index",
        "flex-grow",
        "line-height",
        "flex-shrink",
        "font-weight",
        "aspect-ratio",
        "animation-iteration-count",
    };
    return std::find(kUnitless.begin(), kUnitless.end(), property) != kUnitless.end();
}

std::optional<std::pair<float, LengthUnit>> WxssParser::parse_length(std::string_view raw)
{
    std::string_view s = text::trim(raw);
    struct Suffix {
        std::string_view text;
        LengthUnit unit;
        size_t min_size;
    };
    static constexpr Suffix kSuffixes[] = {
        { "rpx", LengthUnit::Rpx, 3 },
        { "px", LengthUnit::Px, 0 },
        { "vw", LengthUnit::Vw, 0 },
        { "vh", LengthUnit::Vh, 0 },
        { "rem", LengthUnit::Rem, 3 },
        { "em", LengthUnit::Em, 0 },
        { "%", LengthUnit::Percent, 0 },
    };
    // Units are read in any letter case (`1PX` is written on purpose to keep a length from
    // being converted by tools that rewrite `px`).
    const auto ends_with_unit = ascii::ends_with_ignore_case;
    // A unit's last letter must end the text: most suffixes are settled by that byte alone.
    const char last = s.empty() ? '\0' : ascii::lower(s.back());
    for (const Suffix& suffix : kSuffixes) {
        if (suffix.text.back() != last) continue;
        if (s.size() < suffix.min_size || !ends_with_unit(s, suffix.text)) continue;
        std::string_view number = s;
        while (ends_with_unit(number, suffix.text))
            number.remove_suffix(suffix.text.size());
        auto value = text::parse_f32(number);
        if (!value) return std::nullopt;
        return std::pair { *value, suffix.unit };
    }
    auto value = text::parse_f32(s);
    if (!value) return std::nullopt;
    return std::pair { *value, LengthUnit::Px };
}

std::optional<std::pair<float, LengthUnit>> WxssParser::parse_length_value() const
{
    return parse_length(text::encode_utf8(m_chars));
}

StyleValue WxssParser::parse_value(std::string_view property, std::string_view raw)
{
    using namespace std::string_view_literals;
    std::string_view s = text::trim(raw);
    if (property.starts_with("--"sv)) return StyleValue::text(std::string(s));
    // var(), env(), constant() and calc() all open a parenthesis: most values hold none.
    if (s.find('(') != std::string_view::npos) {
        if (s.find("var("sv) != std::string_view::npos) return StyleValue::text(std::string(s));
        if (auto settled = settle_parts(s)) return StyleValue::text(std::move(*settled));
        if (s.starts_with("calc("sv)) {
            if (auto folded = fold_calc(s)) return *folded;
            return StyleValue::text(std::string(s));
        }
        if (s.starts_with("env("sv) || s.starts_with("constant("sv)) {
            auto inset = calc_env::env_inset_px(s);
            if (inset && *inset != 0) return StyleValue::length(*inset, LengthUnit::Px);
        }
    }
    if (s.starts_with('#') || s.starts_with("rgb"sv)) {
        if (auto color = color_parse::parse_color_str(s)) return StyleValue::color(*color);
    }
    if (s.starts_with("linear-gradient"sv) || s.starts_with("radial-gradient"sv))
        return StyleValue::text(std::string(s));
    if (auto color = color_parse::parse_named_color(s)) return StyleValue::color(*color);
    if (is_unitless_property(property)) {
        if (auto number = text::parse_f32(s)) return StyleValue::number(*number);
    }
    if (auto length = parse_length(s)) return StyleValue::length(length->first, length->second);
    if (s == "inherit"sv || s == "initial"sv || s == "unset"sv)
        return StyleValue::text(std::string(s));
    if (s == "auto"sv) return StyleValue::make_auto();
    if (s == "none"sv) return StyleValue::make_none();
    if (auto number = text::parse_f32(s)) return StyleValue::number(*number);
    return StyleValue::text(std::string(s));
}

} // namespace zrv::wxss
