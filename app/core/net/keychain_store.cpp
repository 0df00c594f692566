#include "app/core/net/credential_store.h"
#include "app/core/net/net_constants.h"

#include "engine/base/log.h"

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QPointer>

#include <deque>

namespace zrv::cloud {

namespace {

// Runs the keychain jobs one after another, so a write followed by a removal can never land
// in the other order. Never falls back to storing in clear: QtKeychain's insecure fallback
// stays off.
class KeychainCredentialStore final : public QObject, public CredentialStore {
public:
    void read(const QString& key, std::function<void(CredentialRead)> done) override
    {
        enqueue([this, key, done = std::move(done)]() mutable {
            auto* job
                = new QKeychain::ReadPasswordJob(QString::fromLatin1(kCredentialService), this);
            job->setKey(key);
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, this,
                [this, done = std::move(done)](QKeychain::Job* j) {
                    auto* rj = static_cast<QKeychain::ReadPasswordJob*>(j);
                    CredentialRead result;
                    switch (rj->error()) {
                    case QKeychain::NoError:
                        result = { CredentialRead::Status::Found, rj->textData() };
                        break;
                    case QKeychain::EntryNotFound:
                        result = { CredentialRead::Status::Missing, {} };
                        break;
                    default:
                        ZRV_LOG("cloud", "系统密钥库不可用，登录状态只保存在内存中：{}",
                            rj->errorString().toStdString());
                        result = { CredentialRead::Status::Unavailable, {} };
                        break;
                    }
                    done(std::move(result));
                    next();
                });
            job->start();
        });
    }

    void write(const QString& key, const QString& value) override
    {
        enqueue([this, key, value] {
            auto* job
                = new QKeychain::WritePasswordJob(QString::fromLatin1(kCredentialService), this);
            job->setKey(key);
            job->setTextData(value);
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* j) {
                if (j->error() != QKeychain::NoError)
                    ZRV_LOG("cloud", "写入系统密钥库失败：{}", j->errorString().toStdString());
                next();
            });
            job->start();
        });
    }

    void remove(const QString& key) override
    {
        enqueue([this, key] {
            auto* job
                = new QKeychain::DeletePasswordJob(QString::fromLatin1(kCredentialService), this);
            job->setKey(key);
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job* j) {
                if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
                    ZRV_LOG("cloud", "从系统密钥库删除失败：{}", j->errorString().toStdString());
                next();
            });
            job->start();
        });
    }

private:
    void enqueue(std::function<void()> job)
    {
        m_jobs.push_back(std::move(job));
        if (!m_running) next_now();
    }
    void next()
    {
        m_running = false;
        next_now();
    }
    void next_now()
    {
        if (m_jobs.empty()) return;
        m_running = true;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        job();
    }

    std::deque<std::function<void()>> m_jobs;
    bool m_running { false };
};

} // namespace

std::unique_ptr<CredentialStore> make_system_credential_store()
{
    return std::make_unique<KeychainCredentialStore>();
}

} // namespace zrv::cloud
