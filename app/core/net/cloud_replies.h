#pragma once

#include "app/core/net/api_error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zrv::cloud {

// Readers of the service's sign-in answers: each takes the decoded answer as received and
// picks what the client uses, with the defaults the client falls back on. Pure functions, so
// the fuzz targets drive exactly what the session and the QR ticket read.

// The signed-in user of an /api/auth/me answer: its "user" entry when that is an object.
[[nodiscard]] std::optional<Json> user_of_me_answer(const Json& answer);

// The id of a new QR ticket (POST /api/auth/qr); empty when missing.
[[nodiscard]] QString qr_ticket_id(const Json& answer);

// A status poll of a QR ticket.
struct QrStatusAnswer {
    // The status as text (a value of another kind in its JSON text form).
    QString status;
    // Who scanned, for "scanned"; initial is "?" when not given as text.
    QString name;
    QString initial { QStringLiteral("?") };
    // The user record handed over with "confirmed" (null when absent).
    Json user;
};
[[nodiscard]] QrStatusAnswer read_qr_status(const Json& answer);

// One code of a QR ticket.
struct QrCodeAnswer {
    static constexpr int kDefaultPeriodMs = 10'000;
    bool expired { false };
    // One text per row of modules.
    QStringList modules;
    int period_ms { kDefaultPeriodMs };
    // Until the code rotates; the period when not given.
    qint64 rotate_in_ms { kDefaultPeriodMs };
};
[[nodiscard]] QrCodeAnswer read_qr_code(const Json& answer);

// An integer entry of an object: whole numbers as they are, fractions truncated, huge or
// non-finite values saturated; none when missing or not a number.
[[nodiscard]] std::optional<qint64> json_integer(const Json& object, const char* key);

} // namespace zrv::cloud
