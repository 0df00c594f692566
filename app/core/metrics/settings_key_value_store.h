#pragma once

#include "app/core/metrics/key_value_store.h"

#include <memory>

class QSettings;

namespace zrv::metrics {

// The metrics entries kept in the IDE's settings file, through a handle of their own.
class SettingsKeyValueStore final : public KeyValueStore {
public:
    explicit SettingsKeyValueStore(std::unique_ptr<QSettings> settings);
    ~SettingsKeyValueStore() override;

    [[nodiscard]] std::optional<QString> value(const QString& key) const override;
    void set_value(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void sync() override;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace zrv::metrics
