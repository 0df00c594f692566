#pragma once

#include "app/core/net/cookie_rules.h"
#include "app/core/net/json_reader.h"
#include "app/core/net/user.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrv::cloud::fuzz {

// One fuzz input through the readers of what the service sends back: its lines as Set-Cookie
// headers (then scoped as the client would), and the whole text as a user record. Shared by
// the libFuzzer target and the replay test.
inline void run_cookie_input(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto cookies = parse_set_cookies(bytes.split('\n'));
    PathCookies jar;
    if (cookies) {
        for (const SetCookie& c : *cookies) {
            if (c.path && !c.path->isEmpty() && c.is_live())
                jar.set(*c.path, c.name + u'=' + c.value);
            else if (c.path)
                jar.remove(*c.path);
        }
    }
    (void)jar.matching(QString::fromUtf8(bytes.left(64)));
    // The user record is read as the client reads every answer: nesting capped first.
    auto record = read_json(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), QString());
    if (record.is_ok()) (void)User(record.release_value()).initial();
}

} // namespace zrv::cloud::fuzz
