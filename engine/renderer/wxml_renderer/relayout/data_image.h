#pragma once

#include "engine/json/json.h"

#include <string>

namespace zrv::wxml_renderer::relayout {

// What a page's data was when its layout was built, kept to tell whether the next data is
// the same. Values are written one after another into a single buffer rather than copied as
// a tree: a list page's data holds thousands of strings and objects, and a copy would
// allocate each of them and free them again. Equality is strict: types are told apart (1 and
// 1.0 differ), floating-point numbers compare as numbers (a NaN matches nothing, 0 matches
// -0), and object keys compare in their order.
class DataImage {
public:
    DataImage() = default;
    explicit DataImage(const JsonValue& data) { assign(data); }

    // Takes the data's image, reusing the buffer it already has.
    void assign(const JsonValue& data);
    [[nodiscard]] bool same(const JsonValue& data) const;
    // Makes the image the data's, as `assign` would, answering whether it already was. Only
    // what follows the first difference is written again.
    bool refresh(const JsonValue& data);
    [[nodiscard]] size_t byte_size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

} // namespace zrv::wxml_renderer::relayout
