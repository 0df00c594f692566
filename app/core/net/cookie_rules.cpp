/*
 * Parses Set-Cookie lines, keeps cookie pairs by path and decides which requests and addresses
 * they belong to. Parsing is all or nothing: one malformed line discards the whole list. The path
 * store holds one pair per path and looks entries up by linear search, which preserves insertion
 * order.
 */
#include "app/core/net/cookie_rules.h"

#include <algorithm>

namespace zrv::cloud {

namespace {

std::optional<SetCookie> parse_one(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(';');
    const QByteArray pair = parts.value(0).trimmed();
    const qsizetype eq = pair.indexOf('=');
    // Refuses both a missing "=" (-1) and an empty name (0).
    if (eq <= 0) return std::nullopt;
    SetCookie cookie;
    cookie.name = QString::fromUtf8(pair.left(eq).trimmed());
    if (cookie.name.isEmpty()) return std::nullopt;
    QByteArray value = pair.mid(eq + 1).trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    cookie.value = QString::fromUtf8(value);
    // Attributes are read in order, so a repeated one overwrites the earlier: "path=/a; path=/b"
    // leaves "/b". Names match in any case, and unknown attributes are passed over.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray attribute = parts[i].trimmed();
        const qsizetype at = attribute.indexOf('=');
        const QByteArray key = (at < 0 ? attribute : attribute.left(at)).trimmed().toLower();
        const QByteArray arg = at < 0 ? QByteArray() : attribute.mid(at + 1).trimmed();
        if (key == "path") {
            cookie.path = QString::fromUtf8(arg);
        } else if (key == "max-age") {
            bool ok = false;
            const qint64 seconds = arg.toLongLong(&ok);
            // An unreadable Max-Age is ignored, as if it were absent.
            if (ok) cookie.max_age = seconds;
        }
    }
    return cookie;
}

} // namespace

std::optional<std::vector<SetCookie>> parse_set_cookies(const QList<QByteArray>& lines)
{
    std::vector<SetCookie> cookies;
    for (const QByteArray& line : lines) {
        // A blank line is skipped and does not count as malformed.
        if (line.trimmed().isEmpty()) continue;
        auto cookie = parse_one(line);
        if (!cookie) return std::nullopt;
        cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

void PathCookies::set(const QString& path, QString pair)
{
    auto it = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == path; });
    // Replacing in place keeps the entry's position in the order.
    if (it != m_entries.end())
        it->second = std::move(pair);
    else
        m_entries.emplace_back(path, std::move(pair));
}

void PathCookies::remove(const QString& path)
{
    std::erase_if(m_entries, [&](const auto& e) { return e.first == path; });
}

QStringList PathCookies::matching(const QString& request_path) const
{
    QStringList out;
    for (const auto& [path, pair] : m_entries) {
        // The size test comes first so that at() stays in range. Path "/api" matches "/api/me" but
        // not "/apis", where the next character is no slash.
        const bool below = request_path.size() > path.size() && request_path.startsWith(path)
            && request_path.at(path.size()) == u'/';
        if (request_path == path || below) out.append(pair);
    }
    return out;
}

bool same_secure_authority(const QUrl& url, const QUrl& base)
{
    // The default port makes an address without a port equal to one that spells out 443.
    return url.scheme() == QLatin1String("https") && base.scheme() == QLatin1String("https")
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
        && url.port(443) == base.port(443);
}

} // namespace zrv::cloud
