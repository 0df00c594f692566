#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zrv::app {
class L10n;
class Prefs;
} // namespace zrv::app

namespace zrv::ui {

class Navigator;
class ToastHost;

// The first screen the gate shows.
enum class GateScreen { Splash, Login, Home };

// Splash while the first session check runs with a stored cookie; the sign-in page when
// nobody is signed in (also while a check runs without a cookie); else home.
[[nodiscard]] GateScreen decide_gate_screen(
    bool session_loaded, bool has_session_cookie, bool signed_in);

// The outermost view of the IDE: the navigator with the gate's screen as its first page,
// the message area for toasts, and the theme. Rebuilds the application whenever the
// preferences or the language notify: the theme is applied again, every widget gets a
// language-change event and the gate's screen is made anew. Later screens plug in through
// set_screen_factory(). Owned by the main window; UI thread only.
class RootView : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget*(RootView&)>;
    // Runs before the first screen is built: factories and session state given here decide
    // that screen, so no stand-in is built only to be thrown away.
    using Prepare = std::function<void(RootView&)>;
    // The product mark on the splash.
    static constexpr double kSplashMarkSize = 56;
    // A theme change blends the old look into the new one over this long.
    static constexpr int kThemeFadeMs = 200;

    RootView(app::Prefs&, app::L10n&, QWidget* parent = nullptr, const Prepare& prepare = {});
    ~RootView() override;

    void set_screen_factory(GateScreen, ScreenFactory);
    // Tells the gate what the session knows; it switches screens when the decision changes.
    void set_session_state(bool loaded, bool has_cookie, bool signed_in);
    [[nodiscard]] GateScreen gate_screen() const { return m_screen; }

    [[nodiscard]] Navigator& navigator() const { return *m_navigator; }
    [[nodiscard]] ToastHost& toasts() const { return *m_toasts; }
    [[nodiscard]] int rebuild_count() const { return m_rebuilds; }

    void rebuild();

signals:
    void rebuilt();
    // The first frame of the root view has been painted.
    void first_frame();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void show_gate(GateScreen);
    [[nodiscard]] QWidget* make_screen(GateScreen);

    app::Prefs& m_prefs;
    app::L10n& m_l10n;
    Navigator* m_navigator;
    ToastHost* m_toasts;
    ScreenFactory m_factories[3];
    GateScreen m_screen = GateScreen::Login;
    QPointer<QWidget> m_gate_page;
    // The old look fading out after a theme change, while it runs.
    QPointer<QWidget> m_fade;
    // The language the pages were last put in.
    QString m_lang;
    int m_rebuilds = 0;
    bool m_painted = false;
    // False while the constructor's prepare step runs: nothing is built yet.
    bool m_built = false;
};

// The splash: the bar colour with the product mark in the middle.
[[nodiscard]] QWidget* make_splash();

// The first page of a root given no sign-in or home page (tool windows, tests): the app bar, an
// empty state and the theme and language switches.
[[nodiscard]] QWidget* make_shell_home(app::Prefs&, app::L10n&);

} // namespace zrv::ui
