/*
 * Reads typed values out of a channel call's argument map. The stored type is tested before any
 * conversion, so a string such as "12" is not parsed as a number. The numeric readers share one
 * type test, while real builds on number and string on optional_string, so each pair accepts the
 * same types.
 */
#include "plugin/channel_args.h"

#include "engine/base/numeric.h"

#include <limits>

namespace zrv::plugin::args {

namespace {

bool is_number(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

} // namespace

std::int64_t integer(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (!is_number(value)) return 0;
    // Floating and unsigned 64-bit values can lie outside the signed range, so they get their own
    // cases; toLongLong serves the rest.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return saturate_cast<std::int64_t>(value.toDouble());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        // A stored 2^63 gives INT64_MAX here, where a plain cast would make it negative.
        const auto v = value.toULongLong();
        return v > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(v);
    }
    default:
        return value.toLongLong();
    }
}

std::optional<double> number(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (!is_number(value)) return std::nullopt;
    return value.toDouble();
}

float real(const QVariantMap& map, const QString& key)
{
    const double v = number(map, key).value_or(0.0);
    // Narrowing a double beyond the float range is undefined; such values clamp to its ends.
    constexpr double kMax = std::numeric_limits<float>::max();
    // NaN fails both comparisons and stays NaN through the cast, while 1e39 becomes the largest
    // float.
    if (v > kMax) return std::numeric_limits<float>::max();
    if (v < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}

QString string(const QVariantMap& map, const QString& key)
{
    return optional_string(map, key).value_or(QString());
}

std::optional<QString> optional_string(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

bool boolean(const QVariantMap& map, const QString& key, bool fallback)
{
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::Bool) return fallback;
    return value.toBool();
}

} // namespace zrv::plugin::args
