#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace zrv::client {
class WebBoxPage;
}

namespace zrv::preview {
class PreviewHub;
}

namespace zrv::ui::preview {

// The preview of a web project: the project's share page from the cloud service in a browser
// view, or the reason it cannot show. A share the service reports deleted or expired is
// replaced once. Made by the preview screen for the web kind; UI thread.
class WebPreview : public QWidget {
    Q_OBJECT
public:
    explicit WebPreview(zrv::preview::PreviewHub& hub, QWidget* parent = nullptr);
    ~WebPreview() override;

    // The browser view, once a link was made.
    [[nodiscard]] QWebEngineView* web_view() const { return m_view; }
    // The text shown instead of the page; none while the page shows.
    [[nodiscard]] std::optional<QString> shown_text() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void start(bool renew);
    void show_text(std::optional<QString> text);
    void on_loading(const QWebEngineLoadingInfo& info);

    QPointer<zrv::preview::PreviewHub> m_hub;
    QLabel* m_label = nullptr;
    QWebEngineView* m_view = nullptr;
    bool m_renewed = false;
    // The page goes before its profile; the view (a child) outlives both.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<client::WebBoxPage> m_page;
};

} // namespace zrv::ui::preview
