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
    // The press goes on with another finger, last seen at (x, y).
    virtual void pointer_reanchor(float, float) { }
    virtual void wheel(float dy, bool precise) = 0;
    virtual void key(std::string_view name) = 0;
    virtual void text_input(std::string_view text) = 0;
};

[[nodiscard]] bool finite_point(float x, float y);

// Turns a raw multi-touch stream into first- and second-pointer calls on `target`.
void apply_touch(ZrvApp::Touch& state, InputTarget& target, int32_t phase, int32_t id, float x,
    float y, double t);

// The engine's own input entry: every call goes to its pointer, wheel and key methods.
class EngineInput final : public InputTarget {
public:
    explicit EngineInput(host::MiniEngine& engine)
        : m_engine(engine)
    {
    }
    void pointer_down(float x, float y) override { m_engine.pointer_down(x, y); }
    void pointer_move(float x, float y) override { m_engine.pointer_move(x, y); }
    void pointer_move_at(float x, float y, double t) override { m_engine.pointer_move_at(x, y, t); }
    void pointer_up(float x, float y) override { m_engine.pointer_up(x, y); }
    void pointer_cancel() override { m_engine.pointer_cancel(); }
    void pointer2(int32_t phase, float x, float y) override
    {
        (void)m_engine.pointer2(phase, x, y);
    }
    void pointer_reanchor(float x, float y) override { m_engine.pointer_reanchor(x, y); }
    void wheel(float dy, bool precise) override { m_engine.wheel(precise, dy); }
    void key(std::string_view name) override { m_engine.key(name); }
    void text_input(std::string_view text) override { m_engine.text_input(text); }

private:
    host::MiniEngine& m_engine;
};

} // namespace zrv::ffi
