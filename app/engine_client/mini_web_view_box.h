#pragma once

#include "app/engine_client/mini_records.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace zrv::client {

class MiniProgramController;

// What a browser view of the preview does with an address.
enum class WebNavigation { Load, AskDesktop, Refuse };

// http, https, about, data and blob load; a file loads only when its real path lies inside
// `local_root` (empty: no file loads); tel: and mailto: go to the desktop once the user
// agrees; every other scheme is refused.
[[nodiscard]] WebNavigation web_navigation(const QUrl& url, const QString& local_root);

// The file an address of a web-view names when it starts with "/": the address without its
// query and fragment, if its real path lies inside `local_root`; empty otherwise.
[[nodiscard]] QString confined_local_file(const QString& address, const QString& local_root);

// Whether a browser view may be made in this process. Chromium ends the whole process when it
// runs as root with its sandbox on, so as root the views start only where the sandbox was
// turned off on purpose (QTWEBENGINE_DISABLE_SANDBOX or --no-sandbox); otherwise false, with
// the reason in `why`.
[[nodiscard]] bool web_views_can_start(QString* why = nullptr);

// A page of the preview's browser views: no new windows, no file access from local pages, and
// navigations held to web_navigation(). Made by its view; UI thread.
class WebBoxPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebBoxPage(QWebEngineProfile* profile, QString local_root, QObject* parent = nullptr);

    // A profile that keeps nothing on disk: no cookies, cache or storage outlive it.
    [[nodiscard]] static std::unique_ptr<QWebEngineProfile> make_private_profile();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    void ask_desktop(const QUrl& url);

    QString m_local_root;
};

// Shows a mini program's web-view component over the preview: loads the component's address
// (the engine's resolved one, else its src), gives the page the wx.miniProgram bridge and
// sends the page's events back to the component. Made by the native-view layer's builder,
// keyed "wv:" + the view key; owned by the layer's host widget; UI thread.
class MiniWebViewBox : public QWebEngineView {
    Q_OBJECT
public:
    MiniWebViewBox(const MiniNativeView& view, MiniProgramController& controller, QWidget* parent);
    ~MiniWebViewBox() override;

    [[nodiscard]] const QString& view_key() const { return m_key; }
    // The last address opened (empty before the first).
    [[nodiscard]] const QString& opened() const { return m_opened; }
    // Opens an address of the component: a local file when it starts with "/", otherwise a
    // URL with a scheme; empty and repeated addresses do nothing.
    void open(const QString& address);

private:
    void on_views_changed();
    void on_loading(const QWebEngineLoadingInfo& info);
    void on_bridge_message(const QString& text);
    void send(const QString& name, const QVariantMap& detail);
    void inject();

    QPointer<MiniProgramController> m_controller;
    QString m_key;
    QString m_src;
    QString m_local_root;
    QString m_opened;
    QString m_script;
    std::string m_token;
    // Destroyed in reverse order: the page before the channel and the profile it uses.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebChannel> m_channel;
    std::unique_ptr<QObject> m_bridge;
    std::unique_ptr<WebBoxPage> m_page;
};

} // namespace zrv::client
