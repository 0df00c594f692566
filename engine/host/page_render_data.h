#pragma once

#include "engine/json/json.h"
#include "engine/renderer/wxml_renderer/relayout/data_image.h"

#include <utility>

namespace zrv::host {

// The data the top page renders from, with the serial that names it: every write takes a new
// serial, so the renderer knows the data it laid out last is still the same without comparing
// it. Writes go only through `assign` and `exchange`, never through a reference to the value.
// Owned by the engine; engine thread only.
class PageRenderData {
public:
    PageRenderData()
        : m_value(JsonValue::object())
        , m_serial(wxml_renderer::relayout::DataSerial::next())
    {
    }

    [[nodiscard]] const JsonValue& value() const { return m_value; }
    [[nodiscard]] wxml_renderer::relayout::DataSerial serial() const { return m_serial; }

    void assign(JsonValue value)
    {
        m_value = std::move(value);
        m_serial = wxml_renderer::relayout::DataSerial::next();
    }
    // Puts `value` in and hands back what was there.
    [[nodiscard]] JsonValue exchange(JsonValue value)
    {
        JsonValue old = std::exchange(m_value, std::move(value));
        m_serial = wxml_renderer::relayout::DataSerial::next();
        return old;
    }

private:
    JsonValue m_value;
    wxml_renderer::relayout::DataSerial m_serial;
};

} // namespace zrv::host
