#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zrv::cloud {

// What a read of one entry found.
struct CredentialRead {
    enum class Status { Found, Missing, Unavailable };
    Status status { Status::Missing };
    QString value;
};

// The system's secure store for secrets, reduced to what the cloud client needs. Writes and
// removals are applied in the order they were made. UI thread only.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual void read(const QString& key, std::function<void(CredentialRead)> done) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// Keeps entries in this process only: the stand-in for tests, and what a session falls back
// to when no secure store is reachable. Never touches the disk.
class MemoryCredentialStore final : public CredentialStore {
public:
    void read(const QString& key, std::function<void(CredentialRead)> done) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

    [[nodiscard]] std::optional<QString> entry(const QString& key) const;
    // Makes every read answer Unavailable, as a store without a reachable backend does.
    void set_unavailable(bool unavailable) { m_unavailable = unavailable; }

private:
    std::map<QString, QString> m_entries;
    bool m_unavailable { false };
};

// Opens the system's store (Secret Service through QtKeychain).
[[nodiscard]] std::unique_ptr<CredentialStore> make_system_credential_store();

} // namespace zrv::cloud
