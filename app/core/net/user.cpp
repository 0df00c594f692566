/*
 * Works out a user record's display texts once, in the constructor, so later reads return stored
 * strings; a missing or wrongly typed entry reads as empty.
 */
#include "app/core/net/user.h"

namespace zrv::cloud {

QString json_text(const Json& object, const char* key)
{
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

QString initial_of(const QString& text)
{
    if (text.isEmpty()) return QStringLiteral("?");
    const qsizetype length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(length).toUpper();
}

User::User(Json json)
    : m_json(std::move(json))
{
    m_id = json_text(m_json, "id");
    m_email = json_text(m_json, "email");
    const QString name = json_text(m_json, "name");
    if (!name.trimmed().isEmpty()) {
        m_name = name;
    } else {
        // "ada@host" gives the name "ada"; without an e-mail too, the name stays empty and the
        // initial becomes "?".
        const qsizetype at = m_email.indexOf(u'@');
        m_name = at < 0 ? m_email : m_email.left(at);
    }
    m_initial = initial_of(m_name);
}

} // namespace zrv::cloud
