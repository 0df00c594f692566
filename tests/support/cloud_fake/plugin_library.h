#pragma once

#include "tests/support/cloud_fake/cloud_fake.h"
#include "tests/support/cloud_fake/project_store.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zrv::cloud_test {

// The platform's plugin library of mini games: plugins by provider AppID and version, with
// their files. "/api/projects/<id>/plugins/install" copies the known ones into the project
// below "__plugin__/<provider>/<version>/" and names them in "installed";
// "/api/projects/<id>/plugins/contribute" takes a plugin from the project into the library,
// answering the review status (approved at once when the test says so, else pending).
// Test thread only.
class FakePluginLibrary {
public:
    using Files = std::map<QString, FakeProjectStore::File>;

    void add(const QString& provider, const QString& version, Files files);
    [[nodiscard]] bool has(const QString& provider, const QString& version) const;
    void set_auto_approve(bool approve) { m_approve = approve; }
    // Contributions so far: provider and version.
    [[nodiscard]] const std::vector<std::pair<QString, QString>>& contributed() const
    {
        return m_contributed;
    }

    std::optional<FakeResponse> handle(
        const FakeRequest& request, const QString& user_id, FakeProjectStore& projects);

private:
    std::map<std::pair<QString, QString>, Files> m_plugins;
    std::vector<std::pair<QString, QString>> m_contributed;
    bool m_approve { false };
};

} // namespace zrv::cloud_test
