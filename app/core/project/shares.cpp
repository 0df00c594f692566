/*
 * Lists, creates and removes the share links of one project, and reads each link from JSON into a
 * ShareLink with its full address and local times. The requests share one base path built from the
 * project's encoded id. A failed request is handed on as an error, while the links themselves are
 * read leniently: missing fields become empty, false, zero or none.
 */
#include "app/core/project/shares.h"

#include "app/core/net/api.h"
#include "app/core/net/cloud_replies.h"

#include "engine/base/numeric.h"

#include <QUrl>

namespace zrv::project {

using cloud::Json;

namespace {

} // namespace

std::optional<QDateTime> ShareLink::time(const Json* value)
{
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number()) {
        // An unsigned number is clamped before the cast to signed: 2^63 becomes INT64_MAX, which
        // the limit below turns into none, where a plain cast would make it negative.
        const qint64 ms = value->is_number_float() ? saturate_cast<qint64>(value->get<double>())
            : value->is_number_unsigned()
            ? qint64(std::min<std::uint64_t>(value->get<std::uint64_t>(), std::uint64_t(INT64_MAX)))
            : value->get<qint64>();
        if (ms == 0) return std::nullopt;
        // Far beyond any calendar QDateTime keeps: none rather than a wrapped date.
        constexpr qint64 kLimit = 253'402'300'799'999; // 9999-12-31T23:59:59.999Z
        if (ms > kLimit || ms < -kLimit) return std::nullopt;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        if (!at.isValid()) return std::nullopt;
        return at.toLocalTime();
    }
    const QString text = json_as_text(*value);
    if (text.isEmpty()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The year is read in the text's own offset, before the change to local time:
    // 1999-12-31T23:30:00Z is dropped even where the local year is already 2000.
    if (!at.isValid() || at.date().year() < 2000) return std::nullopt;
    return at.toLocalTime();
}

ShareLink ShareLink::of(const Json& object, const QString& base_url)
{
    ShareLink link;
    auto text = [&object](const char* key) {
        const Json* v = json_entry(object, key);
        return v ? json_as_text(*v) : QString();
    };
    auto flag = [&object](const char* key) {
        const Json* v = json_entry(object, key);
        // Only a JSON true counts; 1 or "true" reads as false.
        return v && v->is_boolean() && v->get<bool>();
    };
    link.token = text("token");
    link.url = text("url");
    link.has_pass = flag("hasPass");
    link.expired = flag("expired");
    link.expires = time(json_entry(object, "expires"));
    link.views = cloud::json_integer(object, "views").value_or(0);
    link.created = time(json_entry(object, "created"));
    // A relative url is appended as it stands, with no slash added between it and the base.
    link.full = link.url.startsWith(QLatin1String("http")) ? link.url : base_url + link.url;
    return link;
}

Shares::Shares(cloud::Api& api, QString project_id, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_id(std::move(project_id))
{
}

QString Shares::base() const
{
    return QStringLiteral("/api/projects/") + id_component(m_id) + QStringLiteral("/shares");
}

void Shares::list(std::function<void(ServiceResult<std::vector<ShareLink>>)> done)
{
    // Passing this as the context ties the handler to this object's lifetime, which it needs
    // because it reads m_api through this.
    m_api.get(base(), this, [this, done = std::move(done)](ServiceResult<Json> r) {
        if (!r) {
            done(r.error());
            return;
        }
        std::vector<ShareLink> out;
        // An answer without a shares array is a success with no links.
        if (const Json* list = json_entry(r.value(), "shares"); list && list->is_array())
            for (const Json& item : *list)
                out.push_back(ShareLink::of(item, m_api.base_url(QString())));
        done(std::move(out));
    });
}

void Shares::create(
    int days, const QString& password, std::function<void(ServiceResult<ShareLink>)> done)
{
    const Json body { { "password", to_std(password.trimmed()) }, { "days", days } };
    m_api.post(base(), body, this, [this, done = std::move(done)](ServiceResult<Json> r) {
        if (!r) {
            done(r.error());
            return;
        }
        done(ShareLink::of(r.value(), m_api.base_url(QString())));
    });
}

void Shares::remove(const QString& token, std::function<void(ServiceResult<void>)> done)
{
    m_api.del(
        base() + u'/' + id_component(token), this, [done = std::move(done)](ServiceResult<Json> r) {
            if (!r) {
                done(r.error());
                return;
            }
            done({});
        });
}

} // namespace zrv::project
