#pragma once

#include "app/core/net/api_error.h"
#include "app/core/net/user.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace zrv::cloud {

class Api;

// The signed-in state: who is signed in and whether the first check of a stored login has
// finished. The login itself is the cookie Api keeps. One shared instance made by the
// application object; UI thread only.
class Session final : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(ApiVoid)>;

    explicit Session(Api& api, QObject* parent = nullptr);
    ~Session() override;

    [[nodiscard]] static Session* instance();

    [[nodiscard]] const std::optional<User>& user() const { return m_user; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    // Why the last check of the stored login could not reach the service, if it could not.
    [[nodiscard]] const std::optional<QString>& load_error() const { return m_load_error; }

    // Checks the stored login; never fails. done (may be empty) runs when it finished.
    void load(std::function<void()> done = {});
    // Sign-in and registration answer the object that stands for the request: deleting it
    // cancels the request (nothing changes and done never runs). It deletes itself once the
    // answer is in. done is skipped when context is gone by then; the sign-in still counts.
    QPointer<QObject> login(
        const QString& email, const QString& password, QObject* context, Done done);
    QPointer<QObject> register_account(const QString& email, const QString& name,
        const QString& password, QObject* context, Done done);
    // Signs out locally whatever the service answers.
    void logout(std::function<void()> done = {});
    void delete_account(const QString& password, QObject* context, Done done);
    // Takes a user record; anything but a JSON object is ignored.
    void set_user(const Json& record);

Q_SIGNALS:
    void changed();

private:
    QPointer<QObject> sign_in(const QString& path, Json body, QObject* context, Done done);

    Api& m_api;
    std::optional<User> m_user;
    bool m_loaded { false };
    std::optional<QString> m_load_error;
};

} // namespace zrv::cloud
