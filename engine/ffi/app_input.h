#pragma once

#include "engine/ffi/app_handle.h"

#include <cstdint>
#include <string_view>

// Where the C interface's input goes: the engine's gesture layer. Engine thread.
namespace zrv::ffi {

class InputTarget {
public:
    virtual ~InputTarget() = default;
    virtual void pointer_down(float x, float y) = 0;
    virtual void pointer_move(float x, float y) = 0;
    virtual void pointer_move_at(float x, float y, double t) = 0;
    virtual void pointer_up(float x, float y) = 0;
    virtual void pointer_cancel() = 0;
    virtual void pointer2(int32_t phase, float x, float y) = 0;
    virtual void wheel(float dy, bool precise) = 0;
    virtual void key(std::string_view name) = 0;
    virtual void text_input(std::string_view text) = 0;
};

[[nodiscard]] bool finite_point(float x, float y);

// Turns a raw multi-touch stream into first- and second-pointer calls on `target`.
void apply_touch(ZrvApp::Touch& state, InputTarget& target, int32_t phase, int32_t id, float x,
    float y, double t);

// The gesture layer of an engine as far as it exists: the wheel and a one-finger drag move the
// page's scroll, the finger's touch events and a tap reach the page's bound handlers, a tap on
// the tab bar switches tabs, and keys and text reach the focused input; a second finger goes to
// the engine, and a one-finger drag that a second finger left picks up from where it is.
class PageScrollInput final : public InputTarget {
public:
    explicit PageScrollInput(host::MiniEngine& engine)
        : m_engine(engine)
    {
    }
    void pointer_down(float x, float y) override;
    void pointer_move(float x, float y) override;
    void pointer_move_at(float x, float y, double) override { pointer_move(x, y); }
    void pointer_up(float x, float y) override;
    void pointer_cancel() override;
    void pointer2(int32_t phase, float x, float y) override;
    void wheel(float dy, bool precise) override;
    void key(std::string_view name) override { m_engine.key(name); }
    void text_input(std::string_view text) override { m_engine.text_input(text); }

private:
    host::MiniEngine& m_engine;
};

} // namespace zrv::ffi
