/*
 * Loads a web project's share page into an embedded browser, with a label laid over it when there
 * is a reason to show instead. The constructor calls start(), which asks the hub for a link and
 * builds profile, page and view on the first one; later links load into the same page.
 * on_loading() reports the outcome to the hub and, for a share that is gone, goes back to start()
 * once.
 */
#include "app/ui/workbench/preview/web_preview.h"

#include "app/core/preview/preview_hub.h"
#include "app/l10n/l10n.h"

#include "app/engine_client/mini_web_view_box.h"

#include <QLabel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace zrv::ui::preview {

namespace core = zrv::preview;

WebPreview::WebPreview(core::PreviewHub& hub, QWidget* parent)
    : QWidget(parent)
    , m_hub(&hub)
{
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->hide();
    start(false);
}

WebPreview::~WebPreview() = default;

std::optional<QString> WebPreview::shown_text() const
{
    if (m_label->isHidden()) return std::nullopt;
    return m_label->text();
}

void WebPreview::resizeEvent(QResizeEvent*)
{
    m_label->setGeometry(rect());
    if (m_view) m_view->setGeometry(rect());
}

void WebPreview::start(bool renew)
{
    if (!m_hub) return;
    // The link can arrive after the widget or the hub is gone, so both are checked again inside
    // the callback.
    QPointer<WebPreview> self(this);
    m_hub->share_url(renew, [self](std::optional<QString> link) {
        if (!self || !self->m_hub) return;
        if (!link) {
            self->show_text(self->m_hub->share_error().value_or(app::t("分享链接没建出来")));
            return;
        }
        // Asked only while there is no view; once one exists, the browser has already started.
        if (QString why; !self->m_view && !client::web_views_can_start(&why)) {
            self->show_text(app::t("这台设备上打不开网页预览：{e}", { { "e", why } }));
            return;
        }
        if (!self->m_view) {
            // The page is built on the profile, so the profile comes first, and the signal is
            // connected before load() so that no result is missed.
            self->m_profile = client::WebBoxPage::make_private_profile();
            self->m_page = std::make_unique<client::WebBoxPage>(self->m_profile.get(), QString());
            QObject::connect(
                self->m_page.get(), &QWebEnginePage::loadingChanged, self, &WebPreview::on_loading);
            self->m_view = new QWebEngineView(self);
            self->m_view->setPage(self->m_page.get());
            self->m_view->setGeometry(self->rect());
            self->m_view->show();
        }
        // Strict parsing rejects a malformed link instead of repairing it, and its error text is
        // shown.
        const QUrl url(*link, QUrl::StrictMode);
        if (!url.isValid()) {
            self->show_text(
                app::t("这台设备上打不开网页预览：{e}", { { "e", url.errorString() } }));
            return;
        }
        self->m_page->load(url);
        self->show_text(std::nullopt);
    });
}

// No text hides the label and uncovers the page. The view is created after the label and would lie
// above it, hence the raise.
void WebPreview::show_text(std::optional<QString> text)
{
    m_label->setText(text.value_or(QString()));
    m_label->setVisible(text.has_value());
    if (text) m_label->raise();
}

void WebPreview::on_loading(const QWebEngineLoadingInfo& info)
{
    if (!m_hub) return;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        m_hub->mark_ready();
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // A deleted or expired share: a new link, once per preview.
        if ((info.errorCode() == 404 || info.errorCode() == 410) && !m_renewed) {
            // Set before the new request, so a second 404 or 410 ends here instead of asking for
            // links in a loop.
            m_renewed = true;
            start(true);
        }
        return;
    }
    // A navigation replaced by another is no failure of the preview.
    if (info.errorCode() == -3) return;
    m_hub->log(
        { QStringLiteral("error"), app::t("预览页没打开：{e}", { { "e", info.errorString() } }) });
}

} // namespace zrv::ui::preview
