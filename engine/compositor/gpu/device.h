#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/result.h"
#include "engine/compositor/backend/select.h"
#include "engine/gfx/gl/egl_library.h"
#include "engine/gfx/gl/gles.h"

#include <GLES3/gl32.h>

// The GPU device of one compositor: an OpenGL ES 3 context on an EGL display (Mesa's
// surfaceless platform offscreen, X11 when a window is attached), the facts the backend gates
// read, the health flags, and the integer textures that mirror the CPU canvases.
//
// Every compositor opens its own context; nothing is shared across engine objects, so a lost
// context affects only one engine. A context is current on one thread at a time: the opening
// thread releases it before handing the device over, and each user makes it current again
// when another GL user of the thread (WebGL, GPU 2D canvases) took the thread meanwhile.
namespace zrv::compositor::gpu {

// What a frame's GPU work failed with. A lost device takes precedence over a recorded error.
struct GpuError {
    enum class Kind : uint8_t { DeviceLost, Validation, SurfaceLost, Readback };
    Kind kind { Kind::Validation };
    std::string text;

    // "GPU 设备丢失：…", "GPU 校验错误：…", "surface 无法恢复：…" or "读回失败：…".
    [[nodiscard]] std::string display() const;
    bool operator==(const GpuError&) const = default;
};

// The health of one device, shared with the GL debug callback. Flags only ever go from
// healthy to lost or errored.
class Health {
public:
    // The driver reported the context lost (or reset): the message replaces any earlier one.
    void on_lost(std::string message);
    // The compositor destroyed the context itself: the message is kept only when none is
    // recorded yet.
    void mark_lost(std::string_view message);
    // The first error the driver reports is kept; later ones are dropped.
    void on_error(std::string message);

    [[nodiscard]] bool lost() const { return m_lost.load(std::memory_order_acquire); }
    // DeviceLost with the lost message (empty when none), else Validation with the recorded
    // error, else none.
    [[nodiscard]] std::optional<GpuError> fatal() const;

private:
    std::atomic<bool> m_lost { false };
    mutable std::mutex m_lock;
    std::optional<std::string> m_lost_message;
    std::optional<std::string> m_error;
};

// The GL entry points beyond the shared table that the compositor needs (ES 3.1 and 3.2).
struct GpuGl {
    PFNGLTEXSTORAGE2DPROC glTexStorage2D = nullptr;
    PFNGLTEXSTORAGE3DPROC glTexStorage3D = nullptr;
    PFNGLTEXSUBIMAGE3DPROC glTexSubImage3D = nullptr;
    PFNGLGETGRAPHICSRESETSTATUSPROC glGetGraphicsResetStatus = nullptr;
    PFNGLDEBUGMESSAGECALLBACKPROC glDebugMessageCallback = nullptr;
    PFNGLCOPYIMAGESUBDATAPROC glCopyImageSubData = nullptr;
    PFNGLFRAMEBUFFERTEXTURELAYERPROC glFramebufferTextureLayer = nullptr;
    PFNGLGETUNIFORMBLOCKINDEXPROC glGetUniformBlockIndex = nullptr;
    PFNGLUNIFORMBLOCKBINDINGPROC glUniformBlockBinding = nullptr;
    PFNGLGETACTIVEUNIFORMBLOCKIVPROC glGetActiveUniformBlockiv = nullptr;
    PFNGLGETUNIFORMINDICESPROC glGetUniformIndices = nullptr;
    PFNGLGETACTIVEUNIFORMSIVPROC glGetActiveUniformsiv = nullptr;
    PFNGLBINDBUFFERBASEPROC glBindBufferBase = nullptr;
    PFNGLGENVERTEXARRAYSPROC glGenVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC glBindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC glDeleteVertexArrays = nullptr;
};

// The facts of a GL adapter out of its strings and limits: Gl API, Cpu type for Mesa's
// software rasterisers (llvmpipe, softpipe) and SwiftShader, Other otherwise (GL tells no
// integrated from discrete GPUs); no PCI ids.
[[nodiscard]] backend::AdapterFacts facts_from_strings(std::string_view renderer,
    std::string_view vendor, std::string_view version, uint32_t max_texture_2d,
    uint32_t max_array_layers);

class GlThread;

// An opened device. Owned by the compositor; the opening thread creates it, the engine thread
// uses it afterwards.
//
// Once threaded, the device has a GL thread of its own that keeps the context current and makes
// the GL calls: the user's thread records a frame's work (rows to upload copied into staging
// memory the frame owns, uniforms, the draw) and hands it over whole; frames run in the order
// handed over, and at most one runs while the next one is recorded. Unthreaded, every call
// runs at once on the calling thread, where the context must be current.
class Gpu {
public:
    ~Gpu();
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;

    [[nodiscard]] const backend::AdapterFacts& facts() const { return m_facts; }
    [[nodiscard]] const std::shared_ptr<Health>& health() const { return m_health; }
    [[nodiscard]] const gl::Gles& gl() const { return *m_gl; }
    [[nodiscard]] const GpuGl& ext() const { return m_ext; }
    [[nodiscard]] const gl::Display& display() const { return *m_display; }
    [[nodiscard]] EGLConfig config() const { return m_config; }
    [[nodiscard]] EGLContext context() const { return m_context; }
    // (major, minor) of the context's OpenGL ES version.
    [[nodiscard]] std::pair<int, int> version() const { return { m_major, m_minor }; }

    // Makes the context current on this thread without a surface unless it already is; fails
    // once the context was destroyed.
    [[nodiscard]] Result<void> make_current();
    // Releases the context from this thread (before handing the device to another thread).
    void release_current();

    // Asks the driver whether the context was reset; a reset marks the device lost.
    void poll_now();
    // Waits for all submitted work, then polls.
    void wait_idle();
    // Destroys the context and marks the device lost (fault injection); every later GL use
    // fails with DeviceLost.
    void destroy_lost(std::string_view message);

    // Turns the GL thread on (the context is released from the calling thread first and made
    // current there) or off (after everything handed over ran; the context is released there).
    void set_threaded(bool on);
    [[nodiscard]] bool threaded() const { return m_thread != nullptr; }
    // Whether the calling thread is where GL calls run now: the GL thread when threaded,
    // any thread otherwise.
    [[nodiscard]] bool on_gl_thread() const;
    // GL work: at once where GL calls run now, else recorded after the work recorded so far.
    // `job` must not read memory the caller changes afterwards.
    void run(std::function<void()> job) const;
    // GL work whose result the caller needs now: threaded, everything recorded is handed over,
    // `job` runs on the GL thread after it and the caller waits for it.
    void sync(const std::function<void()>& job) const;
    // `rows` rows of `width` RGBA texels from `source` (rows `pitch` bytes apart) into the
    // texture at (x, y), layer `layer` of a 2D array texture or a 2D texture: at once, copied
    // into the recorded frame's staging memory, or (1 MiB and more) on the GL thread while the
    // caller waits.
    void upload(GLenum target, GLuint texture, int32_t x, int32_t y, int32_t layer, uint32_t width,
        uint32_t rows, const uint8_t* source, size_t pitch) const;
    // Threaded: hands the recorded work over as one frame, first waiting until no frame handed
    // over earlier is still running.
    void submit() const;
    // Threaded: waits until everything handed over ran (and hands the recorded work over).
    void drain() const;
    // A failure of work the GL thread ran, kept for the user's next frame; the first is kept.
    void post_error(GpuError error) const;
    [[nodiscard]] std::optional<GpuError> take_error() const;
    // Thread CPU time the GL thread spent running frames handed over by submit so far (not the
    // work callers waited for), ms; 0 unthreaded.
    [[nodiscard]] double gl_thread_ms() const;

    // GL drivers cache compiled programs themselves (Mesa's disk shader cache), so the device
    // keeps no pipeline cache of its own: nothing is read from or written to disk, and no
    // program binary from a file ever reaches the driver.
    void save_pipeline_cache() { }

private:
    friend Result<std::unique_ptr<Gpu>> open(const backend::GpuNeeds&, bool);
    Gpu() = default;
    void destroy_context();

    const gl::Display* m_display { nullptr };
    const gl::Gles* m_gl { nullptr };
    GpuGl m_ext;
    EGLConfig m_config { nullptr };
    EGLContext m_context { EGL_NO_CONTEXT };
    int m_major { 0 };
    int m_minor { 0 };
    backend::AdapterFacts m_facts;
    std::shared_ptr<Health> m_health;
    std::unique_ptr<GlThread> m_thread;
    mutable std::mutex m_error_lock;
    mutable std::optional<GpuError> m_posted;
};

// The owner tag of the compositor among the GL users of a thread.
inline constexpr uint8_t kCompositorOwner = 3;

// Opens a device on Mesa's surfaceless display: a robust OpenGL ES 3 context that loses itself
// on a reset, with the driver's errors routed into the health flags. Fails with
// "没有可用的 GPU 适配器：…" when no context can be made and "GPU 初始化失败：…" when the context
// misses what the compositor needs (ES 3.1, the limits of `needs`). Leaves the context current
// on the calling thread.
// With `window`, the device opens on the default X11 display instead, with a config that
// window surfaces of the default visual take.
[[nodiscard]] Result<std::unique_ptr<Gpu>> open(
    const backend::GpuNeeds& needs, bool window = false);

// One rgba8ui texture (integer channels, read by texel fetch), at least 1 × 1. Lives in the
// device's context; dropped off the GL thread of a threaded device, it is deleted there after
// the work recorded before; dropped where another context is current, it is left to its
// context's destruction.
class Tex {
public:
    Tex() = default;
    ~Tex();
    Tex(Tex&& other) noexcept;
    Tex& operator=(Tex&& other) noexcept;
    Tex(const Tex&) = delete;
    Tex& operator=(const Tex&) = delete;

    [[nodiscard]] static Tex make(const Gpu& gpu, uint32_t width, uint32_t height);
    // Keeps the slot's texture when its width is max(width, 1) and its height at least
    // max(height, 1), else replaces it. True when a new texture was made.
    static bool ensure(std::optional<Tex>& slot, const Gpu& gpu, uint32_t width, uint32_t height);

    // Writes `rows` rows of `width` texels at column 0, row y0, from the RGBA bytes of an image
    // `source_width` texels wide (rows start at y0 × source_width × 4). Returns the bytes
    // uploaded: 0 for no rows, no width, or rows the source or the texture does not hold.
    uint64_t upload_rows(const Gpu& gpu, std::span<const uint8_t> source, uint32_t source_width,
        uint32_t y0, uint32_t rows, uint32_t width) const;

    [[nodiscard]] GLuint id() const { return m_id; }
    [[nodiscard]] uint32_t width() const { return m_w; }
    [[nodiscard]] uint32_t height() const { return m_h; }

private:
    void reset();

    GLuint m_id { 0 };
    uint32_t m_w { 0 };
    uint32_t m_h { 0 };
    EGLContext m_context { EGL_NO_CONTEXT };
    const Gpu* m_gpu { nullptr };
};

// A texture edge of at least `v` that is not a power of two (3 at least). llvmpipe compiles a
// sampling variant of the shader per power-of-two class of every bound texture's size; keeping
// all of them out of the power-of-two class keeps one variant for every frame.
[[nodiscard]] constexpr uint32_t npot(uint32_t v)
{
    v = v < 3 ? 3 : v;
    return (v & (v - 1)) == 0 ? v + 1 : v;
}

// The 256-entry dimming table four entries per word, little-endian: entry c is byte c mod 4 of
// word c / 4.
[[nodiscard]] std::array<uint32_t, 64> pack_lut(std::span<const uint8_t, 256> table);

} // namespace zrv::compositor::gpu
