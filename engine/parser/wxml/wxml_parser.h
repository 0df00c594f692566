#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.h"
#include "engine/parser/wxml/wxml_node.h"

namespace zrv::wxml {

// The forgiving WXML parser: keeps bindings and attribute values raw, never decodes
// character references, reads <wxs> bodies raw and closes elements implicitly at the
// end of input. One parser per source, used once; any thread.
// Positions are byte offsets into the UTF-8 source; every look-ahead compares whole
// characters, so the result is the same as walking decoded scalar values.
class WxmlParser {
public:
    // Deepest nesting of elements with bodies.
    static constexpr std::size_t kMaxDepth = 256;

    explicit WxmlParser(std::string_view source)
        : m_src(source)
    {
    }

    // The nodes of the whole source, or the first error message, which ends with its line
    // and column (Parse error; no partial tree). A closing tag with no element open is
    // skipped with a warning.
    [[nodiscard]] Result<NodeVec> parse();

    [[nodiscard]] std::string parse_tag_name();
    [[nodiscard]] std::string read_raw_until(std::string_view marker);
    void skip_whitespace()
    {
        // Mostly called where no white space is, or one space between attributes: a
        // printable ASCII byte ends it at once.
        auto printable = [](char b) {
            const auto c = static_cast<unsigned char>(b);
            return c > ' ' && c < 0x7F;
        };
        if (m_pos < m_src.size()) {
            if (printable(m_src[m_pos])) return;
            if (m_src[m_pos] == ' ' && m_pos + 1 < m_src.size() && printable(m_src[m_pos + 1])) {
                ++m_pos;
                return;
            }
        }
        skip_whitespace_run();
    }
    [[nodiscard]] bool starts_with(std::string_view text) const
    {
        return m_src.substr(m_pos, text.size()) == text;
    }
    [[nodiscard]] Result<void> expect(char32_t c);

    [[nodiscard]] std::size_t pos() const { return m_pos; }

private:
    [[nodiscard]] bool at_end() const { return m_pos >= m_src.size(); }
    [[nodiscard]] bool next_two_are(char a, char b) const
    {
        return m_pos + 1 < m_src.size() && m_src[m_pos] == a && m_src[m_pos + 1] == b;
    }
    [[nodiscard]] char32_t current() const;
    [[nodiscard]] Result<void> parse_into(NodeVec& out);
    [[nodiscard]] Result<void> parse_element(NodeVec& out);
    [[nodiscard]] Result<void> parse_attribute(const WxmlNode& element);
    void parse_text(NodeVec& out);
    [[nodiscard]] std::string_view read_attr_name();
    void skip_whitespace_run();
    [[nodiscard]] std::string_view read_tag_name();
    // "（第 L 行第 C 列）" for a byte offset; columns count characters.
    [[nodiscard]] std::string position_text(std::size_t offset) const;

    std::string_view m_src;
    std::size_t m_pos { 0 };
    std::size_t m_depth { 0 };
    // The attributes of the element being read, reused from element to element: they are
    // taken into the element before its children are read.
    std::vector<WxmlAttrs::SourceView> m_attrs;
    // Every "}}" lies before this offset: a "{{" after it has no closing braces.
    std::size_t m_no_close_from { std::string_view::npos };
};

// Parses a whole source (the usual entry point).
[[nodiscard]] Result<NodeVec> parse(std::string_view source);

} // namespace zrv::wxml
