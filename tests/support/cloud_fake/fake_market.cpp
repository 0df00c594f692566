/*
 * Answers the market routes from an in-memory map of listings keyed by generated ids such as "L1".
 * A listing keeps its record, with status and review state, apart from the fields its owner saved.
 * Submissions through handle() and the direct calls add() and set_review() all go through apply(),
 * so status, reason and review change together. Accepted agreement versions are held per user,
 * independent of the listings.
 */
#include "tests/support/cloud_fake/fake_market.h"

#include "tests/support/cloud_fake/fake_json.h"

#include <QStringList>

namespace zrv::cloud_test {

namespace {

} // namespace

// Rebuilds the review state from nothing: "review" and "reason" are emptied first, so a pending
// entry cannot outlive a rejection. A pending version is announced as v + 1 while "v" itself
// stays, so a listing at v 1 shows pending version 2.
void FakeMarket::apply(Listing& l, Review review, const QString& reason, bool draft)
{
    Json& r = l.record;
    const qint64 v = r.value("v", 0);
    r["review"] = Json::object();
    r["reason"] = "";
    switch (review) {
    case Review::Pending:
        r["status"] = "pending";
        r["review"]["pending"] = { { "version", v + 1 } };
        break;
    case Review::PendingDraft:
        r["status"] = "live";
        r["review"]["pending"] = { { "draft", true }, { "version", v + 1 } };
        break;
    case Review::Rejected:
        r["status"] = draft ? "live" : "rejected";
        r["review"]["rejected"] = { { "reason", utf8(reason) } };
        break;
    // Turns v 0 into 1 on first publication but leaves higher numbers alone, so a caller wanting a
    // new version must raise "v" beforehand.
    case Review::Live:
        r["status"] = "live";
        if (v == 0) r["v"] = 1;
        break;
    case Review::TakenDown:
        r["status"] = "down";
        r["reason"] = utf8(reason);
        break;
    }
}

// Starts the record at v 1 whatever the review state, unlike a submission over HTTP, which starts
// at 0.
QString FakeMarket::add(const QString& owner, const QString& project_id, Json fields, Review review,
    const QString& reason)
{
    const QString id = QStringLiteral("L%1").arg(m_next++);
    Listing l;
    l.owner = owner;
    l.record = { { "id", utf8(id) }, { "project", utf8(project_id) }, { "v", 1 } };
    l.fields = std::move(fields);
    apply(l, review, reason, false);
    m_listings[id] = std::move(l);
    return id;
}

// An unknown id is ignored.
void FakeMarket::set_review(const QString& id, Review review, const QString& reason)
{
    auto it = m_listings.find(id);
    if (it != m_listings.end()) apply(it->second, review, reason, false);
}

const Json* FakeMarket::listing(const QString& id) const
{
    auto it = m_listings.find(id);
    return it == m_listings.end() ? nullptr : &it->second.record;
}

std::optional<FakeResponse> FakeMarket::handle(const FakeRequest& request, const Json& user)
{
    const QString uid = text_of(user, "id");
    const QString& path = request.path;
    const QByteArray& method = request.method;
    if (path == QLatin1String("/api/market/me") && method == "GET") {
        Json published = Json::array();
        for (const auto& [id, l] : m_listings)
            if (l.owner == uid) published.push_back(l.record);
        return FakeResponse::json({ { "published", published } });
    }
    if (path == QLatin1String("/api/market/agreements") && method == "GET") {
        Json out { { "version", m_agreement } };
        if (auto it = m_signed.find(uid); it != m_signed.end())
            out["signed"] = { { "version", it->second } };
        return FakeResponse::json(out);
    }
    const QStringList parts = path.split(u'/'); // "", api, market, ...
    // "me" and "agreements" also split into four parts, so they have to be matched above or they
    // would be taken for listing ids. Another owner's listing gets the same 404 as one that does
    // not exist.
    if (parts.size() == 4 && method == "GET") {
        auto it = m_listings.find(parts[3]);
        if (it == m_listings.end() || it->second.owner != uid)
            return FakeResponse::json({ { "error", "没有这个作品" } }, 404);
        Json detail = it->second.fields;
        detail["id"] = it->second.record["id"];
        return FakeResponse::json(detail);
    }
    if (parts.value(3) != QLatin1String("listings")) return std::nullopt;
    const Json body = request.json();
    if (!body.is_object()) return FakeResponse::json({ { "error", "格式不对" } }, 400);
    // Copies just the keys present in the body, so an update may be partial and keeps the other
    // saved fields.
    auto take_fields = [&body](Listing& l) {
        for (const char* key : { "title", "summary", "desc", "category", "priceCents", "notes" })
            if (body.contains(key)) l.fields[key] = body[key];
    };
    // Without an "accepted" of true the earlier signature stays as it was.
    auto sign = [&](void) {
        if (body.contains("agreements") && body["agreements"].is_object()
            && body["agreements"].value("accepted", false))
            m_signed[uid] = body["agreements"].value("version", qint64(0));
    };
    if (parts.size() == 4 && method == "POST") {
        const QString project = text_of(body, "projectId");
        if (project.isEmpty()) return FakeResponse::json({ { "error", "缺少项目" } }, 400);
        const QString id = QStringLiteral("L%1").arg(m_next++);
        Listing l;
        l.owner = uid;
        // With v 0, apply() yields version 1 either way: published at once, or pending as 0 + 1.
        l.record = { { "id", utf8(id) }, { "project", utf8(project) }, { "v", 0 } };
        take_fields(l);
        apply(l, m_auto_live ? Review::Live : Review::Pending, {}, false);
        sign();
        // The answer is built before the listing is moved into the map, as the record is empty
        // afterwards.
        Json answer { { "id", utf8(id) }, { "status", l.record["status"] } };
        if (!m_auto_live) answer["pending"] = l.record["review"]["pending"];
        m_listings[id] = std::move(l);
        return FakeResponse::json(answer);
    }
    if (parts.size() == 5 && method == "PUT") {
        auto it = m_listings.find(parts[4]);
        if (it == m_listings.end() || it->second.owner != uid)
            return FakeResponse::json({ { "error", "没有这个作品" } }, 404);
        Listing& l = it->second;
        take_fields(l);
        sign();
        // Read before apply() overwrites the status. A live listing stays live with a pending
        // draft; one in another state goes back to plain pending.
        const bool live = l.record.value("status", std::string()) == "live";
        if (m_auto_live) {
            // Raised here because apply() only lifts 0 to 1: v 2 becomes 3 and stays 3.
            l.record["v"] = l.record.value("v", qint64(0)) + 1;
            apply(l, Review::Live, {}, false);
            return FakeResponse::json({ { "id", l.record["id"] }, { "status", "live" } });
        }
        apply(l, live ? Review::PendingDraft : Review::Pending, {}, false);
        return FakeResponse::json({ { "id", l.record["id"] }, { "status", l.record["status"] },
            { "pending", l.record["review"]["pending"] } });
    }
    return std::nullopt;
}

} // namespace zrv::cloud_test
