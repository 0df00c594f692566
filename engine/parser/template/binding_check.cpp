#include "engine/parser/template/binding_check.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "engine/parser/expr/ast.h"
#include "engine/parser/template/scope.h"
#include "engine/parser/template/text_util.h"

namespace zrv::tmpl {

namespace {

// At most this many bytes of a binding go into a message, cut at a character boundary,
// with control characters written as their code.
constexpr std::size_t kShownBytes = 80;

std::string shown(std::string_view text)
{
    std::size_t n = std::min(text.size(), kShownBytes);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::string out;
    for (const char c : text.substr(0, n)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            out += fmt::format("\\x{:02X}", b);
        else
            out += c;
    }
    if (n < text.size()) out += "…";
    return out;
}

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view prefix)
{
    return text.substr(pos, prefix.size()) == prefix;
}

} // namespace

void find_unparsable_bindings(
    const std::filesystem::path& file, std::string_view source, const BindingReport& report)
{
    std::size_t line = 1;
    std::size_t pos = 0;
    // Moves to `to`, counting the lines passed.
    auto advance = [&](std::size_t to) {
        to = std::min(to, source.size());
        line += static_cast<std::size_t>(
            std::count(source.begin() + static_cast<std::ptrdiff_t>(pos),
                source.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
        pos = to;
    };
    while (pos < source.size()) {
        const std::size_t next = source.find_first_of("<{", pos);
        if (next == std::string_view::npos) break;
        advance(next);
        if (starts_with_at(source, pos, "<!--")) {
            const std::size_t end = source.find("-->", pos + 4);
            advance(end == std::string_view::npos ? source.size() : end + 3);
            continue;
        }
        if (starts_with_at(source, pos, "<wxs")
            && (pos + 4 >= source.size() || source[pos + 4] == '>' || source[pos + 4] == '/'
                || source[pos + 4] == ' ' || source[pos + 4] == '\t' || source[pos + 4] == '\n'
                || source[pos + 4] == '\r')) {
            // Script bodies are read raw: braces in them are not bindings.
            const std::size_t end = source.find("</wxs", pos + 4);
            advance(end == std::string_view::npos ? source.size() : end + 5);
            continue;
        }
        if (!starts_with_at(source, pos, "{{")) {
            advance(pos + 1);
            continue;
        }
        const std::size_t close = source.find("}}", pos + 2);
        if (close == std::string_view::npos) break;
        const std::string_view inner = text::trim(source.substr(pos + 2, close - pos - 2));
        if (!inner.empty()) {
            auto parsed = expr::parse(inner);
            if (parsed.is_error() && expr::parse(fmt::format("{{{}}}", inner)).is_error()) {
                if (!report(fmt::format(
                        "WXML {}:{}：绑定 {{{{{}}}}} 无法解析（{}），渲染时按 null 处理",
                        file.string(), line, shown(inner), shown(parsed.error().message))))
                    return;
            }
        }
        advance(close + 2);
    }
}

void warn_unparsable_bindings(const std::filesystem::path& file, std::string_view source)
{
    find_unparsable_bindings(file, source, [](std::string text) {
        warn_once(text);
        return true;
    });
}

} // namespace zrv::tmpl
