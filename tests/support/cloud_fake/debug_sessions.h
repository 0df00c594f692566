#pragma once

#include "tests/support/cloud_fake/cloud_fake.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace zrv::cloud_test {

class FakeProjectStore;

// The fake service's device-debugging sessions: opened, polled and ended by the IDE under
// /api/debug/sessions, and a relay the scripted phone uses when it does not reach the LAN
// (/api/debug/relay/<token>/hello, logs, files, bye). The relay needs no sign-in: the token
// names the session, as the phone only knows the session's URL. Test thread only.
class FakeDebugSessions {
public:
    struct Session {
        QString token;
        QString owner; // user id
        QString project_id;
        bool online { false };
        bool connected { false };
        Json device; // the last hello: device, platform, appVersion, info (null before one)
        int pulls { 0 };
        std::optional<QDateTime> last_seen;
        // Everything the phone relayed, in order (elements as they came, objects or not).
        std::vector<Json> logs;
        bool gone { false };
    };

    // Answers the debug routes; none for other paths. `user` is the signed-in user, if any.
    std::optional<FakeResponse> handle(const FakeRequest& request, const std::optional<Json>& user,
        const QUrl& base, FakeProjectStore& projects);

    [[nodiscard]] Session* find(const QString& token);
    [[nodiscard]] std::vector<QString> tokens() const;
    // Ends a session as an expiry would: its polls then answer 404.
    void expire(const QString& token);
    // The next sessions are answered without "expires".
    void set_omit_expires(bool omit) { m_omit_expires = omit; }
    // How many logs one poll answer carries at most ("more" tells the rest is waiting).
    void set_page_size(int n) { m_page = n; }
    // Puts a log record (or anything else) into the session's relay as if the phone sent it.
    void relay_log(const QString& token, Json record);
    // Sets what the next polls report, as the relay would.
    void set_device(const QString& token, Json device, bool online);

private:
    std::map<QString, Session> m_sessions;
    bool m_omit_expires { false };
    int m_page { 200 };
};

} // namespace zrv::cloud_test
