#include "plugin/engine_app.h"

#include <zorvane/zorvane.h>

namespace zrv::plugin {

namespace {

// Owns one ZrvApp handle; each method is one C call.
class CApiEngineApp final : public EngineApp {
public:
    explicit CApiEngineApp(ZrvApp* app)
        : m_app(app)
    {
    }
    ~CApiEngineApp() override { zrv_app_destroy(m_app); }

    bool launch(const std::optional<std::string>& route) override
    {
        return zrv_app_launch(m_app, route ? route->c_str() : nullptr) == 1;
    }
    std::string last_error() override
    {
        const char* text = zrv_app_last_error(m_app);
        return text ? text : "";
    }
    std::uint32_t pump(std::uint64_t now_ms) override
    {
        return static_cast<std::uint32_t>(zrv_app_pump_ex(m_app, now_ms));
    }
    void pixel_size(std::uint32_t& width, std::uint32_t& height) override
    {
        zrv_app_pixel_size(m_app, &width, &height);
    }
    std::size_t pixels_into(void* dst, std::size_t len, std::uint32_t stride, bool bgra) override
    {
        return zrv_app_pixels_into(
            m_app, dst, len, stride, bgra ? ZRV_PIXEL_BGRA8 : ZRV_PIXEL_RGBA8);
    }
    std::optional<FrameRect> frame_damage() override
    {
        FrameRect rect;
        if (zrv_app_frame_damage(m_app, &rect.x, &rect.y, &rect.width, &rect.height) != 1)
            return std::nullopt;
        return rect;
    }
    std::size_t pixels_rect_into(
        void* dst, std::size_t len, std::uint32_t stride, bool bgra, const FrameRect& rect) override
    {
        return zrv_app_pixels_rect_into(m_app, dst, len, stride,
            bgra ? ZRV_PIXEL_BGRA8 : ZRV_PIXEL_RGBA8, rect.x, rect.y, rect.width, rect.height);
    }
    std::optional<std::string> poll_event() override
    {
        const char* text = zrv_app_poll_event(m_app);
        if (!text) return std::nullopt;
        return std::string(text);
    }
    bool resize(std::uint32_t width, std::uint32_t height, float dpr) override
    {
        return zrv_app_resize(m_app, width, height, dpr) == 1;
    }
    void on_show() override { zrv_app_on_show(m_app); }
    void on_hide() override { zrv_app_on_hide(m_app); }
    void trim_memory() override { zrv_app_trim_memory(m_app); }
    void pointer_down(float x, float y) override { zrv_app_pointer_down(m_app, x, y); }
    void pointer_move(float x, float y, std::optional<double> t) override
    {
        if (t)
            zrv_app_pointer_move_at(m_app, x, y, *t);
        else
            zrv_app_pointer_move(m_app, x, y);
    }
    void pointer_up(float x, float y) override { zrv_app_pointer_up(m_app, x, y); }
    void pointer_cancel() override { zrv_app_pointer_cancel(m_app); }
    void pointer2(std::int32_t phase, float x, float y) override
    {
        zrv_app_pointer2(m_app, phase, x, y);
    }
    void wheel(float dy, bool precise) override { zrv_app_wheel(m_app, dy, precise ? 1 : 0); }
    void text_input(const std::string& text) override { zrv_app_text_input(m_app, text.c_str()); }
    void key(const std::string& name) override { zrv_app_key(m_app, name.c_str()); }
    bool navigate(const std::string& url) override
    {
        return zrv_app_navigate(m_app, url.c_str()) == 1;
    }
    bool back() override { return zrv_app_back(m_app) == 1; }
    void set_safe_area(float top, float right, float bottom, float left) override
    {
        zrv_app_set_safe_area(m_app, top, right, bottom, left);
    }
    void set_keyboard_shift(float shift) override { zrv_app_set_keyboard_shift(m_app, shift); }
    void host_reply(std::uint32_t id, bool ok, const std::string& result_json) override
    {
        zrv_app_host_reply(m_app, id, ok ? 1 : 0, result_json.c_str());
    }
    void native_view_event(
        const std::string& key, const std::string& name, const std::string& detail_json) override
    {
        zrv_app_native_view_event(m_app, key.c_str(), name.c_str(), detail_json.c_str());
    }
    std::int32_t dispatch_event(const std::string& name, const std::string& payload_json) override
    {
        return zrv_app_dispatch_event(m_app, name.c_str(), payload_json.c_str());
    }
    std::optional<std::string> eval(const std::string& code) override
    {
        const char* text = zrv_app_eval(m_app, code.c_str());
        if (!text) return std::nullopt;
        return std::string(text);
    }
    bool debug_enabled() override { return zrv_app_debug_enabled(m_app) != 0; }
    void set_debug(bool on) override { zrv_app_set_debug(m_app, on ? 1 : 0); }
    void set_debug_allowed(bool allowed) override
    {
        zrv_app_set_debug_allowed(m_app, allowed ? 1 : 0);
    }

private:
    ZrvApp* m_app;
};

} // namespace

EngineFactory c_api_engine()
{
    return [](const EngineStart& start) -> std::unique_ptr<EngineApp> {
        ZrvApp* app = zrv_app_create_ex(start.app_dir.c_str(),
            start.data_dir.empty() ? nullptr : start.data_dir.c_str(), start.width, start.height,
            start.options.c_str(), start.dpr);
        if (!app) return nullptr;
        return std::make_unique<CApiEngineApp>(app);
    };
}

} // namespace zrv::plugin
