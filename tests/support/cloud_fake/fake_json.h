#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <string>

namespace zrv::cloud_test {

// The fake's JSON helpers, shared by its services so that they read requests alike.

// A string as the UTF-8 text of a JSON value.
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The string field `key` of a request body or record; empty when the value is not an object,
// has no such field or the field is not a string.
inline QString text_of(const nlohmann::ordered_json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

} // namespace zrv::cloud_test
