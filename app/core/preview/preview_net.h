#pragma once

#include "app/core/preview/preview_driver.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zrv::preview {

// One request the network hook recorded, as the hook wrote it.
class NetReq {
public:
    explicit NetReq(nlohmann::json entry);

    [[nodiscard]] const nlohmann::json& json() const { return m_json; }
    // "id" as an integer; 0 when absent.
    [[nodiscard]] qint64 id() const;
    [[nodiscard]] QString error() const;
    // Elapsed milliseconds; none while pending.
    [[nodiscard]] std::optional<qint64> ms() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] bool done() const;
    [[nodiscard]] bool failed() const;
    [[nodiscard]] QString method() const;
    [[nodiscard]] QString api() const;
    [[nodiscard]] QString url() const;
    [[nodiscard]] QString req_body() const;
    [[nodiscard]] nlohmann::json req_header() const;
    [[nodiscard]] nlohmann::json res_header() const;
    [[nodiscard]] QString res_body() const;

private:
    QString text(const char* key) const;

    nlohmann::json m_json;
};

// The network log of the running preview: the requests the injected hook recorded, collected
// by polling the program. One per hub; UI thread only.
class PreviewNet : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequests = 300;

    explicit PreviewNet(QObject* parent = nullptr, int poll_ms = 1200);

    [[nodiscard]] const std::vector<NetReq>& requests() const { return m_requests; }
    // None before attach; then "ok", "no-wx", "frozen" or the failure's text.
    [[nodiscard]] const std::optional<QString>& hook_state() const { return m_state; }
    [[nodiscard]] int generation() const { return m_generation; }

    // Installs the hook through the driver and, when it took, polls it. still_current is
    // asked before every step that answers late; once it says no, nothing more happens. The
    // driver must outlive the attachment or be followed by reset().
    void attach(PreviewDriver& driver, std::function<bool()> still_current);
    void reset();
    void clear();
    // Takes in one drain answer: a JSON list of entries.
    void take(const QString& drained);

Q_SIGNALS:
    void changed();

private:
    void poll(PreviewDriver* driver, int generation, std::function<bool()> still_current);

    std::vector<NetReq> m_requests;
    std::map<qint64, size_t> m_by_id;
    std::optional<QString> m_state;
    int m_generation { 0 };
    QTimer m_timer;
};

// The scripts compiled into the IDE, as evaluated in the running program.
[[nodiscard]] QString network_hook_script();
[[nodiscard]] QString network_drain_script();
[[nodiscard]] QString console_hook_script();
// The console poll: the collected texts as JSON, or "".
[[nodiscard]] QString console_drain_call();

} // namespace zrv::preview
