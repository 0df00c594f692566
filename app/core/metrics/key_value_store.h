#pragma once

#include <QString>

#include <map>
#include <optional>

namespace zrv::metrics {

// The few preference entries metrics keeps (device id, switch, queue), as plain texts. The
// application hands over an adapter of its preference store. UI thread only.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    [[nodiscard]] virtual std::optional<QString> value(const QString& key) const = 0;
    virtual void set_value(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Puts what was written on disk now (before the process may end).
    virtual void sync() { }
};

// An in-memory store, for tests.
class MemoryKeyValueStore final : public KeyValueStore {
public:
    [[nodiscard]] std::optional<QString> value(const QString& key) const override
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional(it->second);
    }
    void set_value(const QString& key, const QString& value) override
    {
        m_values[key] = value;
        ++m_writes;
    }
    void remove(const QString& key) override { m_values.erase(key); }
    [[nodiscard]] int writes() const { return m_writes; }

private:
    std::map<QString, QString> m_values;
    int m_writes { 0 };
};

} // namespace zrv::metrics
