/*
 * Loads a web-view component's page in a browser view held to an address policy, and carries
 * messages between that page and the mini program. Addresses from the component pass the policy in
 * open(), navigations pass it in the page class. The constructor sets up profile, page, channel
 * and script first and opens the address last, so the first document already meets the bridge.
 * Messages from the page reach the endpoint over the channel, are interpreted by web_bridge and
 * leave as component events through send(), as load results do. Replies go back as script run in
 * the page.
 */
#include "app/engine_client/mini_web_view_box.h"

#include "app/engine_client/mini_program_controller.h"
#include "app/engine_client/web_bridge.h"
#include "engine/base/log.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <unistd.h>

namespace zrv::client {

namespace {

// The one object a page's bridge script talks to; its messages go to the box.
class BridgeEndpoint : public QObject {
    Q_OBJECT
public:
    explicit BridgeEndpoint(std::function<void(const QString&)> on_message)
        : m_on_message(std::move(on_message))
    {
    }

public Q_SLOTS:
    // Has to stay a public slot: the web channel publishes those to the page, and the bridge
    // script has no other way in.
    void post(const QString& text) { m_on_message(text); }

private:
    // Captures the owning box, so the endpoint must not outlive it.
    std::function<void(const QString&)> m_on_message;
};

// Compares canonical paths, which resolves ".." and symbolic links, so a link inside the root that
// points elsewhere counts as outside. The root itself counts as inside.
bool inside(const QString& path, const QString& root)
{
    if (root.isEmpty() || path.isEmpty()) return false;
    const QString real_root = QFileInfo(root).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing file or root is
    // never inside.
    if (real_root.isEmpty() || real.isEmpty()) return false;
    return real == real_root || real.startsWith(real_root + u'/');
}

QString random_token()
{
    // Four 64-bit draws from the system generator, written in hex without padding, so the length
    // varies up to 64 characters.
    QString token;
    auto* random = QRandomGenerator::system();
    for (int i = 0; i < 4; ++i)
        token += QString::number(random->generate64(), 16);
    return token;
}

// Qt's client side of the web channel, which the bridge script needs before it.
QString channel_library()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        ZRV_LOG("client",
            "⚠️ web-view：读不到 qwebchannel.js，网页调不了 wx.miniProgram");
        // The box still works without the library: the page loads, but its bridge calls go
        // nowhere.
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

void apply_safe_settings(QWebEngineSettings* settings)
{
    // Stays on because the bridge itself is a script in the page.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

} // namespace

bool web_views_can_start(QString* why)
{
    // The effective user decides, so a process raised to root by setuid counts as root too.
    if (::geteuid() != 0) return true;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
               .contains(QLatin1String("--no-sandbox")))
        return true;
    if (why) *why = QString::fromUtf8("以 root 运行时网页沙箱起不来，网页不显示");
    return false;
}

WebNavigation web_navigation(const QUrl& url, const QString& local_root)
{
    const QString scheme = url.scheme().toLower();
    static const QStringList kWeb { QStringLiteral("http"), QStringLiteral("https"),
        QStringLiteral("about"), QStringLiteral("data"), QStringLiteral("blob") };
    if (kWeb.contains(scheme)) return WebNavigation::Load;
    // A file URL met during navigation gets the same real-path test as an address from the
    // component, so a link in a local page cannot lead out of the root.
    if (scheme == QLatin1String("file"))
        return inside(url.toLocalFile(), local_root) ? WebNavigation::Load : WebNavigation::Refuse;
    if (scheme == QLatin1String("tel") || scheme == QLatin1String("mailto"))
        return WebNavigation::AskDesktop;
    return WebNavigation::Refuse;
}

QString confined_local_file(const QString& address, const QString& local_root)
{
    if (!address.startsWith(u'/')) return {};
    QString path = address;
    // Cuts at whichever of the two marks comes first: "/app/a.html?x=1#top" becomes "/app/a.html".
    // This must precede the path test, which would otherwise look for a file with the query in its
    // name.
    const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) path.truncate(cut);
    if (!inside(path, local_root)) return {};
    // Returns the resolved path rather than the given one, so the file loaded is the one that was
    // tested.
    return QFileInfo(path).canonicalFilePath();
}

WebBoxPage::WebBoxPage(QWebEngineProfile* profile, QString local_root, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_local_root(std::move(local_root))
{
    apply_safe_settings(settings());
}

// Each call gives a new profile, so two web-views share no cookies or logins.
std::unique_ptr<QWebEngineProfile> WebBoxPage::make_private_profile()
{
    // A profile without a storage name is off the record.
    auto profile = std::make_unique<QWebEngineProfile>();
    apply_safe_settings(profile->settings());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    return profile;
}

// The navigation type and the frame are ignored: a subframe is held to the same rules as the main
// document.
bool WebBoxPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    switch (web_navigation(url, m_local_root)) {
    case WebNavigation::Load:
        return true;
    case WebNavigation::AskDesktop:
        ask_desktop(url);
        // Refused at once, whatever the user answers later; the dialog opens the address outside
        // the page.
        return false;
    case WebNavigation::Refuse:
        ZRV_LOG("client", "⚠️ 网页视图：不打开 {} 地址", url.scheme().toStdString());
        return false;
    }
    return false;
}

void WebBoxPage::ask_desktop(const QUrl& url)
{
    auto* view = QWebEngineView::forPage(this);
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8("打开链接"),
        QString::fromUtf8("网页想用系统打开 %1，要打开吗？").arg(url.toDisplayString()),
        QMessageBox::Open | QMessageBox::Cancel, view ? view->window() : nullptr);
    box->setObjectName(QStringLiteral("webAskDesktop"));
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The address is captured by value because the answer comes after this function has returned.
    connect(box, &QMessageBox::finished, box, [url](int result) {
        if (result == QMessageBox::Open) QDesktopServices::openUrl(url);
    });
    // Unlike exec(), open() returns immediately and runs no nested event loop inside the
    // navigation callback.
    box->open();
}

MiniWebViewBox::MiniWebViewBox(
    const MiniNativeView& view, MiniProgramController& controller, QWidget* parent)
    : QWebEngineView(parent)
    , m_controller(&controller)
    , m_key(view.key)
    , m_src(view.attrs.value(QStringLiteral("src")))
    , m_local_root(controller.options().app_dir)
    , m_token(random_token().toStdString())
{
    setObjectName(QStringLiteral("wv:") + view.key);
    // The library comes first because the bridge script uses what it defines. The same text serves
    // the document-creation script and inject().
    m_script = channel_library() + QString::fromStdString(web_bridge::bridge_script(m_token));

    m_profile = WebBoxPage::make_private_profile();
    // The page gets no QObject parent, so m_page alone owns it and the member order decides when
    // it goes.
    m_page = std::make_unique<WebBoxPage>(m_profile.get(), m_local_root);
    m_bridge = std::make_unique<BridgeEndpoint>(
        [this](const QString& text) { on_bridge_message(text); });
    m_channel = std::make_unique<QWebChannel>();
    m_channel->registerObject(QStringLiteral("miniBridge"), m_bridge.get());
    m_page->setWebChannel(m_channel.get());

    QWebEngineScript script;
    script.setName(QStringLiteral("miniBridge"));
    script.setSourceCode(m_script);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Must be the world the channel lives in; setWebChannel() above uses the main world by
    // default.
    script.setWorldId(QWebEngineScript::MainWorld);
    // Only the top document gets the bridge script, not frames embedded in it.
    script.setRunsOnSubFrames(false);
    m_page->scripts().insert(script);
    connect(m_page.get(), &QWebEnginePage::loadingChanged, this, &MiniWebViewBox::on_loading);
    setPage(m_page.get());

    connect(&controller, &MiniProgramController::native_views_changed, this,
        &MiniWebViewBox::on_views_changed);
    // The engine's resolved address, when it gave one, rather than the raw source.
    open(view.url.isEmpty() ? m_src : view.url);
}

// Defined here because the header only forward-declares the channel and the profile, and
// unique_ptr needs complete types to delete them.
MiniWebViewBox::~MiniWebViewBox() = default;

void MiniWebViewBox::on_views_changed()
{
    if (!m_controller) return;
    for (const MiniNativeView& v : m_controller->native_views()) {
        if (v.key != m_key || v.tag != QLatin1String("web-view")) continue;
        // This runs on every change to any native view; open() ignores an address it already has,
        // so the page is not reloaded each time.
        open(v.url.isEmpty() ? m_src : v.url);
        return;
    }
}

void MiniWebViewBox::open(const QString& address)
{
    if (address.isEmpty() || address == m_opened) return;
    // Recorded before the checks, so a refused address reports its error once and not again on
    // each view change. Links followed inside the page do not alter it.
    m_opened = address;
    auto refuse = [&](const QString& why) {
        ZRV_LOG("client", "⚠️ web-view：{}", why.toStdString());
        send(QStringLiteral("error"),
            { { QStringLiteral("src"), m_src }, { QStringLiteral("errMsg"), why } });
    };
    if (address.startsWith(u'/')) {
        const QString file = confined_local_file(address, m_local_root);
        if (file.isEmpty()) {
            refuse(QString::fromUtf8("只能打开预览目录里的文件"));
            return;
        }
        m_page->load(QUrl::fromLocalFile(file));
        return;
    }
    const QUrl url(address, QUrl::StrictMode);
    // An address without a scheme, such as "www/index.html", ends here with no event.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    // Only Load passes, so a component whose own address is tel: gets an error; the desktop
    // question is kept for navigations within a page.
    if (web_navigation(url, m_local_root) != WebNavigation::Load) {
        refuse(QString::fromUtf8("不打开 %1 地址").arg(url.scheme()));
        return;
    }
    m_page->load(url);
}

void MiniWebViewBox::inject()
{
    // The document-creation script normally ran already; this covers a document it missed and
    // does nothing a second time.
    m_page->runJavaScript(m_script);
}

void MiniWebViewBox::on_loading(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus: {
        inject();
        // The component hears its own src, not the resolved address, which stands in only when src
        // is empty.
        send(QStringLiteral("load"),
            { { QStringLiteral("src"), m_src.isEmpty() ? m_opened : m_src } });
        const QString title = m_page->title().trimmed();
        if (!title.isEmpty() && !title.startsWith(QLatin1String("http"))
            && !title.startsWith(QLatin1String("file:")) && !title.startsWith(u'/'))
            send(QStringLiteral("titlechange"), { { QStringLiteral("title"), title } });
        return;
    }
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    // A page the server answered with an error status still shows; a navigation replaced by
    // another (aborted) is no failure of the component's page.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) return;
    // Chromium's code for an aborted load.
    if (info.errorCode() == -3) return;
    // The failing address may differ from the one opened, after a link for instance; m_opened
    // fills in when none is reported.
    const QString failing = info.url().toString();
    const QString full = failing.isEmpty() ? m_opened : failing;
    send(QStringLiteral("error"),
        { { QStringLiteral("url"), !m_src.isEmpty() ? m_src : full },
            { QStringLiteral("fullUrl"), full }, { QStringLiteral("src"), m_src },
            { QStringLiteral("errMsg"), info.errorString() },
            { QStringLiteral("errCode"), info.errorCode() } });
}

void MiniWebViewBox::on_bridge_message(const QString& text)
{
    // Must stay a named local: the string_view below points into its buffer.
    const QByteArray bytes = text.toUtf8();
    const auto outcome = web_bridge::handle_message(
        std::string_view(bytes.constData(), size_t(bytes.size())), m_token);
    // No outcome means the message is dropped without event or reply.
    if (!outcome) return;
    if (!outcome->event.empty()) {
        // Event and reply are independent: detail that is not valid JSON costs the event, while
        // the reply below still runs.
        const auto detail = decode_json(QString::fromStdString(outcome->detail_json));
        if (detail) send(QString::fromStdString(outcome->event), detail->toMap());
    }
    if (!outcome->reply_script.empty())
        m_page->runJavaScript(QString::fromStdString(outcome->reply_script));
}

void MiniWebViewBox::send(const QString& name, const QVariantMap& detail)
{
    // Page callbacks can arrive after the controller is gone or disposed, and such events are
    // dropped.
    if (!m_controller || m_controller->disposed()) return;
    m_controller->send_native_view_event(m_key, name, detail);
}

} // namespace zrv::client

#include "mini_web_view_box.moc"
