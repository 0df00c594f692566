#pragma once

#include "app/core/net/api_error.h"

#include <QString>

namespace zrv::cloud {

// A view over one user record of the service, copied when made.
class User {
public:
    explicit User(Json json);

    [[nodiscard]] const Json& json() const { return m_json; }
    [[nodiscard]] const QString& id() const { return m_id; }
    [[nodiscard]] const QString& email() const { return m_email; }
    // The record's name unless blank, else the part of the e-mail before its first "@".
    [[nodiscard]] const QString& name() const { return m_name; }
    // The avatar letter: the name's first code point upper-cased, "?" for an empty name.
    [[nodiscard]] const QString& initial() const { return m_initial; }

private:
    Json m_json;
    QString m_id;
    QString m_email;
    QString m_name;
    QString m_initial;
};

// Reads a text entry of a service object: the empty text when missing or not text.
[[nodiscard]] QString json_text(const Json& object, const char* key);
// The first code point of a text, upper-cased; "?" for an empty text.
[[nodiscard]] QString initial_of(const QString& text);

} // namespace zrv::cloud
