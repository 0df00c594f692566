/*
 * Keeps the signed-in user in step with what the service answers. A callback that changes the user
 * emits changed before it runs the caller's done, so both see the new state. Login and
 * registration share one private path, while a QR sign-in comes in through set_user with a record
 * already fetched.
 */
#include "app/core/net/session.h"
#include "app/core/net/api.h"
#include "app/core/net/cloud_replies.h"

namespace zrv::cloud {

namespace {
Session* s_session = nullptr;
} // namespace

Session::Session(Api& api, QObject* parent)
    : QObject(parent)
    , m_api(api)
{
    // The first session made is the shared one; a second neither replaces it nor clears it when
    // destroyed.
    if (!s_session) s_session = this;
}

Session::~Session()
{
    if (s_session == this) s_session = nullptr;
}

Session* Session::instance()
{
    return s_session;
}

void Session::load(std::function<void()> done)
{
    m_api.get(QStringLiteral("/api/auth/me"), this,
        [this, done = std::move(done)](ApiResult<Json> answer) {
            m_load_error.reset();
            if (answer.is_ok()) {
                if (auto user = user_of_me_answer(answer.value()))
                    m_user.emplace(std::move(*user));
                else
                    m_user.reset();
            } else if (answer.error().status != 0) {
                // The service answered (401, for example): the stored login is not good.
                m_user.reset();
            } else {
                // Status 0 is treated as the service not being reached; only then is an error text
                // kept.
                m_load_error = answer.error().message;
            }
            // A network failure keeps whoever was signed in: being offline is no sign-out.
            m_loaded = true;
            Q_EMIT changed();
            if (done) done();
        });
}

QPointer<QObject> Session::sign_in(const QString& path, Json body, QObject* context, Done done)
{
    QPointer<QObject> guard(context);
    // A null guard alone cannot tell a context that was never given from one that has died; done
    // still runs in the first case.
    const bool has_context = context != nullptr;
    auto* attempt = new QObject(this);
    m_api.post(path, std::move(body), attempt,
        [this, attempt, guard, has_context, done = std::move(done)](ApiResult<Json> answer) {
            attempt->deleteLater();
            if (answer.is_ok() && answer.value().is_object()) {
                m_load_error.reset();
                m_user.emplace(answer.release_value());
                Q_EMIT changed();
            }
            if (has_context && !guard) return;
            if (answer.is_error())
                done(answer.release_error());
            else
                done(ApiVoid {});
        });
    return attempt;
}

QPointer<QObject> Session::login(
    const QString& email, const QString& password, QObject* context, Done done)
{
    // Only the email is trimmed; spaces at the ends of a password may be part of it.
    Json body
        = { { "email", email.trimmed().toStdString() }, { "password", password.toStdString() } };
    return sign_in(QStringLiteral("/api/auth/login"), std::move(body), context, std::move(done));
}

QPointer<QObject> Session::register_account(
    const QString& email, const QString& name, const QString& password, QObject* context, Done done)
{
    Json body = { { "email", email.trimmed().toStdString() },
        { "name", name.trimmed().toStdString() }, { "password", password.toStdString() } };
    return sign_in(QStringLiteral("/api/auth/register"), std::move(body), context, std::move(done));
}

void Session::logout(std::function<void()> done)
{
    m_api.post(QStringLiteral("/api/auth/logout"), Json::object(), this,
        [this, done = std::move(done)](ApiResult<Json>) {
            // Runs on success and failure alike, but not before the request ends, so the user
            // stays signed in here until then.
            m_api.clear_session();
            m_user.reset();
            m_load_error.reset();
            Q_EMIT changed();
            if (done) done();
        });
}

void Session::delete_account(const QString& password, QObject* context, Done done)
{
    QPointer<QObject> guard(context);
    const bool has_context = context != nullptr;
    // The session itself is the request's context, so the request goes on when the caller's object
    // dies: a successful deletion still signs the user out and only done is skipped. An error
    // leaves the user signed in.
    m_api.post(QStringLiteral("/api/auth/delete"), Json { { "password", password.toStdString() } },
        this, [this, guard, has_context, done = std::move(done)](ApiResult<Json> answer) {
            if (answer.is_ok()) {
                m_api.clear_session();
                m_user.reset();
                Q_EMIT changed();
            }
            if (has_context && !guard) return;
            if (answer.is_ok())
                done(ApiVoid {});
            else
                done(answer.error());
        });
}

void Session::set_user(const Json& record)
{
    // The current user stays and changed is not emitted.
    if (!record.is_object()) return;
    m_load_error.reset();
    m_user.emplace(record);
    Q_EMIT changed();
}

} // namespace zrv::cloud
