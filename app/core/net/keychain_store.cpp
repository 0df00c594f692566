#include "app/core/net/credential_store.h"
#include "app/core/net/net_constants.h"

#include "engine/base/log.h"

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QPointer>
#include <QThread>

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

// Runs the keychain's jobs on a thread of their own and answers on the thread that asked.
// Finding the keychain's backend probes for several libraries and the session bus, which the
// UI thread (and the launch's first frame with it) should not stand still for. Made and used
// on one thread, which needs an event loop for the answers.
class ThreadedCredentialStore final : public CredentialStore {
public:
    ThreadedCredentialStore()
        : m_store(new KeychainCredentialStore)
    {
        m_thread.setObjectName(QStringLiteral("zorv-keychain"));
        m_store->moveToThread(&m_thread);
        // The store and its jobs go on their own thread, as it stops.
        QObject::connect(&m_thread, &QThread::finished, m_store, &QObject::deleteLater);
        m_thread.start();
    }

    ~ThreadedCredentialStore() override
    {
        // The calls made so far start before the thread stops, as they would have on the
        // caller's thread: a session written just before quitting is not lost.
        QMetaObject::invokeMethod(
            m_store, [] {}, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    void read(const QString& key, std::function<void(CredentialRead)> done) override
    {
        // Outlives the keychain thread (see the destructor), so posting to it is safe there.
        QObject* asker = &m_answers;
        KeychainCredentialStore* store = m_store;
        QMetaObject::invokeMethod(
            store,
            [store, key, asker, done = std::move(done)]() mutable {
                store->read(key, [asker, done = std::move(done)](CredentialRead found) mutable {
                    QMetaObject::invokeMethod(
                        asker,
                        [done = std::move(done), found = std::move(found)]() mutable {
                            done(std::move(found));
                        },
                        Qt::QueuedConnection);
                });
            },
            Qt::QueuedConnection);
    }

    void write(const QString& key, const QString& value) override
    {
        KeychainCredentialStore* store = m_store;
        QMetaObject::invokeMethod(
            store, [store, key, value] { store->write(key, value); }, Qt::QueuedConnection);
    }

    void remove(const QString& key) override
    {
        KeychainCredentialStore* store = m_store;
        QMetaObject::invokeMethod(
            store, [store, key] { store->remove(key); }, Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    KeychainCredentialStore* m_store;
    // Lives on the asking thread: answers are delivered through it, and dropped with it.
    QObject m_answers;
};

} // namespace

std::unique_ptr<CredentialStore> make_system_credential_store()
{
    return std::make_unique<ThreadedCredentialStore>();
}

} // namespace zrv::cloud
