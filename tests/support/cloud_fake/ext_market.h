#pragma once

#include "tests/support/cloud_fake/cloud_fake.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace zrv::cloud_test {

// The fake service's extension market and each user's installation of it: a seeded market of
// every kind (a plugin with languages, snippets, prompts and included extensions, local and
// remote MCP servers with secret and required values, skills), custom extensions, imported
// manifests and market submissions. Answers the routes under /api/ext/. Test thread only.
class FakeExtMarket {
public:
    FakeExtMarket();

    // Answers a request under /api/ext/ for the user (by the user record's id); none for other
    // paths.
    std::optional<FakeResponse> handle(const FakeRequest& request, const Json& user);

    // The market's items, in market order; tests may add, change or clear them.
    [[nodiscard]] std::vector<Json>& items() { return m_items; }
    [[nodiscard]] const Json* item(const QString& id) const;
    // What the service holds for a user: the installed row objects, in install order.
    [[nodiscard]] Json installed_rows(const QString& user_id) const;
    // The standard seed: ids of every kind, as the tests refer to them.
    [[nodiscard]] static std::vector<Json> seed();

private:
    struct Installed {
        QString id;
        bool enabled { true };
        QString by;
        Json config = Json::object();
    };
    struct UserData {
        std::vector<Installed> installed;
        std::map<QString, Json> custom; // by id
        std::vector<Json> submissions;
    };

    [[nodiscard]] Json row(const UserData& data, const Json& item) const;
    [[nodiscard]] const Json* item_for(const UserData& data, const QString& id) const;
    Installed* find(UserData& data, const QString& id);
    void install(UserData& data, const QString& id, const QString& by, const Json& config);

    std::vector<Json> m_items;
    std::map<QString, UserData> m_users;
    int m_next_custom { 1 };
};

} // namespace zrv::cloud_test
