/*
 * Answers reads from a map in memory, calling the callback before read returns, so a caller must
 * be ready for the answer within its own call.
 */
#include "app/core/net/credential_store.h"

namespace zrv::cloud {

void MemoryCredentialStore::read(const QString& key, std::function<void(CredentialRead)> done)
{
    if (m_unavailable) {
        // Unavailability affects reads through this method only; writes and removals still change
        // the map, and entry() still sees them.
        done({ CredentialRead::Status::Unavailable, {} });
        return;
    }
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        done({ CredentialRead::Status::Missing, {} });
    else
        done({ CredentialRead::Status::Found, it->second });
}

void MemoryCredentialStore::write(const QString& key, const QString& value)
{
    m_entries[key] = value;
}

void MemoryCredentialStore::remove(const QString& key)
{
    m_entries.erase(key);
}

std::optional<QString> MemoryCredentialStore::entry(const QString& key) const
{
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

} // namespace zrv::cloud
