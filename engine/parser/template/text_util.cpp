/*
 * Trims and splits template text, recognises a value that is one whole binding, and turns dashed
 * names into camel case. White space is judged by code point, not by byte. The views returned
 * point into the caller's text and must not outlive it; camel_case builds a new string.
 */
#include "engine/parser/template/text_util.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "engine/base/unicode.h"

namespace zrv::tmpl::text {

namespace {

// Bytes from 0x80 up give false because they may belong to a multi-byte white space character,
// which leaves the decision to the full trim.
bool is_ascii_text(unsigned char b)
{
    return b < 0x80 && !unicode::is_white_space(b);
}

} // namespace

std::string_view trim(std::string_view text)
{
    // Most bindings and attribute values start and end with a plain character.
    if (!text.empty() && is_ascii_text(static_cast<unsigned char>(text.front()))
        && is_ascii_text(static_cast<unsigned char>(text.back())))
        return text;
    return unicode::trim(text);
}

std::vector<std::string_view> split_white(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // npos means no word is open; otherwise this is the byte offset where the current word began.
    std::size_t start = std::string_view::npos;
    while (i < text.size()) {
        const auto d = unicode::decode(text, i);
        if (unicode::is_white_space(d.cp)) {
            if (start != std::string_view::npos) {
                out.push_back(text.substr(start, i - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += d.length;
    }
    // The last word has no white space after it to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

SingleBinding single_binding(std::string_view value)
{
    const std::string_view t = trim(value);
    if (t.size() < 4 || !t.starts_with("{{") || !t.ends_with("}}")) return {};
    const std::string_view inner = t.substr(2, t.size() - 4);
    // "{{a}}-{{b}}" also starts and ends with the right braces, but its inner text holds a second
    // "{{", so it is refused. "{{}}" is accepted with an empty expression.
    if (inner.find("{{") != std::string_view::npos) return {};
    return { true, trim(inner) };
}

// Dashes are dropped and the next character is raised: "max-count" gives "maxCount", "-a" gives
// "A", "a--b" gives "aB", and a trailing dash just disappears.
std::string camel_case(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool upper = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '-') {
            upper = true;
            ++i;
            continue;
        }
        const auto d = unicode::decode(text, i);
        if (upper) {
            upper = false;
            // Full upper-case mapping: a few characters (ß) become several.
            if (d.cp < 0x80) {
                out += static_cast<char>(d.cp >= 'a' && d.cp <= 'z' ? d.cp - 32 : d.cp);
            } else {
                UChar32 src = static_cast<UChar32>(d.cp);
                UChar buf[8];
                UErrorCode err = U_ZERO_ERROR;
                UChar in[2];
                int32_t in_len = 0;
                U16_APPEND_UNSAFE(in, in_len, src);
                // ICU works in UTF-16, where one code point takes up to two units. The empty
                // locale is the root one, so the result does not depend on the machine's language
                // settings; on failure the original bytes are kept.
                const int32_t n = u_strToUpper(buf, 8, in, in_len, "", &err);
                if (U_FAILURE(err) || n <= 0) {
                    out.append(text.substr(i, d.length));
                } else {
                    for (int32_t k = 0; k < n;) {
                        UChar32 c;
                        U16_NEXT(buf, k, n, c);
                        unicode::append_utf8(static_cast<char32_t>(c), out);
                    }
                }
            }
        } else {
            out.append(text.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

} // namespace zrv::tmpl::text
