// The first pointer before it reaches the page: the native overlays (action sheet, tip mask,
// modal) and the chrome (capsule, the navigation bar's back arrow) each get the chance to take
// a press, in the order they are stacked on screen, and whoever took the press owns its moves
// and its release.

#include "engine/host/mini_engine.h"
#include "engine/host/overlay/modal.h"
#include "engine/host/overlay/tip.h"
#include "engine/host/overlay/ui_overlay.h"
#include "engine/runtime/app.h"
#include "engine/text/text_renderer.h"

namespace zrv::host {

namespace {

// The overlays' answers (`__handleModalResult`, `__resolveActionSheet`) go to the program's
// JavaScript.
class AnswerScripts final : public overlay::ScriptSink {
public:
    explicit AnswerScripts(runtime::MiniApp& app)
        : m_app(app)
    {
    }
    void eval(std::string_view script) override { (void)m_app.eval(script); }

private:
    runtime::MiniApp& m_app;
};

// Width of the back arrow's press area at the left of the navigation bar, logical px.
constexpr float kBackArrowWidth = 56;

} // namespace

bool MiniEngine::on_back_arrow(float x, float y) const
{
    const float bar = nav_height();
    if (!(bar > 0) || x < 0 || x >= kBackArrowWidth) return false;
    if (y < m_options.status_bar_height() || y >= bar) return false;
    size_t depth = m_pages.size();
    if (depth >= 2 && m_split_focus) --depth;
    return depth > 1;
}

bool MiniEngine::overlay_press(float x, float y)
{
    m_press_owner = PressOwner::None;
    const float w = float(m_width), h = float(m_height);
    if (overlay::ui_overlay::sheet_overlay_press(x, y, w, h)) {
        m_press_owner = PressOwner::Sheet;
        m_fs.damage.force_compose = true;
        return true;
    }
    const overlay::ToastState* toast = m_fs.toast ? &*m_fs.toast : nullptr;
    const overlay::LoadingState* loading = m_fs.loading ? &*m_fs.loading : nullptr;
    switch (overlay::ui_overlay::route_press(toast, loading, m_fs.modal ? &*m_fs.modal : nullptr)) {
    case overlay::ui_overlay::PressTaker::TipMask:
        m_press_owner = PressOwner::Swallowed;
        return true;
    case overlay::ui_overlay::PressTaker::Modal:
        // The modal takes every press, on a button or not; only a button shows it.
        if (overlay::modal_hit::modal_press(&*m_fs.modal, text::shared_fonts().get(), w, h, x, y))
            m_fs.damage.force_compose = true;
        m_press_owner = PressOwner::Modal;
        return true;
    case overlay::ui_overlay::PressTaker::Below:
        break;
    }
    if (const auto spec = capsule_spec_raw(); spec && m_capsule.press(spec->rect, x, y)) {
        m_press_owner = PressOwner::Capsule;
        m_fs.capsule_redraw = true;
        return true;
    }
    if (on_back_arrow(x, y)) {
        m_press_owner = PressOwner::BackArrow;
        m_back_pressed = true;
        return true;
    }
    return false;
}

bool MiniEngine::overlay_move(float x, float y)
{
    // An open action sheet swallows every move, whoever took the press.
    if (overlay::ui_overlay::sheet_overlay_move(x, y)) return true;
    switch (m_press_owner) {
    case PressOwner::None:
        return false;
    case PressOwner::Sheet:
    case PressOwner::Swallowed:
    case PressOwner::Modal:
        return true;
    case PressOwner::Capsule:
        if (const auto spec = capsule_spec_raw())
            if (m_capsule.drag(spec->rect, x, y).value_or(false)) m_fs.capsule_redraw = true;
        return true;
    case PressOwner::BackArrow:
        m_back_pressed = on_back_arrow(x, y);
        return true;
    }
    return false;
}

bool MiniEngine::overlay_release(float x, float y)
{
    const PressOwner owner = std::exchange(m_press_owner, PressOwner::None);
    AnswerScripts scripts(*m_app);
    const float w = float(m_width), h = float(m_height);
    if (overlay::ui_overlay::sheet_overlay_release(scripts, x, y, w, h)) {
        m_fs.damage.force_compose = true;
        after_overlay_answer();
        return true;
    }
    if (m_fs.modal && m_fs.modal->visible) {
        const bool had_pressed = m_fs.modal->pressed.has_value();
        if (overlay::modal_hit::modal_release(
                &*m_fs.modal, scripts, text::shared_fonts().get(), w, h, x, y)) {
            m_fs.modal.reset();
            after_overlay_answer();
        }
        if (had_pressed || !m_fs.modal) m_fs.damage.force_compose = true;
        return true;
    }
    switch (owner) {
    case PressOwner::None:
        return false;
    case PressOwner::Sheet:
    case PressOwner::Swallowed:
    case PressOwner::Modal:
        return true;
    case PressOwner::Capsule: {
        const auto spec = capsule_spec_raw();
        const auto tapped
            = spec ? m_capsule.release(spec->rect, x, y) : m_capsule.release(Rect {}, -1, -1);
        m_fs.capsule_redraw = true;
        if (tapped) queue(JsonValue { { "type", "menuButton" }, { "action", *tapped } });
        return true;
    }
    case PressOwner::BackArrow: {
        const bool on_arrow = on_back_arrow(x, y);
        m_back_pressed.reset();
        if (on_arrow) (void)back();
        return true;
    }
    }
    return false;
}

void MiniEngine::overlay_cancel()
{
    switch (std::exchange(m_press_owner, PressOwner::None)) {
    case PressOwner::Capsule:
        (void)m_capsule.release(Rect {}, -1, -1);
        m_fs.capsule_redraw = true;
        break;
    case PressOwner::BackArrow:
        m_back_pressed.reset();
        break;
    case PressOwner::Modal:
        if (m_fs.modal && m_fs.modal->pressed) {
            m_fs.modal->pressed.reset();
            m_fs.damage.force_compose = true;
        }
        break;
    default:
        break;
    }
}

void MiniEngine::after_overlay_answer()
{
    // The promise jobs of the answer run before the next input. Its callbacks may have changed
    // data or asked to navigate; both wait for the next tick like any handler's.
    m_app->pump_jobs();
    if (m_app->bridge().take_page_dirty()) m_page_changed = true;
}

void MiniEngine::on_page_state_cleared()
{
    AnswerScripts scripts(*m_app);
    overlay::ui_overlay::clear_sheet_overlays(&scripts);
    chrome::window_api::clear();
    m_press_owner = PressOwner::None;
    m_back_pressed.reset();
}

void MiniEngine::serve_overlay_requests()
{
    AnswerScripts scripts(*m_app);
    if (overlay::ui_overlay::take_sheet_requests(m_app->take_host_requests("actionSheet"), scripts))
        m_fs.damage.force_compose = true;

    // The window background and "hideKeyboard".
    class Focus final : public chrome::window_api::InputFocus {
    public:
        explicit Focus(MiniEngine& engine)
            : m_engine(engine)
        {
        }
        bool blur_input() override { return m_engine.blur_for_request(); }

    private:
        MiniEngine& m_engine;
    } focus(*this);
    const auto background = m_app->take_host_requests("backgroundColor");
    const size_t hide_keyboard = m_app->take_host_requests("hideKeyboard").size();
    const auto flags = chrome::window_api::take_requests(background, hide_keyboard, &focus);
    if (flags.changed) mark_structural();
}

bool MiniEngine::blur_for_request()
{
    auto blur = m_interaction.blur_input();
    if (!blur) return false;
    apply_interaction(*blur);
    return true;
}

} // namespace zrv::host
