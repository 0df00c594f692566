#pragma once

#include "engine/gfx/color.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zrv::overlay {

// A toast (`wx.showToast`): shown until a hide event arrives; the framework times it.
struct ToastState {
    std::string title;
    std::string icon;
    std::string image;
    uint32_t duration_ms { 1500 };
    bool mask { false };
    bool visible { true };
};

// The busy indicator (`wx.showLoading`); it shares the toast's slot.
struct LoadingState {
    std::string title;
    bool mask { false };
    bool visible { true };
};

// The dialog of `wx.showModal`.
struct ModalState {
    std::string title;
    std::string content;
    std::string cancel_text { "取消" };
    std::string confirm_text { "确定" };
    std::optional<std::string> pressed;
    Color cancel_color { Color::rgba(0, 0, 0) };
    Color confirm_color { Color::rgba(0x57, 0x6B, 0x95) };
    bool show_cancel { true };
    bool visible { true };

    [[nodiscard]] static ModalState make(std::string title, std::string content);
};

// Interface feedback the logic runtime queues for the engine.
namespace ui_event {
struct ShowToast {
    std::string title, icon, image;
    uint32_t duration_ms { 1500 };
    bool mask { false };
};
struct HideToast {
    bool no_conflict { false };
};
struct ShowLoading {
    std::string title;
    bool mask { false };
};
struct HideLoading {
    bool no_conflict { false };
};
struct ShowModal {
    std::string title, content;
    bool show_cancel { true };
    std::string cancel_text, confirm_text, cancel_color, confirm_color;
};
struct HideModal { };
// Anything else (pull-down refresh and later kinds), handed back to the engine.
struct Other {
    std::string name;
};
} // namespace ui_event

using UiEvent = std::variant<ui_event::ShowToast, ui_event::HideToast, ui_event::ShowLoading,
    ui_event::HideLoading, ui_event::ShowModal, ui_event::HideModal, ui_event::Other>;

// Where the overlays' answers go: the app's JavaScript (the page runtime's and the game's sinks);
// the recording sink below keeps every script it is asked to evaluate, for tests.
class ScriptSink {
public:
    virtual ~ScriptSink() = default;
    virtual void eval(std::string_view script) = 0;
};

class RecordingScripts final : public ScriptSink {
public:
    void eval(std::string_view script) override { m_scripts.emplace_back(script); }
    [[nodiscard]] const std::vector<std::string>& scripts() const { return m_scripts; }

private:
    std::vector<std::string> m_scripts;
};

} // namespace zrv::overlay
