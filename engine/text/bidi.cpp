#include "engine/text/bidi.h"

#include <memory>

#include <unicode/uchar.h>
#include <unicode/ubidi.h>
#include <unicode/utf16.h>

#include "engine/text/arabic.h"
#include "engine/text/shaping.h"

namespace zrv::text::bidi {

namespace {

thread_local std::optional<bool> t_base;

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

} // namespace

std::optional<bool> base() { return t_base; }

BaseDirection BaseDirection::set(std::optional<bool> rtl)
{
    BaseDirection guard(t_base);
    t_base = rtl;
    return guard;
}

BaseDirection::BaseDirection(BaseDirection&& other) noexcept
    : m_previous(other.m_previous)
{
    other.m_active = false;
}

BaseDirection::~BaseDirection()
{
    if (m_active)
        t_base = m_previous;
}

std::vector<VisualRun> visual_runs(std::string_view text)
{
    const ShapeFont* shaper = shaping::arabic_font();
    std::vector<VisualRun> runs;
    if (text.empty())
        return runs;

    // ICU works in UTF-16: keep, for every UTF-16 unit, the UTF-8 byte offset of its
    // character so runs map back to byte ranges.
    std::u16string utf16;
    std::vector<size_t> byte_of;
    for (size_t i = 0; i < text.size();) {
        const auto d = decode_utf8(text, i);
        UChar units[2];
        int32_t n = 0;
        U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(d.ch));
        for (int32_t k = 0; k < n; ++k) {
            utf16 += static_cast<char16_t>(units[k]);
            byte_of.push_back(i);
        }
        i += d.length;
    }
    byte_of.push_back(text.size());

    UErrorCode status = U_ZERO_ERROR;
    BidiPtr para(ubidi_openSized(static_cast<int32_t>(utf16.size()), 0, &status));
    BidiPtr line(ubidi_open());
    if (U_FAILURE(status) || !para || !line)
        return { VisualRun { false, std::string(text) } };
    const auto direction = t_base;
    const UBiDiLevel level = !direction ? UBIDI_DEFAULT_LTR : (*direction ? 1 : 0);
    ubidi_setPara(para.get(), reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
        level, nullptr, &status);
    if (U_FAILURE(status))
        return { VisualRun { false, std::string(text) } };

    const int32_t paragraphs = ubidi_countParagraphs(para.get());
    for (int32_t p = 0; p < paragraphs; ++p) {
        int32_t start = 0, limit = 0;
        ubidi_getParagraphByIndex(para.get(), p, &start, &limit, nullptr, &status);
        ubidi_setLine(para.get(), start, limit, line.get(), &status);
        if (U_FAILURE(status))
            break;
        const int32_t count = ubidi_countRuns(line.get(), &status);
        for (int32_t r = 0; r < count && U_SUCCESS(status); ++r) {
            int32_t logical = 0, length = 0;
            const UBiDiDirection dir = ubidi_getVisualRun(line.get(), r, &logical, &length);
            const size_t b0 = byte_of[static_cast<size_t>(start + logical)];
            const size_t b1 = byte_of[static_cast<size_t>(start + logical + length)];
            const std::string_view run = text.substr(b0, b1 - b0);
            if (dir == UBIDI_LTR) {
                runs.push_back({ false, std::string(run) });
                continue;
            }
            std::u32string chars;
            bool arabic = false;
            for (size_t i = 0; i < run.size();) {
                const auto d = decode_utf8(run, i);
                chars += d.ch;
                arabic = arabic || is_arabic(d.ch);
                i += d.length;
            }
            if (arabic && shaper) {
                runs.push_back({ true, std::string(run) });
                continue;
            }
            if (arabic)
                chars = arabic::shape(chars);
            std::string out;
            for (auto it = chars.rbegin(); it != chars.rend(); ++it)
                append_utf8(out, static_cast<char32_t>(u_charMirror(static_cast<UChar32>(*it))));
            runs.push_back({ false, std::move(out) });
        }
    }
    return runs;
}

} // namespace zrv::text::bidi
