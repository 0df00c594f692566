#include "engine/renderer/wxml_renderer/relayout/data_image.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace zrv::wxml_renderer::relayout {

namespace {

using T = JsonValue::value_t;

// Visits every value in document order, an object member's key just before its value.
// Iterative: page data may nest as deep as the JSON reader allows. Stops as soon as a
// callback answers false, and answers whether the walk ran to its end. The containers are
// read directly rather than through the document's generic iterator, which checks the value's
// type again at every step: a list page's data is walked on every frame it is painted.
template <typename OnKey, typename OnValue>
bool walk(const JsonValue& root, OnKey&& on_key, OnValue&& on_value)
{
    using Object = JsonValue::object_t;
    using Array = JsonValue::array_t;
    // One open container: an object's members or an array's items, whichever `object` says.
    struct Frame {
        const Object* object = nullptr;
        Object::const_iterator member;
        const JsonValue* item = nullptr;
        const JsonValue* items_end = nullptr;
    };
    std::vector<Frame> frames;
    frames.reserve(16);
    auto enter = [&](const JsonValue& v) {
        if (!on_value(v)) return false;
        if (v.is_object()) {
            const Object& o = v.get_ref<const Object&>();
            if (!o.empty()) frames.push_back({ &o, o.cbegin(), nullptr, nullptr });
        } else if (v.is_array()) {
            const Array& a = v.get_ref<const Array&>();
            if (!a.empty()) frames.push_back({ nullptr, {}, a.data(), a.data() + a.size() });
        }
        return true;
    };
    if (!enter(root)) return false;
    while (!frames.empty()) {
        Frame& top = frames.back();
        const JsonValue* child = nullptr;
        if (top.object) {
            if (top.member == top.object->cend()) {
                frames.pop_back();
                continue;
            }
            if (!on_key(std::string_view(top.member->first))) return false;
            child = &top.member->second;
            ++top.member;
        } else {
            if (top.item == top.items_end) {
                frames.pop_back();
                continue;
            }
            child = top.item++;
        }
        // `top` may not outlive this push.
        if (!enter(*child)) return false;
    }
    return true;
}

template <typename V> void put(std::string& out, V v)
{
    char raw[sizeof(V)];
    std::memcpy(raw, &v, sizeof(V));
    out.append(raw, sizeof(V));
}

void put_text(std::string& out, std::string_view s)
{
    put<std::uint64_t>(out, s.size());
    out.append(s);
}

// Whether n bytes at a and b are equal. Page data is mostly short keys and texts, for which
// a call to memcmp costs more than the comparison: up to 16 bytes are read as two
// overlapping words.
inline bool equal_bytes(const char* a, const char* b, size_t n)
{
    const auto word = [](const char* p, auto w) {
        std::memcpy(&w, p, sizeof(w));
        return w;
    };
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8)
        return word(a, std::uint64_t {}) == word(b, std::uint64_t {})
            && word(a + n - 8, std::uint64_t {}) == word(b + n - 8, std::uint64_t {});
    if (n >= 4)
        return word(a, std::uint32_t {}) == word(b, std::uint32_t {})
            && word(a + n - 4, std::uint32_t {}) == word(b + n - 4, std::uint32_t {});
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Reads what `put` wrote; every read is bounds-checked, so a shorter image only compares
// unequal.
struct Reader {
    std::string_view bytes;
    size_t at = 0;

    template <typename V> bool get(V& v)
    {
        if (bytes.size() - at < sizeof(V)) return false;
        std::memcpy(&v, bytes.data() + at, sizeof(V));
        at += sizeof(V);
        return true;
    }
    bool same_text(std::string_view s)
    {
        std::uint64_t n = 0;
        if (!get(n) || n != s.size() || bytes.size() - at < n) return false;
        const bool same = equal_bytes(bytes.data() + at, s.data(), s.size());
        at += n;
        return same;
    }
};

// One value's image, without the values inside an array or object.
void put_value(std::string& out, const JsonValue& v)
{
    put<std::uint8_t>(out, static_cast<std::uint8_t>(v.type()));
    switch (v.type()) {
    case T::null:
    case T::discarded:
        break;
    case T::boolean:
        put<std::uint8_t>(out, v.get<bool>() ? 1 : 0);
        break;
    case T::string:
        put_text(out, v.get_ref<const std::string&>());
        break;
    case T::number_integer:
        put<std::int64_t>(out, v.get<std::int64_t>());
        break;
    case T::number_unsigned:
        put<std::uint64_t>(out, v.get<std::uint64_t>());
        break;
    case T::number_float:
        put<double>(out, v.get<double>());
        break;
    case T::binary: {
        const JsonValue::binary_t& b = v.get_binary();
        put<std::uint8_t>(out, b.has_subtype() ? 1 : 0);
        put<std::uint64_t>(out, b.has_subtype() ? b.subtype() : 0);
        put_text(out, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        break;
    }
    case T::array:
    case T::object:
        put<std::uint64_t>(out, v.size());
        break;
    }
}

// Whether the image read next is `v`'s as `put_value` writes it.
inline bool same_value(Reader& in, const JsonValue& v)
{
    std::uint8_t type = 0;
    if (!in.get(type) || type != static_cast<std::uint8_t>(v.type())) return false;
    switch (v.type()) {
    case T::null:
    case T::discarded:
        return true;
    case T::boolean: {
        std::uint8_t b = 0;
        return in.get(b) && b == (v.get<bool>() ? 1 : 0);
    }
    case T::string:
        return in.same_text(v.get_ref<const std::string&>());
    case T::number_integer: {
        std::int64_t n = 0;
        return in.get(n) && n == v.get<std::int64_t>();
    }
    case T::number_unsigned: {
        std::uint64_t n = 0;
        return in.get(n) && n == v.get<std::uint64_t>();
    }
    case T::number_float: {
        double d = 0;
        return in.get(d) && d == v.get<double>();
    }
    case T::binary: {
        const JsonValue::binary_t& b = v.get_binary();
        std::uint8_t has = 0;
        std::uint64_t subtype = 0;
        return in.get(has) && has == (b.has_subtype() ? 1 : 0) && in.get(subtype)
            && subtype == (b.has_subtype() ? b.subtype() : 0)
            && in.same_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    case T::array:
    case T::object: {
        std::uint64_t n = 0;
        return in.get(n) && n == v.size();
    }
    }
    return false;
}

} // namespace

void DataImage::assign(const JsonValue& data, DataSerial serial)
{
    m_serial = serial;
    std::string& out = m_bytes;
    out.clear();
    walk(
        data,
        [&](std::string_view key) {
            put_text(out, key);
            return true;
        },
        [&](const JsonValue& v) {
            put_value(out, v);
            return true;
        });
}

bool DataImage::same(const JsonValue& data) const
{
    Reader in { m_bytes };
    const bool walked = walk(
        data, [&](std::string_view key) { return in.same_text(key); },
        [&](const JsonValue& v) { return same_value(in, v); });
    return walked && in.at == m_bytes.size();
}

DataSerial DataSerial::next()
{
    static std::atomic<std::uint64_t> s_last { 0 };
    return { s_last.fetch_add(1, std::memory_order_relaxed) + 1 };
}

bool DataImage::refresh(const JsonValue& data, DataSerial serial)
{
    if (serial.known() && serial == m_serial) return true;
    m_serial = serial;
    // Compared while equal; from the first difference on, the rest is written over the old
    // image's tail. A NaN never compares equal, so its image is written again: the same
    // bytes, and the answer stays "not the same".
    Reader in { m_bytes };
    bool writing = false;
    auto diverge = [&](size_t at) {
        writing = true;
        m_bytes.resize(at);
    };
    walk(
        data,
        [&](std::string_view key) {
            if (!writing) {
                const size_t at = in.at;
                if (in.same_text(key)) return true;
                diverge(at);
            }
            put_text(m_bytes, key);
            return true;
        },
        [&](const JsonValue& v) {
            if (!writing) {
                const size_t at = in.at;
                if (same_value(in, v)) return true;
                diverge(at);
            }
            put_value(m_bytes, v);
            return true;
        });
    if (writing) return false;
    if (in.at == m_bytes.size()) return true;
    m_bytes.resize(in.at);
    return false;
}

} // namespace zrv::wxml_renderer::relayout
