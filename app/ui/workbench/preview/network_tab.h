#pragma once

#include "app/ui/workbench/preview/console_hub.h"

#include <QWidget>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace zrv::ui::preview {

// One recorded request as the network tab reads it from the hook's map; absent or
// mistyped fields read as their defaults.
struct NetReqView {
    qint64 id = 0;
    QString api;
    QString method;
    QString url;
    QString request_body;
    nlohmann::ordered_json request_headers;
    QString status;
    bool done = false;
    std::optional<qint64> ms;
    QString error;
    nlohmann::ordered_json response_headers;
    QString response_body;
    // The status is "fail" or a code of 400 or more.
    bool failed = false;
};

[[nodiscard]] NetReqView net_req_view(const nlohmann::ordered_json& entry);
// Host, path and "?…" for a query; a URL without a host unchanged.
[[nodiscard]] QString net_short_url(const QString& url);
// The overview section's lines, in order.
[[nodiscard]] QList<std::pair<QString, QString>> net_overview(const NetReqView& request);
// The empty list's message for the hook's state.
[[nodiscard]] QString net_empty_message(const std::optional<QString>& hook_state);
// A header map's lines: strings unchanged, anything else as JSON.
[[nodiscard]] QList<std::pair<QString, QString>> net_kv(const nlohmann::ordered_json& map);

// The preview's network log: requests newest first, and the detail of one request in five
// sections. Rebuilt whenever the log changes. UI thread only.
class NetworkTab final : public QWidget {
    Q_OBJECT
public:
    explicit NetworkTab(PreviewDebugHub& hub, QWidget* parent = nullptr);

    void select(std::optional<qint64> id);
    void set_section(int section);
    [[nodiscard]] std::optional<qint64> selected() const { return m_selected; }
    [[nodiscard]] int section() const { return m_section; }
    // The detail shows (the selected request is still in the log).
    [[nodiscard]] bool showing_detail() const { return m_showing_detail; }
    // Row texts of the list as shown (method, status, duration, short URL), newest first.
    [[nodiscard]] QList<QStringList> list_rows() const;

private:
    void rebuild();
    QWidget* build_list();
    QWidget* build_detail(const NetReqView& request);

    PreviewDebugHub& m_hub;
    std::optional<qint64> m_selected;
    int m_section = 0;
    bool m_showing_detail = false;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

} // namespace zrv::ui::preview
