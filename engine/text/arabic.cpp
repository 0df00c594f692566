#include "engine/text/arabic.h"

#include <array>
#include <mutex>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zrv::text::arabic {

namespace {

enum Form { Isolated, Final, Initial, Medial };

struct Row {
    char32_t base;
    std::array<char32_t, 4> forms;
};

constexpr char32_t kHamza = 0x0621;
constexpr char32_t kLam = 0x0644;
constexpr char32_t kTatweel = 0x0640;

bool is_table_base(char32_t c)
{
    return (c >= 0x0621 && c <= 0x063A) || (c >= 0x0641 && c <= 0x064A) || c == 0x067E || c == 0x0686
        || c == 0x0698 || c == 0x06A9 || c == 0x06AF || c == 0x06CC;
}

bool is_right_joining(char32_t c)
{
    switch (c) {
    case 0x0622: case 0x0623: case 0x0624: case 0x0625: case 0x0627: case 0x0629: case 0x062F:
    case 0x0630: case 0x0631: case 0x0632: case 0x0648: case 0x0649: case 0x0698:
        return true;
    default:
        return false;
    }
}

bool is_transparent(char32_t c)
{
    return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 || (c >= 0x06D6 && c <= 0x06ED);
}

// The presentation forms are the compatibility decompositions of the Arabic Presentation
// Forms blocks read backwards, so the table is built from the Unicode data ICU carries
// rather than typed out.
struct Table {
    std::array<std::array<char32_t, 4>, 0x700> forms {};

    Table()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status))
            return;
        auto scan = [&](char32_t from, char32_t to) {
            for (char32_t c = from; c <= to; ++c) {
                icu::UnicodeString d;
                if (!nfkd->getRawDecomposition(static_cast<UChar32>(c), d) || d.countChar32() != 1)
                    continue;
                const char32_t base = static_cast<char32_t>(d.char32At(0));
                if (!is_table_base(base))
                    continue;
                int form = -1;
                switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE)) {
                case U_DT_ISOLATED: form = Isolated; break;
                case U_DT_FINAL: form = Final; break;
                case U_DT_INITIAL: form = Initial; break;
                case U_DT_MEDIAL: form = Medial; break;
                default: break;
                }
                if (form < 0)
                    continue;
                if (base == kHamza && form != Isolated)
                    continue;
                if (is_right_joining(base) && (form == Initial || form == Medial))
                    continue;
                auto& slot = forms[base - 0x0600][form];
                if (slot == 0)
                    slot = c;
            }
        };
        scan(0xFE70, 0xFEFF);
        scan(0xFB50, 0xFDFF);
    }

    char32_t form(char32_t base, Form f) const
    {
        const char32_t v = forms[base - 0x0600][f];
        return v ? v : base;
    }
};

const Table& table()
{
    static const Table t;
    return t;
}

bool is_dual_joining(char32_t c) { return is_table_base(c) && !is_right_joining(c) && c != kHamza; }

bool joins_forward(char32_t c) { return c == kTatweel || is_dual_joining(c); }

char32_t lam_alef(char32_t alef, bool final)
{
    switch (alef) {
    case 0x0622: return final ? 0xFEF6 : 0xFEF5;
    case 0x0623: return final ? 0xFEF8 : 0xFEF7;
    case 0x0625: return final ? 0xFEFA : 0xFEF9;
    case 0x0627: return final ? 0xFEFC : 0xFEFB;
    default: return 0;
    }
}

} // namespace

std::u32string shape(const std::u32string& text)
{
    const Table& t = table();
    std::u32string out;
    out.reserve(text.size());
    const size_t n = text.size();

    auto previous_joins = [&](size_t i) {
        while (i > 0) {
            --i;
            if (!is_transparent(text[i]))
                return joins_forward(text[i]);
        }
        return false;
    };
    auto next_solid = [&](size_t i) -> size_t {
        for (size_t j = i + 1; j < n; ++j)
            if (!is_transparent(text[j]))
                return j;
        return n;
    };

    for (size_t i = 0; i < n; ++i) {
        const char32_t c = text[i];
        if (!is_table_base(c)) {
            out += c;
            continue;
        }
        const bool prev = previous_joins(i);
        if (c == kLam) {
            const size_t j = next_solid(i);
            if (j < n && lam_alef(text[j], false)) {
                out += lam_alef(text[j], prev);
                for (size_t k = i + 1; k < j; ++k)
                    out += text[k];
                i = j;
                continue;
            }
        }
        auto as_right_joining = [&] { return (prev && c != kHamza) ? t.form(c, Final) : t.form(c, Isolated); };
        if (is_right_joining(c) || c == kHamza || i + 1 == n) {
            out += as_right_joining();
            continue;
        }
        const size_t j = next_solid(i);
        if (j == n) {
            out += as_right_joining();
            continue;
        }
        const char32_t next = text[j];
        if (next == kTatweel || (is_table_base(next) && next != kHamza))
            out += prev ? t.form(c, Medial) : t.form(c, Initial);
        else if (next == kHamza)
            out += prev ? t.form(c, Final) : t.form(c, Isolated);
        else
            out += as_right_joining();
    }
    return out;
}

} // namespace zrv::text::arabic
