#include "engine/text/emoji/seq.h"

#include "engine/text/code_points.h"
#include "engine/text/emoji/font_file.h"

#include <hb.h>

#include <vector>

namespace zrv::text::emoji::seq {

namespace {

bool is_regional(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool is_keycap_base(char32_t c)
{
    return c == '#' || c == '*' || (c >= '0' && c <= '9');
}

bool extends(char32_t c)
{
    return c == 0x20E3 || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF)
        || (c >= 0xE0020 && c <= 0xE007F);
}

hb_blob_t* table_of(hb_face_t*, hb_tag_t t, void* user)
{
    const auto* file = static_cast<const emoji::FontFile*>(user);
    auto bytes = file->table(uint32_t(t));
    if (!bytes) return nullptr;
    auto* owned = new std::vector<uint8_t>(std::move(*bytes));
    return hb_blob_create(reinterpret_cast<const char*>(owned->data()), unsigned(owned->size()),
        HB_MEMORY_MODE_READONLY, owned,
        [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); });
}

} // namespace

bool may_continue(char32_t c)
{
    // Every joiner, modifier and indicator lies at or above the zero-width joiner, so the
    // letters and CJK of most text answer with one comparison.
    if (c < 0x200D) return false;
    return c == 0x200D || extends(c) || is_regional(c);
}

size_t cluster_len(std::string_view text)
{
    if (text.empty()) return 0;
    const auto first = decode_utf8(text, 0);
    const char32_t c = first.ch;
    size_t end = first.length;
    const auto next = [&](size_t at) -> std::optional<Decoded> {
        if (at >= text.size()) return std::nullopt;
        return decode_utf8(text, at);
    };
    if (is_emoji(c) && is_regional(c)) {
        const auto n = next(end);
        return n && is_regional(n->ch) ? end + n->length : 0;
    }
    if (!is_emoji(c) && !is_keycap_base(c)) {
        const auto n = next(end);
        if (!n || n->ch != 0xFE0F) return 0;
    }
    size_t count = 1;
    bool keycap = false;
    while (auto n = next(end)) {
        if (n->ch == 0x200D) {
            const auto joined = next(end + n->length);
            if (!joined) {
                end += n->length;
                break;
            }
            end += n->length + joined->length;
            count += 2;
        } else if (extends(n->ch)) {
            keycap = keycap || n->ch == 0x20E3;
            end += n->length;
            ++count;
        } else {
            break;
        }
        if (count > kMaxCodePoints) return 0;
    }
    if (is_keycap_base(c) && !keycap) return 0;
    return count >= 2 ? end : 0;
}

struct Shaper::Face {
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    ~Face()
    {
        if (font) hb_font_destroy(font);
        if (face) hb_face_destroy(face);
    }
};

Shaper::~Shaper() = default;

std::unique_ptr<Shaper> Shaper::over(const FontFile* font_file)
{
    std::unique_ptr<Shaper> s(new Shaper);
    s->m_face = std::make_unique<Face>();
    s->m_face->face = hb_face_create_for_tables(
        table_of, const_cast<void*>(static_cast<const void*>(font_file)), nullptr);
    s->m_face->font = hb_font_create(s->m_face->face);
    return s;
}

std::optional<uint16_t> Shaper::lookup(std::string_view sequence) const
{
    {
        std::lock_guard guard(m_lock);
        if (auto it = m_index.find(sequence); it != m_index.end()) {
            m_order.splice(m_order.begin(), m_order, it->second);
            return it->second->second;
        }
    }
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, sequence.data(), int(sequence.size()), 0, int(sequence.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(m_face->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    std::optional<uint16_t> answer;
    if (count == 1 && info[0].codepoint >= 1 && info[0].codepoint <= 65535)
        answer = uint16_t(info[0].codepoint);
    hb_buffer_destroy(buffer);

    std::lock_guard guard(m_lock);
    if (auto it = m_index.find(sequence); it != m_index.end()) {
        m_order.erase(it->second);
        m_index.erase(it);
    }
    m_order.emplace_front(std::string(sequence), answer);
    m_index.emplace(m_order.front().first, m_order.begin());
    while (m_order.size() > kCacheEntries) {
        m_index.erase(m_order.back().first);
        m_order.pop_back();
    }
    return answer;
}

size_t Shaper::cached() const
{
    std::lock_guard guard(m_lock);
    return m_order.size();
}

} // namespace zrv::text::emoji::seq
