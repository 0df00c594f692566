#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/base/result.h"
#include "engine/compositor/frame/frame_layers.h"
#include "engine/compositor/gpu/device.h"

// The compose pipeline: the one program that draws every frame (compose.glsl), its uniform
// block and the placeholder textures bound for absent layers.
namespace zrv::compositor::gpu {

// The compose shader's text (both stages; compiled with VERTEX or FRAGMENT defined).
[[nodiscard]] std::string_view compose_source();
// 64-bit FNV-1a of the shader text; part of the engine key, so a changed shader re-runs the
// self-test everywhere.
[[nodiscard]] uint64_t fnv1a64(std::string_view text);

// One transform-layer record of the uniform block (std140: seven four-component vectors).
struct XfUniform {
    std::array<float, 4> inv {};
    std::array<float, 4> ct {};
    std::array<float, 4> sp {};
    std::array<float, 4> op {};
    std::array<int32_t, 4> bx {};
    std::array<uint32_t, 4> cb {};
    std::array<uint32_t, 4> sz {};
};
static_assert(sizeof(XfUniform) == 112);

// The CPU image of the shader's uniform block `U`, field for field in std140 order: 40 scalars,
// 16 shadow factors, 64 packed table words, four transform records. Every member is a
// four-byte scalar, so the block has no holes.
struct Uniforms {
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t content_h { 0 };
    int32_t scroll_px { 0 };
    uint32_t canvas_w { 0 };
    uint32_t canvas_h { 0 };
    uint32_t ring_rows { 1 };
    uint32_t page_bg { 0 };
    uint32_t has_tabbar { 0 };
    uint32_t tabbar_on { 0 };
    uint32_t tabbar_px { 0 };
    uint32_t tabbar_w { 0 };
    uint32_t tabbar_h { 0 };
    uint32_t fixed_on { 0 };
    uint32_t fixed_row0 { 0 };
    uint32_t fixed_row_end { 0 };
    uint32_t fixed_w { 0 };
    uint32_t pull_rows { 0 };
    uint32_t mode { 0 };
    uint32_t fault_tint { 0 };
    uint32_t top_px { 0 };
    uint32_t top_rows { 0 };
    uint32_t top_w { 0 };
    uint32_t eb_mode { 0 };
    uint32_t eb_off { 0 };
    uint32_t eb_par { 0 };
    uint32_t eb_shadow { 0 };
    uint32_t eb_has_shot { 0 };
    float eb_dim { 1.0f };
    uint32_t pass_y0 { 0 };
    uint32_t pass_y1 { 0 };
    uint32_t lut_on { 0 };
    uint32_t sheet_on { 0 };
    int32_t sheet_top { 0 };
    uint32_t sheet_y0 { 0 };
    uint32_t sheet_y1 { 0 };
    uint32_t content_shift { 0 };
    uint32_t xf_n { 0 };
    uint32_t pull_top { 0 };
    uint32_t pad2 { 0 };
    std::array<float, 16> eb_shadow_f { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    std::array<uint32_t, 64> lut {};
    std::array<XfUniform, 4> xf {};

    // The block as the bytes the uniform buffer receives.
    [[nodiscard]] std::span<const std::byte> bytes() const;
};

inline constexpr size_t kUniformBytes = 928;
static_assert(sizeof(Uniforms) == kUniformBytes);
static_assert(offsetof(Uniforms, eb_shadow_f) == 160);
static_assert(offsetof(Uniforms, lut) == 224);
static_assert(offsetof(Uniforms, xf) == 480);

// The layer fields of the block for a frame: output and page geometry, tab bar, fixed layer,
// navigation bar, pull indicator rows, content shift and the edge-back slide (whose shot counts
// when it has the output's size) and the first four transform layers. `ring_rows` is the page
// mirror's ring length (1 without a mirror). The passthrough and action-sheet fields keep their
// neutral values; the compositor's frame step fills them.
[[nodiscard]] Uniforms layer_uniforms(const FrameLayers& layers, uint32_t ring_rows);

// Texture units of the shader's samplers, in binding order (unit 0 is left free).
enum class Slot : uint8_t {
    Page = 1,
    Tabbar,
    FixedLayer,
    PullBand,
    PassFrame,
    TopBand,
    EbShot,
    SheetTex,
    Xf0,
    Xf1,
    Xf2,
    Xf3,
    SheetBand,
};
inline constexpr uint32_t kSlotCount = 13;

// The program, the uniform buffer and the placeholders, made in the device's context. One
// program serves every output (framebuffer objects and window surfaces alike); the rows run
// top-down offscreen and bottom-up in a window.
class Pipeline {
public:
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Compiles and links the shader; fails with the driver's log.
    [[nodiscard]] static Result<std::unique_ptr<Pipeline>> make(const Gpu& gpu);

    // Writes the whole block into the uniform buffer.
    void write_uniforms(const Gpu& gpu, const Uniforms& u) const;
    // Binds the program, the uniform buffer and every slot (absent slots get the placeholders),
    // then draws the full-screen triangle into the current framebuffer. The triangle writes
    // every pixel of width x height: `clear` blacks out the rest of a larger target first.
    // State that stays (viewport, the row flip) is set only when it changes.
    void draw(const Gpu& gpu, std::span<const GLuint, kSlotCount> textures, uint32_t width,
        uint32_t height, bool flip_rows, bool clear = false);
    // The context's state was set by someone else (a new surface was made current).
    void forget_state() { m_state.reset(); }

    [[nodiscard]] GLuint program() const { return m_program; }
    [[nodiscard]] GLuint uniform_buffer() const { return m_uniforms; }

private:
    Pipeline() = default;

    const gl::Gles* m_gl { nullptr };
    const GpuGl* m_ext { nullptr };
    EGLContext m_context { EGL_NO_CONTEXT };
    GLuint m_program { 0 };
    GLuint m_uniforms { 0 };
    GLuint m_vao { 0 };
    GLint m_flip_location { -1 };
    struct State {
        uint32_t width { 0 };
        uint32_t height { 0 };
        bool flip { false };
    };
    std::optional<State> m_state;
    std::optional<Tex> m_ph2d;
    GLuint m_ph_array { 0 };
};

} // namespace zrv::compositor::gpu
