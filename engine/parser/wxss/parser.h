#pragma once

#include "engine/parser/wxss/style_sheet.h"
#include "engine/parser/wxss/style_value.h"

#include "engine/base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrv::wxss {

// Reads WXSS text into a StyleSheet. Values are parsed once, here; `@media`, `env()` and
// `calc()` are settled against the calling thread's environment context at this moment.
// One parser per text, used once, on one thread.
class WxssParser {
public:
    explicit WxssParser(std::string_view source);

    // The folder of the sheet's file in the package ("pages/index"), against which relative
    // `@font-face` sources resolve. Unset: the package root.
    WxssParser& set_sheet_folder(std::string folder)
    {
        m_sheet_folder = std::move(folder);
        return *this;
    }

    // A new sheet with custom properties resolved, or the error message.
    [[nodiscard]] Result<StyleSheet> parse();
    // Appends this text's rules to `sheet`; source order continues across texts. Does not
    // resolve custom properties. On error, what was appended before stays.
    [[nodiscard]] Result<void> parse_into(StyleSheet& sheet);

    [[nodiscard]] static StyleValue parse_value(std::string_view property, std::string_view text);
    [[nodiscard]] static std::optional<std::pair<float, LengthUnit>> parse_length(
        std::string_view text);
    [[nodiscard]] std::optional<std::pair<float, LengthUnit>> parse_length_value() const;
    [[nodiscard]] static bool is_unitless_property(std::string_view property);

    // Nested `@media` blocks deeper than this are dropped with a warning.
    static constexpr int kMaxMediaDepth = 16;

private:
    struct Block {
        Declarations declarations;
        NameSet important;
    };

    // The UTF-8 text the code points were decoded from, and where each code point's bytes
    // start in it, so that a piece of the source is read as a view of its bytes instead of
    // being encoded again. Not used for a text with malformed bytes (each decodes to U+FFFD,
    // whose encoding is not the byte it came from).
    struct SourceBytes {
        std::string utf8;
        // (index of a code point of two or more bytes, extra bytes of it and of every such
        // code point before it), in index order; empty for ASCII text.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> wide;
        bool exact { false };

        [[nodiscard]] size_t byte_of(size_t index) const;
    };

    WxssParser(
        std::u32string_view chars, std::u32string_view root, const SourceBytes* bytes, int depth);

    // The UTF-8 text of `part`, a piece of m_chars: a view of the source's bytes where they
    // are exact, else encoded into `scratch`.
    [[nodiscard]] std::string_view utf8_of(std::u32string_view part, std::string& scratch) const;
    [[nodiscard]] std::string utf8_of(std::u32string_view part) const;
    [[nodiscard]] const SourceBytes& source_bytes() const
    {
        return m_outer_bytes ? *m_outer_bytes : m_bytes;
    }

    [[nodiscard]] bool at_end() const { return m_pos >= m_chars.size(); }
    [[nodiscard]] char32_t peek() const { return m_chars[m_pos]; }
    [[nodiscard]] bool looking_at(std::u32string_view literal) const;

    void skip_whitespace();
    void skip_whitespace_and_comments();
    [[nodiscard]] std::string parse_selector();
    [[nodiscard]] Block parse_properties(StyleSheet&);
    static void mark_important(Block& block, const std::vector<Declarations::Entry>& entries,
        const std::vector<size_t>& important_at);
    void skip_balanced_block();
    void skip_unrecognised_at_rule();

    [[nodiscard]] bool try_parse_import(StyleSheet&);
    [[nodiscard]] bool try_parse_keyframes(StyleSheet&);
    enum class MediaOutcome {
        NotMedia,
        Done,
        Failed,
    };
    [[nodiscard]] MediaOutcome try_parse_media(StyleSheet&, Error& error);
    [[nodiscard]] bool try_parse_font_face(StyleSheet&);

    [[nodiscard]] size_t line_of(size_t pos) const;
    void warn_unsupported_pseudo_class(StyleSheet&, const StyleRule&, size_t at) const;

    std::u32string m_storage; // the decoded source; empty for nested parsers
    std::u32string_view m_chars;
    std::u32string_view m_root; // the whole text, for line numbers in warnings
    SourceBytes m_bytes; // the source's bytes; empty for nested parsers
    const SourceBytes* m_outer_bytes { nullptr }; // the outermost parser's, for nested ones
    size_t m_pos { 0 };
    int m_depth { 0 };
    std::string m_sheet_folder;
    // The declarations of the block being read, reused from block to block.
    std::vector<Declarations::Entry> m_entries;
};

// Strips a trailing `!important` (any ASCII case, white space allowed around the '!').
[[nodiscard]] std::pair<std::string_view, bool> split_important(std::string_view value);

} // namespace zrv::wxss
