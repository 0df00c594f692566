/*
 * Turns decoded sign-in answers into plain values, with a default or an empty result where an
 * entry is missing or of an unexpected kind. The lookups made here go through one helper that
 * treats an answer that is no object as having no entries, so a null answer needs no check of its
 * own.
 */
#include "app/core/net/cloud_replies.h"
#include "app/core/net/user.h"

#include "engine/base/numeric.h"

#include <algorithm>
#include <limits>

namespace zrv::cloud {

namespace {

// Gives a string without its quotes and other kinds as compact JSON, so 5 becomes "5". The replace
// handler keeps invalid UTF-8 nested in a value from throwing.
QString as_text(const Json& value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const Json* entry(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

std::optional<Json> user_of_me_answer(const Json& answer)
{
    const Json* user = entry(answer, "user");
    if (!user || !user->is_object()) return std::nullopt;
    return *user;
}

QString qr_ticket_id(const Json& answer)
{
    return json_text(answer, "id");
}

QrStatusAnswer read_qr_status(const Json& answer)
{
    QrStatusAnswer out;
    const Json* status = entry(answer, "status");
    // A missing status reads as the text "null", not as an empty string.
    out.status = as_text(status ? *status : Json(nullptr));
    out.name = json_text(answer, "name");
    const Json* initial = entry(answer, "initial");
    if (initial && initial->is_string()) out.initial = as_text(*initial);
    if (const Json* user = entry(answer, "user")) out.user = *user;
    return out;
}

QrCodeAnswer read_qr_code(const Json& answer)
{
    QrCodeAnswer out;
    out.expired = json_text(answer, "status") == QLatin1String("expired");
    if (const Json* modules = entry(answer, "modules"); modules && modules->is_array()) {
        for (const Json& row : *modules)
            out.modules.append(as_text(row));
    }
    // Set before the rotation time, which falls back on it: periodMs 5000 without rotateInMs gives
    // 5000 for both.
    out.period_ms = clamp_int<int>(json_integer(answer, "periodMs").value_or(out.period_ms));
    out.rotate_in_ms = json_integer(answer, "rotateInMs").value_or(out.period_ms);
    return out;
}

std::optional<qint64> json_integer(const Json& object, const char* key)
{
    const Json* value = entry(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_float()) return saturate_cast<qint64>(value->get<double>());
    // The parser stores non-negative whole numbers as unsigned, so values beyond the qint64 range
    // are caught here, before the signed read.
    if (value->is_number_unsigned()) return clamp_int<qint64>(value->get<std::uint64_t>());
    return value->get<std::int64_t>();
}

} // namespace zrv::cloud
