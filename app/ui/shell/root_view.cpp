/*
 * Hosts the application's pages and keeps them in step with session, theme and language. Session
 * state goes through decide_gate_screen() to a screen, whose factory makes the page that the
 * navigator shows. A change signal from the preferences or the language leads to rebuild(), which
 * reapplies the theme, translates pushed pages in place, replaces the gate page and, when light
 * and dark swap, lays a fading picture of the old look on top. The constructor installs default
 * factories, lets the prepare step override them, and only then builds the first page. The file
 * also holds the splash and the plain home page that those defaults use.
 */
#include "app/ui/shell/root_view.h"

#include "app/ui/chrome/chrome.h"
#include "app/ui/dialogs/toast.h"
#include "app/ui/kit/blocks.h"
#include "app/ui/kit/focus_mark.h"
#include "app/ui/kit/panel.h"
#include "app/ui/kit/seg.h"
#include "app/ui/shell/retranslate.h"
#include "app/ui/theme/app_theme.h"

#include "app/core/app/prefs.h"
#include "app/l10n/l10n.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <optional>

namespace zrv::ui {

using app::t;

namespace {

// The window as it looked in the old theme, laid over the rebuilt one and faded out, so a theme
// change blends from one look into the other. It takes no input and goes when the fade ends.
class ThemeCrossFade : public QWidget {
public:
    // The overlay takes its size once, from the view it covers, and starts its own animation. It
    // must be created after the new look is in place, since it raises itself above the siblings
    // that exist at that moment.
    ThemeCrossFade(QWidget& over, QPixmap before)
        : QWidget(&over)
        , m_before(std::move(before))
    {
        setObjectName(QStringLiteral("theme-fade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(over.rect());
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(RootView::kThemeFadeMs);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toDouble();
            update();
        });
        // Deferred, because the animation is a child of this widget and is still emitting its
        // signal. The root's QPointer to the overlay clears itself on deletion.
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        show();
        raise();
        fade->start();
    }

    [[nodiscard]] double opacity() const { return m_opacity; }
    [[nodiscard]] const QPixmap& before() const { return m_before; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(rect(), m_before);
    }

private:
    QPixmap m_before;
    double m_opacity = 1.0;
};

} // namespace

// The order of the tests matters. Not loaded with a cookie gives Splash whatever signed_in says;
// not loaded, no cookie and not signed in gives Login; loaded and signed in gives Home.
GateScreen decide_gate_screen(bool session_loaded, bool has_session_cookie, bool signed_in)
{
    if (!session_loaded && has_session_cookie) return GateScreen::Splash;
    if (!signed_in) return GateScreen::Login;
    return GateScreen::Home;
}

// The defaults go in before prepare runs so that it can replace them. While m_built is false, the
// setters only record their values, so the first page is built once, at the end.
RootView::RootView(app::Prefs& prefs, app::L10n& l10n, QWidget* parent, const Prepare& prepare)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_l10n(l10n)
    , m_navigator(new Navigator(this))
    , m_toasts(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_toasts = new ToastHost(*this);
    ProbeHooks::install(m_navigator, this);

    connect(&prefs, &app::Prefs::changed, this, &RootView::rebuild);
    connect(&l10n, &app::L10n::changed, this, &RootView::rebuild);
    // A change of the desktop's language reaches the application as a locale change.
    qApp->installEventFilter(this);
    FocusMark::install();

    // The gate screens of a root given no factories (the IDE's start-up gives it the sign-in and
    // home pages): the shell's own first page.
    m_factories[static_cast<int>(GateScreen::Splash)] = [](RootView&) { return make_splash(); };
    m_factories[static_cast<int>(GateScreen::Login)]
        = [](RootView& root) { return make_shell_home(root.m_prefs, root.m_l10n); };
    m_factories[static_cast<int>(GateScreen::Home)]
        = [](RootView& root) { return make_shell_home(root.m_prefs, root.m_l10n); };

    if (prepare) prepare(*this);
    m_built = true;

    // Theme and locale are set before the first page is made, so its constructor already sees
    // them. m_lang records the language of that page for rebuild() to compare against.
    apply_theme(*this, colors_for(m_prefs.theme_mode()));
    QLocale::setDefault(m_l10n.locale());
    m_lang = m_l10n.lang();
    show_gate(m_screen);
}

// The hooks are cleared only if they still point here; another root view may have installed itself
// since.
RootView::~RootView()
{
    qApp->removeEventFilter(this);
    if (ProbeHooks::shot() == this) ProbeHooks::install(nullptr, nullptr);
}

// Replacing the factory of the screen on display rebuilds that page at once, losing whatever state
// it held. Other factories wait until their screen is needed.
void RootView::set_screen_factory(GateScreen screen, ScreenFactory factory)
{
    m_factories[static_cast<int>(screen)] = std::move(factory);
    if (m_built && screen == m_screen) show_gate(m_screen);
}

void RootView::set_session_state(bool loaded, bool has_cookie, bool signed_in)
{
    const GateScreen next = decide_gate_screen(loaded, has_cookie, signed_in);
    if (!m_built) {
        m_screen = next;
        return;
    }
    // An unchanged decision keeps the current page and its state, unless the page has been
    // destroyed and the QPointer is null.
    if (next != m_screen || !m_gate_page) show_gate(next);
}

QWidget* RootView::make_screen(GateScreen screen)
{
    const auto& factory = m_factories[static_cast<int>(screen)];
    // An empty factory yields a blank widget, so callers never have to handle a missing
    // std::function.
    return factory ? factory(*this) : new QWidget;
}

void RootView::show_gate(GateScreen screen)
{
    m_screen = screen;
    QWidget* page = make_screen(screen);
    m_gate_page = page;
    m_navigator->reset(page);
}

// The steps depend on each other: grab the old look, apply theme and locale, translate the pushed
// pages, replace the gate page, notify all widgets, and start the fade last so that it lies on
// top.
void RootView::rebuild()
{
    ++m_rebuilds;
    const IdeColors& colors = colors_for(m_prefs.theme_mode());
    // Only a window already on screen has an old look to fade from; a second change while a
    // fade runs drops that fade and starts from the look underneath it.
    std::optional<QPixmap> before;
    // The comparison has to come before apply_theme(), while the view still carries the old
    // colors. The running fade is deleted immediately rather than later, or grab() would capture
    // it in the picture.
    if (m_painted && isVisible() && colors.is_dark != IdeTheme::ide(this).is_dark) {
        delete m_fade.data();
        before = grab();
    }
    apply_theme(*this, colors);
    QLocale::setDefault(m_l10n.locale());
    if (QWidget* w = window(); w && w != this) w->setWindowTitle(t("Tobrin IDE"));

    // The gate's screen is made anew in the new theme and language; pushed pages keep
    // their state: the texts they were given are put into the new language, and the
    // language-change event below tells them to redo the rest.
    if (m_l10n.lang() != m_lang) {
        for (int i = 0; i < m_navigator->count(); ++i) {
            QWidget* page = m_navigator->widget(i);
            if (page && page != m_gate_page) retranslate_tree(*page, m_lang, m_l10n.lang());
        }
        m_lang = m_l10n.lang();
    }
    // The new page goes in at the old one's index before that one leaves, so the page order holds.
    // It becomes current only if the gate page was; a pushed page stays in front.
    if (m_gate_page) {
        QWidget* fresh = make_screen(m_screen);
        const int index = m_navigator->indexOf(m_gate_page);
        m_navigator->insertWidget(index, fresh);
        if (m_navigator->currentWidget() == m_gate_page) m_navigator->setCurrentWidget(fresh);
        m_navigator->removeWidget(m_gate_page);
        // Deferred deletion is needed because the change may have been started by a switch on this
        // very page, whose handler is still on the stack.
        m_gate_page->deleteLater();
        m_gate_page = fresh;
    }
    QEvent language(QEvent::LanguageChange);
    // sendEvent() delivers synchronously and does not take ownership, so one event on the stack
    // serves the whole loop.
    for (QWidget* w : findChildren<QWidget*>()) {
        QCoreApplication::sendEvent(w, &language);
        w->update();
    }
    update();
    if (before) m_fade = new ThemeCrossFade(*this, std::move(*before));
    emit rebuilt();
}

// m_painted does two jobs: it limits first_frame() to a single emission, and it tells rebuild()
// that there is an old look to fade from.
void RootView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), IdeTheme::ide(this).bg);
    if (!m_painted) {
        m_painted = true;
        // After this paint has reached the window.
        QMetaObject::invokeMethod(this, &RootView::first_frame, Qt::QueuedConnection);
    }
}

// A filter on the application sees the events of every object, hence the test for qApp itself. The
// event is passed on, not consumed, so others still receive it.
bool RootView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == qApp && e->type() == QEvent::LocaleChange)
        m_l10n.on_system_locale(QLocale::system());
    return QWidget::eventFilter(watched, e);
}

namespace {

// The background color is read at each paint, so a repaint is enough to follow a theme change.
class Splash : public QWidget {
public:
    Splash()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new BrandMark(RootView::kSplashMarkSize), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), IdeTheme::ide(this).bar);
    }
};

class ShellHome : public QWidget {
public:
    // Both switches write straight to the preferences or the language object, whose change signals
    // make the root replace this page. The handlers keep references, so both objects must outlive
    // it.
    ShellHome(app::Prefs& prefs, app::L10n& l10n)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* theme = new Seg;
        theme->set_small(true);
        theme->set_segments({
            { QStringLiteral("light"), t("浅色"), Icon::Light },
            { QStringLiteral("dark"), t("深色"), Icon::Dark },
            { QStringLiteral("system"), t("跟随系统"), std::nullopt },
        });
        // The value is set before the handler is attached, so showing the stored mode cannot write
        // it back as a new choice.
        theme->set_value(app::theme_mode_name(prefs.theme_mode()));
        theme->set_on_changed([&prefs](const QVariant& v) {
            const QString mode = v.toString();
            // Any value other than "light" and "system" ends up as Dark.
            prefs.set_theme(mode == QLatin1String("light") ? app::ThemeMode::Light
                    : mode == QLatin1String("system")      ? app::ThemeMode::System
                                                           : app::ThemeMode::Dark);
        });
        theme->setObjectName(QStringLiteral("theme-seg"));

        auto* language = new Seg;
        language->set_small(true);
        // The two language names are literals rather than t() texts, so each stays readable to its
        // speakers whatever language is active.
        language->set_segments({
            { QStringLiteral("zh"), QStringLiteral("中文"), std::nullopt },
            { QStringLiteral("en"), QStringLiteral("English"), std::nullopt },
            { QString(), t("跟随系统"), Icon::Language },
        });
        language->set_value(l10n.choice());
        language->set_on_changed([&l10n](const QVariant& v) { l10n.choose(v.toString()); });
        language->setObjectName(QStringLiteral("language-seg"));

        auto* bar = new IdeAppBar(t("Tobrin IDE"), { theme, spacer(8), language });
        column->addWidget(bar);
        // The stretch of 1 gives the empty state all the height the app bar leaves over.
        column->addWidget(new EmptyState(Icon::Home, t("一句话做出小程序和小游戏"),
                              t("从模板开始，或导入已有的项目")),
            1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), IdeTheme::ide(this).bg);
    }

private:
    static QWidget* spacer(int width)
    {
        auto* w = new QWidget;
        w->setFixedWidth(width);
        return w;
    }
};

} // namespace

QWidget* make_splash()
{
    return new Splash;
}

// The page comes back without a parent, so whoever receives it must place it in a layout or delete
// it.
QWidget* make_shell_home(app::Prefs& prefs, app::L10n& l10n)
{
    return new ShellHome(prefs, l10n);
}

} // namespace zrv::ui
