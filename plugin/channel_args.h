#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Readers of one key of a channel call's argument map. Malformed arguments are never an error:
// a missing key or a value of another type reads as the reader's default.
namespace zrv::plugin::args {

// A number's integer value (doubles truncate, saturating); 0 otherwise.
[[nodiscard]] std::int64_t integer(const QVariantMap&, const QString& key);
// A number's single-precision value; 0 otherwise.
[[nodiscard]] float real(const QVariantMap&, const QString& key);
// A number as a double, or none when the key holds no number.
[[nodiscard]] std::optional<double> number(const QVariantMap&, const QString& key);
// A string; the empty string otherwise.
[[nodiscard]] QString string(const QVariantMap&, const QString& key);
// A string, or none when the key holds no string.
[[nodiscard]] std::optional<QString> optional_string(const QVariantMap&, const QString& key);
// A boolean; `fallback` otherwise.
[[nodiscard]] bool boolean(const QVariantMap&, const QString& key, bool fallback);

} // namespace zrv::plugin::args
