#pragma once

#include "app/core/project/projects.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zrv::cloud {
class Api;
}

namespace zrv::project {

// One share link of a project as the service describes it; fixed once read.
struct ShareLink {
    QString token;
    QString url;
    bool has_pass { false };
    bool expired { false };
    std::optional<QDateTime> expires;
    qint64 views { 0 };
    std::optional<QDateTime> created;
    // The address to show and copy: `url` when it is absolute, else on the service's base.
    QString full;

    [[nodiscard]] static ShareLink of(const cloud::Json& entry, const QString& base_url);
    // A share time: none for a missing value, 0 or ""; a number is milliseconds since the
    // epoch (none when out of range); a text is an ISO-8601 time kept only from year 2000 on.
    // Local time.
    [[nodiscard]] static std::optional<QDateTime> time(const cloud::Json* value);
};

// The share links of one project: list, create with a period and an optional password,
// remove. Answers never arrive after it is destroyed. UI thread only.
class Shares final : public QObject {
    Q_OBJECT
public:
    Shares(cloud::Api& api, QString project_id, QObject* parent = nullptr);

    void list(std::function<void(ServiceResult<std::vector<ShareLink>>)> done);
    // `days` 0 is a link without expiry; the password is trimmed, blank meaning none.
    void create(
        int days, const QString& password, std::function<void(ServiceResult<ShareLink>)> done);
    void remove(const QString& token, std::function<void(ServiceResult<void>)> done);

private:
    [[nodiscard]] QString base() const;

    cloud::Api& m_api;
    QString m_id;
};

} // namespace zrv::project
