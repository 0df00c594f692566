#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace zrv::cloud {

// One cookie of a Set-Cookie header, reduced to what the client looks at.
struct SetCookie {
    QString name;
    QString value;
    std::optional<QString> path;
    std::optional<qint64> max_age;

    // True when the cookie stores something: a non-empty value that has not expired through
    // Max-Age. Expires is deliberately not looked at.
    [[nodiscard]] bool is_live() const { return !value.isEmpty() && (!max_age || *max_age > 0); }
};

// Parses the Set-Cookie headers of one response (one cookie per header line). Returns none
// when any line is malformed, so that a garbled answer takes no cookie at all.
[[nodiscard]] std::optional<std::vector<SetCookie>> parse_set_cookies(
    const QList<QByteArray>& lines);

// The path-scoped cookies, in insertion order: path → "name=value".
class PathCookies {
public:
    void set(const QString& path, QString pair);
    void remove(const QString& path);
    // The cookies a request to this path (query left off) carries: the path equals the
    // cookie's path or continues it with "/".
    [[nodiscard]] QStringList matching(const QString& request_path) const;
    [[nodiscard]] const std::vector<std::pair<QString, QString>>& entries() const
    {
        return m_entries;
    }

private:
    std::vector<std::pair<QString, QString>> m_entries;
};

// True when a request to or an answer from this address may carry the service's cookies:
// https and the same host and port as the base address.
[[nodiscard]] bool same_secure_authority(const QUrl& url, const QUrl& base);

} // namespace zrv::cloud
