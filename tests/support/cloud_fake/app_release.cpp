/*
 * Answers an update check: a platform's configured release comes back with "update" true when its
 * build number is higher than the caller's, and any other GET to this path gets "update" false.
 */
#include "tests/support/cloud_fake/cloud_fake.h"

namespace zrv::cloud_test {

// "/api/app/release": the release set for a platform, offered to builds older than it.
std::optional<FakeResponse> release_answer(
    const FakeRequest& request, const std::map<QString, Json>& releases)
{
    if (request.method != "GET" || request.path != QLatin1String("/api/app/release"))
        return std::nullopt;
    const QString platform = request.query.queryItemValue(QStringLiteral("platform"));
    // A missing or non-numeric build reads as 0. With a release of build 120, a caller at 120 gets
    // no update and one at 119 does.
    const qint64 build = request.query.queryItemValue(QStringLiteral("build")).toLongLong();
    auto it = releases.find(platform);
    if (it == releases.end()) return FakeResponse::json({ { "update", false } });
    const Json& release = it->second;
    if (!release.is_object() || !release.contains("build") || !release["build"].is_number()
        || release["build"].get<qint64>() <= build)
        return FakeResponse::json({ { "update", false } });
    Json answer = release;
    answer["update"] = true;
    return FakeResponse::json(answer);
}

} // namespace zrv::cloud_test
