#pragma once

#include "tests/support/cloud_fake/cloud_fake.h"

#include <map>
#include <optional>

namespace zrv::cloud_test {

// The fake service's market: listings per owner with their saved fields and review state,
// and the publishing agreement's version with who accepted which. Tests set the review state
// of a listing directly. Test thread only.
class FakeMarket {
public:
    enum class Review { Pending, PendingDraft, Rejected, Live, TakenDown };

    // Answers a request under /api/market for the signed-in user; none for other paths.
    std::optional<FakeResponse> handle(const FakeRequest& request, const Json& user);

    // Adds a listing of a project for the owner (user id) with saved fields; returns its id.
    QString add(const QString& owner, const QString& project_id, Json fields, Review review,
        const QString& reason = {});
    void set_review(const QString& id, Review review, const QString& reason = {});
    void set_agreement_version(qint64 version) { m_agreement = version; }
    void set_signed(const QString& user_id, qint64 version) { m_signed[user_id] = version; }
    // Submissions are published at once instead of waiting for review.
    void set_auto_live(bool on) { m_auto_live = on; }
    [[nodiscard]] const Json* listing(const QString& id) const;

private:
    struct Listing {
        QString owner;
        Json record; // id, project, v, status, reason, review
        Json fields = Json::object();
    };
    void apply(Listing& listing, Review review, const QString& reason, bool draft_of_live);

    std::map<QString, Listing> m_listings;
    std::map<QString, qint64> m_signed; // user id → accepted version
    qint64 m_agreement { 1 };
    bool m_auto_live { false };
    int m_next { 1 };
};

} // namespace zrv::cloud_test
