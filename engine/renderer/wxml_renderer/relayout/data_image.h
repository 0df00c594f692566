#pragma once

#include "engine/json/json.h"

#include <cstdint>
#include <string>

namespace zrv::wxml_renderer::relayout {

// Names one content of a page's data. Whoever holds the data takes a new serial each time it
// writes it, so two calls that carry the same serial carry the same data, and the renderer
// can tell the data is what it laid out last without comparing it. Serials are taken from one
// counter for the whole process (two engines never share one); 0 names nothing.
struct DataSerial {
    std::uint64_t value = 0;

    [[nodiscard]] static DataSerial next();
    [[nodiscard]] bool known() const { return value != 0; }
    bool operator==(const DataSerial&) const = default;
};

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

    // Takes the data's image, reusing the buffer it already has, and the serial that names
    // the data (none: the image answers every `refresh` by comparing).
    void assign(const JsonValue& data, DataSerial serial = {});
    [[nodiscard]] bool same(const JsonValue& data) const;
    // Makes the image the data's, as `assign` would, answering whether it already was. Only
    // what follows the first difference is written again. Data named by the serial the image
    // was last taken with is the same without a look.
    bool refresh(const JsonValue& data, DataSerial serial = {});
    [[nodiscard]] size_t byte_size() const { return m_bytes.size(); }
    [[nodiscard]] DataSerial serial() const { return m_serial; }

private:
    std::string m_bytes;
    DataSerial m_serial;
};

} // namespace zrv::wxml_renderer::relayout
