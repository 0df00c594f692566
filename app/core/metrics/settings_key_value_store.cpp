/*
 * Forwards string entries to an owned QSettings; without one, reads find nothing and changes are
 * dropped.
 */
#include "app/core/metrics/settings_key_value_store.h"

#include <QSettings>

namespace zrv::metrics {

SettingsKeyValueStore::SettingsKeyValueStore(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings))
{
}

// Defined here because deleting QSettings needs its full type, which the header only
// forward-declares.
SettingsKeyValueStore::~SettingsKeyValueStore() = default;

std::optional<QString> SettingsKeyValueStore::value(const QString& key) const
{
    // contains() tells a missing key, nullopt, from a stored empty string.
    if (!m_settings || !m_settings->contains(key)) return std::nullopt;
    return m_settings->value(key).toString();
}

void SettingsKeyValueStore::set_value(const QString& key, const QString& value)
{
    if (m_settings) m_settings->setValue(key, value);
}

void SettingsKeyValueStore::remove(const QString& key)
{
    if (m_settings) m_settings->remove(key);
}

void SettingsKeyValueStore::sync()
{
    if (m_settings) m_settings->sync();
}

} // namespace zrv::metrics
