#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"

// Reading the arguments of a WebAudio call: every key has a default that applies when it is
// missing or of the wrong type.
namespace zrv::game::audio::web::args {

inline const JsonValue* find(const JsonValue& args, std::string_view key)
{
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// An unsigned integer, or none.
inline std::optional<std::uint64_t> uint(const JsonValue& args, std::string_view key)
{
    const JsonValue* v = find(args, key);
    if (!v || !v->is_number_unsigned()) return std::nullopt;
    return v->get<std::uint64_t>();
}

// An id: the low 32 bits of an unsigned integer, else 0.
inline std::uint32_t id(const JsonValue& args, std::string_view key)
{
    return static_cast<std::uint32_t>(uint(args, key).value_or(0));
}

// An output or input index: the low 16 bits of an unsigned integer, else 0.
inline std::uint16_t index(const JsonValue& args, std::string_view key)
{
    return static_cast<std::uint16_t>(uint(args, key).value_or(0));
}

inline std::optional<double> number_of(const JsonValue* v)
{
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

inline std::optional<double> number(const JsonValue& args, std::string_view key)
{
    return number_of(find(args, key));
}

inline std::optional<bool> flag(const JsonValue& args, std::string_view key)
{
    const JsonValue* v = find(args, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

inline std::optional<std::string> name(const JsonValue& args, std::string_view key)
{
    const JsonValue* v = find(args, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Consecutive little-endian 32-bit floats; a trailing remainder is ignored.
std::vector<float> floats(const std::vector<std::uint8_t>& bytes);
void put_float(std::vector<std::uint8_t>& out, float v);

} // namespace zrv::game::audio::web::args
