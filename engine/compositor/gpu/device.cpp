/*
 * Opens an OpenGL ES context over EGL and gives the compositor one place to run GL calls, upload
 * pixels and own textures. run(), sync() and upload() execute at once or, with a GL thread, record
 * into a batch; submit() queues that batch as a frame, while sync() and drain() queue it and wait.
 * The GL thread takes batches in order and polls for a context reset after each. Driver errors and
 * resets collect in Health. open() leaves the context current on the calling thread, and
 * set_threaded(true) releases it there before the GL thread takes it.
 */
#include "engine/compositor/gpu/device.h"

#include <EGL/eglext.h>
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/thread.h"

namespace zrv::compositor::gpu {

namespace {

// Uploads of at least this many bytes are not copied for the GL thread (see Gpu::upload).
constexpr size_t kStageLimit = size_t { 1 } << 20;

// CPU time of the calling thread, so time spent blocked does not count. 2 s and 500000 ns give
// 2000.5 ms.
double thread_cpu_ms()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

// One unit of recorded GL work: a job, or (without one) rows of the frame's staging memory
// into a texture.
struct GlOp {
    // Empty for an upload: loop() then uses the fields below, which a job leaves at zero.
    std::function<void()> job;
    GLenum target { 0 };
    GLuint texture { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t layer { 0 };
    uint32_t width { 0 };
    uint32_t rows { 0 };
    // An offset and not a pointer, because the staging vector may reallocate as later uploads are
    // appended. Two uploads of 100x10 pixels sit at offsets 0 and 4000.
    size_t offset { 0 };
};

// The work handed over together, with the staging memory its uploads read. Batches are kept
// for reuse, so their staging memory is not faulted in again frame after frame.
struct GlBatch {
    std::vector<GlOp> ops;
    std::vector<uint8_t> staging;
    // Handed over as a frame (not work the caller waits for).
    bool frame { false };
};

// Shared by two threads: the user's thread records and hands over, the GL thread runs loop(). The
// queue, the free list, the counters and m_stop are guarded by m_lock; m_rec is not, as loop()
// does not touch it.
class GlThread {
public:
    explicit GlThread(Gpu& gpu)
        : m_gpu(gpu)
    {
        m_thread = std::thread([this] { loop(); });
        // loop() may already be running here, but here() is first asked on the GL thread from
        // inside a batch, and a batch can be queued only after construction.
        m_id = m_thread.get_id();
    }
    ~GlThread() { stop(); }
    // Runs everything recorded and handed over, then ends the thread (which lets the context
    // go). The device still points here meanwhile: its GL work still runs on this thread.
    void stop()
    {
        if (!m_thread.joinable()) return;
        // Queued before m_stop is set, so the loop still finds the last recorded work: it ends
        // once the queue is empty, not as soon as it sees the flag.
        hand_over(false);
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    GlThread(const GlThread&) = delete;
    GlThread& operator=(const GlThread&) = delete;

    [[nodiscard]] bool here() const { return std::this_thread::get_id() == m_id; }

    // The batch the user's thread records into.
    GlBatch& recording()
    {
        // hand_over() moves m_rec away, so the first recording after it picks up a finished batch
        // with its memory still allocated, or a new one if none is free yet.
        if (!m_rec) {
            std::lock_guard lock(m_lock);
            if (!m_free.empty()) {
                m_rec = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!m_rec) m_rec = std::make_unique<GlBatch>();
        return *m_rec;
    }

    // Hands the recorded batch over; with `one_ahead`, first waits until nothing handed over
    // earlier still runs.
    void hand_over(bool one_ahead)
    {
        // With nothing recorded there is no batch to queue and also no wait, even with one_ahead.
        if (!m_rec || m_rec->ops.empty()) return;
        m_rec->frame = one_ahead;
        std::unique_lock lock(m_lock);
        // Bounds the lead of the user's thread to one frame. With 2 batches handed over and 1
        // finished, the third waits here until m_finished is 2, then m_handed becomes 3. The wait
        // drops the lock, so the GL thread can count its batch as finished.
        if (one_ahead) m_done.wait(lock, [&] { return m_finished == m_handed; });
        m_queue.push_back(std::move(m_rec));
        ++m_handed;
        lock.unlock();
        m_wake.notify_one();
    }

    void wait_all()
    {
        // Work still being recorded has to go first, or the wait would return without it having
        // run.
        hand_over(false);
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [&] { return m_finished == m_handed; });
    }

    [[nodiscard]] double cpu_ms() const
    {
        std::lock_guard lock(m_lock);
        return m_cpu_ms;
    }

private:
    void loop()
    {
        set_current_thread_name("zorv-gpu-gl");
        (void)m_gpu.make_current();
        for (;;) {
            std::unique_ptr<GlBatch> batch;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                // The wait ended with an empty queue, so m_stop is set and all work handed over
                // has run.
                if (m_queue.empty()) break;
                // Taken out under the lock but run without it, so the user's thread can record and
                // queue while GL calls are in progress.
                batch = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const double start = thread_cpu_ms();
            for (GlOp& op : batch->ops) {
                if (op.job)
                    op.job();
                else
                    m_gpu.upload(op.target, op.texture, op.x, op.y, op.layer, op.width, op.rows,
                        batch->staging.data() + op.offset, size_t { op.width } * 4);
            }
            // A reset the driver reports reaches the health flags the user's thread reads.
            m_gpu.poll_now();
            const double spent = thread_cpu_ms() - start;
            // Cleared before the batch counts as finished: what the jobs captured is destroyed on
            // this thread before a waiter goes on. Clearing a vector keeps its capacity, which is
            // what makes reuse of the batch worthwhile.
            batch->ops.clear();
            batch->staging.clear();
            {
                std::lock_guard lock(m_lock);
                // Batches queued by a wait or by stop() are left out of the figure; those queued
                // by submit() count.
                if (batch->frame) m_cpu_ms += spent;
                ++m_finished;
                // Two spare batches are kept; a further one is freed here along with its staging
                // memory.
                if (m_free.size() < 2) m_free.push_back(std::move(batch));
            }
            m_done.notify_all();
        }
        // A context can be current on one thread at a time, so it has to be let go here before
        // another thread can take it over.
        m_gpu.release_current();
    }

    Gpu& m_gpu;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::unique_ptr<GlBatch>> m_queue;
    std::vector<std::unique_ptr<GlBatch>> m_free;
    std::unique_ptr<GlBatch> m_rec;
    // Batches queued and batches completed since the start. They are equal exactly when the GL
    // thread has nothing queued or running, which is what the waits on m_done test.
    uint64_t m_handed { 0 };
    uint64_t m_finished { 0 };
    double m_cpu_ms { 0 };
    bool m_stop { false };
    std::thread m_thread;
    std::thread::id m_id;
};

std::string GpuError::display() const
{
    // Validation leaves the switch to share the final return, so a value outside the enum also
    // gets a text.
    switch (kind) {
    case Kind::DeviceLost:
        return fmt::format("GPU 设备丢失：{}", text);
    case Kind::Validation:
        break;
    case Kind::SurfaceLost:
        return fmt::format("surface 无法恢复：{}", text);
    case Kind::Readback:
        return fmt::format("读回失败：{}", text);
    }
    return fmt::format("GPU 校验错误：{}", text);
}

// Replaces an earlier message, unlike mark_lost(), so the text shown is that of the latest loss
// the driver reported. The message is stored before the flag, so a reader that sees the flag finds
// the text.
void Health::on_lost(std::string message)
{
    {
        std::lock_guard guard(m_lock);
        m_lost_message = std::move(message);
    }
    m_lost.store(true, std::memory_order_release);
}

// Keeps a message that is already there: after a reported "GuiltyContextReset", a later
// mark_lost() leaves that text in place.
void Health::mark_lost(std::string_view message)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_lost_message) m_lost_message = std::string(message);
    }
    m_lost.store(true, std::memory_order_release);
}

// Keeps the first error, since those after it are often just its consequences.
void Health::on_error(std::string message)
{
    std::lock_guard guard(m_lock);
    if (!m_error) m_error = std::move(message);
}

// A lost device wins over a validation error. Nothing is cleared, so once set, the same condition
// is reported on each later call.
std::optional<GpuError> Health::fatal() const
{
    const bool is_lost = m_lost.load(std::memory_order_acquire);
    std::lock_guard guard(m_lock);
    if (is_lost) return GpuError { GpuError::Kind::DeviceLost, m_lost_message.value_or("") };
    if (m_error) return GpuError { GpuError::Kind::Validation, *m_error };
    return std::nullopt;
}

// Builds the facts from plain strings and limits, without a context. A renderer text containing
// "llvmpipe" gives AdapterType::Cpu; one with none of the three names, matched by case, gives
// Other.
backend::AdapterFacts facts_from_strings(std::string_view renderer, std::string_view vendor,
    std::string_view version, uint32_t max_texture_2d, uint32_t max_array_layers)
{
    backend::AdapterFacts facts;
    facts.api = backend::GpuApi::Gl;
    const bool software = renderer.find("llvmpipe") != std::string_view::npos
        || renderer.find("softpipe") != std::string_view::npos
        || renderer.find("SwiftShader") != std::string_view::npos;
    facts.device_type = software ? backend::AdapterType::Cpu : backend::AdapterType::Other;
    facts.name = std::string(renderer);
    facts.driver = std::string(vendor);
    facts.driver_info = std::string(version);
    facts.max_texture_dimension_2d = max_texture_2d;
    facts.max_texture_array_layers = max_array_layers;
    return facts;
}

namespace {

// The first driver error of the context goes into the health flags; notes and performance
// hints are not errors.
void GL_APIENTRY on_debug_message(
    GLenum, GLenum type, GLuint id, GLenum, GLsizei length, const GLchar* message, const void* user)
{
    // Runs inside a driver call, so it just filters and stores. The user pointer is the Health
    // object given at registration.
    if (type != GL_DEBUG_TYPE_ERROR || !user) return;
    // A negative length means the message is null-terminated; otherwise the length counts and a
    // terminator is not relied on.
    const std::string_view text = message
        ? (length >= 0 ? std::string_view(message, static_cast<size_t>(length))
                       : std::string_view(message))
        : std::string_view();
    static_cast<Health*>(const_cast<void*>(user))
        ->on_error(fmt::format("GL 错误 {:#x}：{}", id, text));
}

// Looks up the entry points that are not in the gl::Gles table. One missing name fails the whole
// load, and the error names the first one not found.
Result<GpuGl> load_ext(const gl::EglLibrary& egl)
{
    GpuGl ext;
    const char* missing = nullptr;
// Uses the member's name as the symbol to look up, so each member of GpuGl listed here must be
// spelled exactly like its GL function.
#define ZRV_GPU_LOOKUP(name)                                                                       \
    ext.name = reinterpret_cast<decltype(ext.name)>(egl.eglGetProcAddress(#name));                 \
    if (!ext.name && !missing) missing = #name;
    ZRV_GPU_LOOKUP(glTexStorage2D)
    ZRV_GPU_LOOKUP(glTexStorage3D)
    ZRV_GPU_LOOKUP(glTexSubImage3D)
    ZRV_GPU_LOOKUP(glGetGraphicsResetStatus)
    ZRV_GPU_LOOKUP(glDebugMessageCallback)
    ZRV_GPU_LOOKUP(glCopyImageSubData)
    ZRV_GPU_LOOKUP(glFramebufferTextureLayer)
    ZRV_GPU_LOOKUP(glGetUniformBlockIndex)
    ZRV_GPU_LOOKUP(glUniformBlockBinding)
    ZRV_GPU_LOOKUP(glGetActiveUniformBlockiv)
    ZRV_GPU_LOOKUP(glGetUniformIndices)
    ZRV_GPU_LOOKUP(glGetActiveUniformsiv)
    ZRV_GPU_LOOKUP(glBindBufferBase)
    ZRV_GPU_LOOKUP(glGenVertexArrays)
    ZRV_GPU_LOOKUP(glBindVertexArray)
    ZRV_GPU_LOOKUP(glDeleteVertexArrays)
#undef ZRV_GPU_LOOKUP
    if (missing) return Error::make(ErrorKind::Unsupported, fmt::format("缺 {}", missing));
    return ext;
}

// glGetString returns null on an error, which a std::string must not be built from; it becomes an
// empty text.
std::string gl_string(const gl::Gles& g, GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(g.glGetString(name));
    return text ? std::string(text) : std::string();
}

// Stays 0 if the query fails, so the size checks in open() refuse the device whenever they need
// more than 0.
uint32_t gl_limit(const gl::Gles& g, GLenum name)
{
    GLint value = 0;
    g.glGetIntegerv(name, &value);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

Result<std::unique_ptr<Gpu>> open(const backend::GpuNeeds& needs, bool window)
{
    // Both failures carry ErrorKind::Unsupported and differ in their text: no_adapter is used up
    // to the creation of the context, init_failed from making it current onwards.
    auto no_adapter = [](std::string_view why) {
        return Error::make(ErrorKind::Unsupported, fmt::format("没有可用的 GPU 适配器：{}", why));
    };
    auto init_failed = [](std::string_view why) {
        return Error::make(ErrorKind::Unsupported, fmt::format("GPU 初始化失败：{}", why));
    };

    auto shown = gl::open_display(window ? gl::Platform::X11 : gl::Platform::Surfaceless);
    if (shown.is_error()) return no_adapter(shown.error().message);
    // The device stores the address of this display, so the display has to outlive the Gpu.
    const gl::Display& d = *shown.value();
    const gl::EglLibrary& egl = *d.egl;
    if (!d.has_extension("EGL_KHR_surfaceless_context"))
        return no_adapter("EGL 没有 EGL_KHR_surfaceless_context");

    // An RGBA8 config of OpenGL ES 3 (the compositor renders into framebuffer objects; the
    // config only has to make the context).
    // A window takes a config without alpha: those match the default 24-bit visual.
    const EGLint alpha = window ? 0 : 8;
    const EGLint wanted[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
        window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, alpha, EGL_NONE };
    EGLConfig configs[64];
    EGLint count = 0;
    if (!egl.eglChooseConfig(d.display, wanted, configs, 64, &count)) count = 0;
    EGLConfig config = nullptr;
    for (EGLint i = 0; i < count && !config; ++i) {
        // EGL treats the requested channel sizes as minimums, so the list can hold deeper formats.
        // For a window, a config with 8 alpha bits satisfies the request for 0 but is passed over
        // here, as 8 != 0.
        bool exact = true;
        for (const EGLint channel :
            { EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE, EGL_ALPHA_SIZE }) {
            EGLint bits = 0;
            egl.eglGetConfigAttrib(d.display, configs[i], channel, &bits);
            exact = exact && bits == (channel == EGL_ALPHA_SIZE ? alpha : 8);
        }
        if (exact) config = configs[i];
    }
    if (!config) return no_adapter("没有 OpenGL ES 3 的 RGBA8 配置");
    if (!egl.eglBindAPI(EGL_OPENGL_ES_API))
        return no_adapter(
            fmt::format("eglBindAPI 失败：{}", gl::egl_error_name(egl.eglGetError())));

    // A robust context loses itself on a reset instead of going on with undefined contents;
    // the compositor then falls back to the CPU.
    std::vector<EGLint> attributes { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1 };
    if (d.has_extension("EGL_EXT_create_context_robustness")) {
        attributes.insert(attributes.end(),
            { EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT, EGL_TRUE,
                EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT,
                EGL_LOSE_CONTEXT_ON_RESET_EXT });
    }
    attributes.push_back(EGL_NONE);
    EGLContext context = egl.eglCreateContext(d.display, config, EGL_NO_CONTEXT, attributes.data());
    if (context == EGL_NO_CONTEXT)
        return no_adapter(
            fmt::format("eglCreateContext 失败：{}", gl::egl_error_name(egl.eglGetError())));

    std::unique_ptr<Gpu> gpu(new Gpu());
    gpu->m_display = &d;
    gpu->m_config = config;
    gpu->m_context = context;
    // Created before make_current(), which records a lost context in it, and later handed to the
    // driver as the user pointer of the debug callback.
    gpu->m_health = std::make_shared<Health>();
    if (auto made = gpu->make_current(); made.is_error()) return init_failed(made.error().message);

    auto table = gl::gles();
    if (table.is_error()) return init_failed(table.error().message);
    gpu->m_gl = table.value();
    auto ext = load_ext(egl);
    if (ext.is_error()) return init_failed(ext.error().message);
    gpu->m_ext = ext.value();
    const gl::Gles& g = *gpu->m_gl;
    g.glGetIntegerv(GL_MAJOR_VERSION, &gpu->m_major);
    g.glGetIntegerv(GL_MINOR_VERSION, &gpu->m_minor);
    gpu->m_facts = facts_from_strings(gl_string(g, GL_RENDERER), gl_string(g, GL_VENDOR),
        gl_string(g, GL_VERSION), gl_limit(g, GL_MAX_TEXTURE_SIZE),
        gl_limit(g, GL_MAX_ARRAY_TEXTURE_LAYERS));

    // GL limits cannot be raised: a device that is too small for the output is refused here.
    const backend::AdapterFacts& f = gpu->m_facts;
    if (f.max_texture_dimension_2d < needs.max_texture_dimension_2d)
        return init_failed(fmt::format("纹理边长上限 {} 小于需要的 {}", f.max_texture_dimension_2d,
            needs.max_texture_dimension_2d));
    if (f.max_texture_array_layers < needs.array_layers)
        return init_failed(fmt::format(
            "纹理数组层数上限 {} 小于需要的 {}", f.max_texture_array_layers, needs.array_layers));

    g.glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes the driver call back on the thread that made the failing GL call,
    // before that call returns, so the error is in Health by the time the next call starts.
    g.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gpu->m_ext.glDebugMessageCallback(on_debug_message, gpu->m_health.get());
    return gpu;
}

Gpu::~Gpu()
{
    // The GL thread has to finish first: its remaining jobs use the context, and it must release
    // the context before it is destroyed.
    set_threaded(false);
    destroy_context();
}

void Gpu::set_threaded(bool on)
{
    if (on == threaded()) return;
    if (!on) {
        // Stopped before the pointer is reset, so that work still running finds the GL thread
        // through m_thread. Afterwards the context is current on no thread, and the caller needs
        // make_current() before further GL calls.
        m_thread->stop();
        m_thread.reset();
        return;
    }
    // Has to be called on the thread that holds the context; the new thread could not make it
    // current otherwise.
    release_current();
    m_thread = std::make_unique<GlThread>(*this);
}

// Without a GL thread the answer is true for whichever thread asks; the caller must then have the
// context current itself.
bool Gpu::on_gl_thread() const
{
    return !m_thread || m_thread->here();
}

// When recorded, the job runs after this returns, so it must capture by value or refer to things
// that live until the batch is done.
void Gpu::run(std::function<void()> job) const
{
    if (on_gl_thread()) {
        job();
        return;
    }
    m_thread->recording().ops.push_back(GlOp { std::move(job) });
}

void Gpu::sync(const std::function<void()>& job) const
{
    if (on_gl_thread()) {
        job();
        return;
    }
    // Capturing by reference works because wait_all() returns after the batch has run. The job
    // joins what is already recorded, so earlier uploads and draws run before it, and the caller
    // also waits for frames handed over before.
    m_thread->recording().ops.push_back(GlOp { [&job] { job(); } });
    m_thread->wait_all();
}

// Source rows are pitch bytes apart, and pitch must be a multiple of 4. Takes one of three ways:
// uploading from the caller's memory while it waits, staging a copy, or calling GL directly. An
// empty area or texture 0 is ignored.
void Gpu::upload(GLenum target, GLuint texture, int32_t x, int32_t y, int32_t layer, uint32_t width,
    uint32_t rows, const uint8_t* source, size_t pitch) const
{
    if (width == 0 || rows == 0 || texture == 0) return;
    const size_t row_bytes = size_t { width } * 4;
    // 512x512 pixels are exactly 1048576 bytes and take this way; 512x511 are staged. The nested
    // call runs on the GL thread, where both recording branches are skipped.
    if (!on_gl_thread() && row_bytes * rows >= kStageLimit) {
        // Copying a large image would cost the caller about what the driver's own copy costs:
        // the GL thread uploads it from the caller's memory while the caller waits.
        sync([&] { upload(target, texture, x, y, layer, width, rows, source, pitch); });
        return;
    }
    if (!on_gl_thread()) {
        // The frame keeps its own copy: the caller may change its pixels before the GL thread
        // gets to them.
        GlBatch& batch = m_thread->recording();
        const size_t offset = batch.staging.size();
        batch.staging.resize(offset + row_bytes * rows);
        uint8_t* out = batch.staging.data() + offset;
        // Staged rows are packed without gaps, which is why loop() passes width * 4 as their
        // pitch. Wider source rows are copied one by one, leaving out the bytes beyond the width.
        if (pitch == row_bytes) {
            std::memcpy(out, source, row_bytes * rows);
        } else {
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(out + r * row_bytes, source + r * pitch, row_bytes);
        }
        batch.ops.push_back(GlOp { {}, target, texture, x, y, layer, width, rows, offset });
        return;
    }
    const gl::Gles& g = *m_gl;
    g.glBindTexture(target, texture);
    g.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL counts the row length in pixels, not bytes: a pitch of 400 is 100 pixels. It is context
    // state, so it goes back to 0 below, or later uploads would read with this stride.
    g.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
    if (target == GL_TEXTURE_2D_ARRAY)
        m_ext.glTexSubImage3D(target, 0, x, y, layer, static_cast<GLsizei>(width),
            static_cast<GLsizei>(rows), 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, source);
    else
        g.glTexSubImage2D(target, 0, x, y, static_cast<GLsizei>(width), static_cast<GLsizei>(rows),
            GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, source);
    g.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Ends a frame. Blocks while an earlier batch is still running, then returns without waiting for
// this one. Does nothing without a GL thread, where the calls have already been made.
void Gpu::submit() const
{
    if (m_thread && !m_thread->here()) m_thread->hand_over(true);
}

// On the GL thread itself this must not wait: the running batch counts as finished only after its
// jobs return, so the wait would not end.
void Gpu::drain() const
{
    if (m_thread && !m_thread->here()) m_thread->wait_all();
}

// Keeps the first error until take_error() collects it; those posted in between are dropped.
void Gpu::post_error(GpuError error) const
{
    std::lock_guard lock(m_error_lock);
    if (!m_posted) m_posted = std::move(error);
}

// Empties the slot, so an error is handed out once, unlike the lasting state in Health.
std::optional<GpuError> Gpu::take_error() const
{
    std::lock_guard lock(m_error_lock);
    return std::exchange(m_posted, std::nullopt);
}

double Gpu::gl_thread_ms() const
{
    return m_thread ? m_thread->cpu_ms() : 0.0;
}

void Gpu::destroy_context()
{
    if (m_context == EGL_NO_CONTEXT) return;
    const gl::EglLibrary& egl = *m_display->egl;
    if (egl.eglGetCurrentContext() == m_context) {
        // No debug message may reach the health flags after they are gone.
        if (m_gl) m_ext.glDebugMessageCallback(nullptr, nullptr);
        egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        gl::thread_owner() = 0;
    }
    // A context current on another thread is freed when that thread releases it.
    egl.eglDestroyContext(m_display->display, m_context);
    // Marks the context as gone, so a second call, such as the destructor's after destroy_lost(),
    // returns at the top.
    m_context = EGL_NO_CONTEXT;
}

Result<void> Gpu::make_current()
{
    if (m_context == EGL_NO_CONTEXT) {
        auto lost = m_health ? m_health->fatal() : std::nullopt;
        return Error::make(
            ErrorKind::Unsupported, lost ? lost->display() : std::string("GPU 设备已释放"));
    }
    const gl::EglLibrary& egl = *m_display->egl;
    // Both must hold: the marker alone does not show which context is current, and the context
    // alone does not show who owns the thread. A window surface bound with the context stays bound
    // on this path.
    if (gl::thread_owner() == kCompositorOwner && egl.eglGetCurrentContext() == m_context)
        return {};
    if (!egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
        const EGLint code = egl.eglGetError();
        if (code == EGL_CONTEXT_LOST && m_health) m_health->on_lost("EGL_CONTEXT_LOST");
        return Error::make(ErrorKind::Unsupported,
            fmt::format("eglMakeCurrent 失败：{}", gl::egl_error_name(code)));
    }
    gl::thread_owner() = kCompositorOwner;
    return {};
}

void Gpu::release_current()
{
    if (m_context == EGL_NO_CONTEXT) return;
    const gl::EglLibrary& egl = *m_display->egl;
    // A context that is not current on this thread is left alone, along with whatever is current
    // instead.
    if (egl.eglGetCurrentContext() != m_context) return;
    egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl::thread_owner() == kCompositorOwner) gl::thread_owner() = 0;
}

// The reset status can be asked only of the current context, so elsewhere this returns without an
// answer. Any reset goes to Health as a loss, which fatal() then reports.
void Gpu::poll_now()
{
    if (m_context == EGL_NO_CONTEXT || !m_gl) return;
    if (m_display->egl->eglGetCurrentContext() != m_context) return;
    switch (m_ext.glGetGraphicsResetStatus()) {
    case GL_NO_ERROR:
        return;
    case GL_GUILTY_CONTEXT_RESET:
        m_health->on_lost("GuiltyContextReset");
        return;
    case GL_INNOCENT_CONTEXT_RESET:
        m_health->on_lost("InnocentContextReset");
        return;
    default:
        m_health->on_lost("UnknownContextReset");
        return;
    }
}

// Blocks until the GPU has finished, then picks up a reset that happened meanwhile. With a GL
// thread the context is current there, so a call from another thread returns at once.
void Gpu::wait_idle()
{
    if (m_context == EGL_NO_CONTEXT || !m_gl) return;
    if (m_display->egl->eglGetCurrentContext() != m_context) return;
    m_gl->glFinish();
    poll_now();
}

// After this, make_current() fails with the loss message. A reason the driver gave earlier is kept
// over the one passed here.
void Gpu::destroy_lost(std::string_view message)
{
    destroy_context();
    m_health->mark_lost(message);
}

Tex::~Tex()
{
    reset();
}

// The source ends with id 0, so its destructor deletes nothing and the texture has one owner.
Tex::Tex(Tex&& other) noexcept
    : m_id(std::exchange(other.m_id, 0))
    , m_w(std::exchange(other.m_w, 0))
    , m_h(std::exchange(other.m_h, 0))
    , m_context(std::exchange(other.m_context, EGL_NO_CONTEXT))
    , m_gpu(std::exchange(other.m_gpu, nullptr))
{
}

Tex& Tex::operator=(Tex&& other) noexcept
{
    if (this != &other) {
        // Gives up the texture held so far before its id is overwritten.
        reset();
        m_id = std::exchange(other.m_id, 0);
        m_w = std::exchange(other.m_w, 0);
        m_h = std::exchange(other.m_h, 0);
        m_context = std::exchange(other.m_context, EGL_NO_CONTEXT);
        m_gpu = std::exchange(other.m_gpu, nullptr);
    }
    return *this;
}

// Uses the stored device pointer, so the Gpu must outlive its textures. Without a texture it does
// nothing.
void Tex::reset()
{
    if (m_id == 0) return;
    const GLuint id = std::exchange(m_id, 0);
    const Gpu* gpu = std::exchange(m_gpu, nullptr);
    if (!gpu) return;
    // Deleting under another context would free that context's texture of the same name.
    if (!gpu->on_gl_thread()) {
        // Captures copies because the Tex may be gone when the job runs. The deletion is queued
        // behind what is already recorded, so earlier draws still find the texture.
        gpu->run([gpu, id] { gpu->gl().glDeleteTextures(1, &id); });
        return;
    }
    auto egl = gl::egl_library();
    if (egl.is_ok() && egl.value()->eglGetCurrentContext() == m_context)
        gpu->gl().glDeleteTextures(1, &id);
}

// Creates storage of a fixed size with undefined contents. A side of 0 becomes 1, since GL refuses
// empty storage.
Tex Tex::make(const Gpu& gpu, uint32_t width, uint32_t height)
{
    Tex tex;
    tex.m_w = std::max<uint32_t>(width, 1);
    tex.m_h = std::max<uint32_t>(height, 1);
    tex.m_context = gpu.context();
    tex.m_gpu = &gpu;
    // Has to wait, not just record: the GL thread writes the id into this local object. With a GL
    // thread, making a texture therefore also waits for the frames before it.
    gpu.sync([&] {
        const gl::Gles& g = gpu.gl();
        g.glGenTextures(1, &tex.m_id);
        g.glBindTexture(GL_TEXTURE_2D, tex.m_id);
        gpu.ext().glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8UI, static_cast<GLsizei>(tex.m_w),
            static_cast<GLsizei>(tex.m_h));
        // Integer textures are complete only with nearest filtering.
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    });
    return tex;
}

bool Tex::ensure(std::optional<Tex>& slot, const Gpu& gpu, uint32_t width, uint32_t height)
{
    const uint32_t w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
    // The width must match exactly, while a taller texture is kept. With 800x1200 held, 800x1000
    // returns false and 801x1000 makes a new one. True tells the caller that the old contents are
    // gone and must be uploaded again.
    if (slot && slot->m_id != 0 && slot->m_w == w && slot->m_h >= h) return false;
    slot = make(gpu, w, h);
    return true;
}

// Row y0 of the source goes to row y0 of the texture, so the source starts at row 0 of the image.
// Returns the bytes uploaded, 0 also when the range is refused.
uint64_t Tex::upload_rows(const Gpu& gpu, std::span<const uint8_t> source, uint32_t source_width,
    uint32_t y0, uint32_t rows, uint32_t width) const
{
    if (rows == 0 || width == 0 || m_id == 0) return 0;
    const uint64_t pitch = uint64_t { source_width } * 4;
    // In 64 bits, so large values do not wrap past the check. With source_width 100, y0 10 and
    // rows 5, the pitch is 400, reading starts at byte 4000 and the source must hold 6000.
    const uint64_t end = (uint64_t { y0 } + rows) * pitch;
    // Rows outside the source or the texture would read or write out of bounds.
    if (width > source_width || width > m_w || uint64_t { y0 } + rows > m_h || end > source.size())
        return 0;
    gpu.upload(GL_TEXTURE_2D, m_id, 0, static_cast<int32_t>(y0), 0, width, rows,
        source.data() + uint64_t { y0 } * pitch, size_t(pitch));
    return uint64_t { width } * rows * 4;
}

std::array<uint32_t, 64> pack_lut(std::span<const uint8_t, 256> table)
{
    std::array<uint32_t, 64> words {};
    // Entry v lands in word v / 4 at bit 8 * (v % 4): entry 5 is in word 1, bits 8 to 15, and the
    // bytes 0, 1, 2, 3 give 0x03020100. Widening before the shift keeps entries from 128 up out of
    // a signed int's sign bit.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t { table[4 * i] } | uint32_t { table[4 * i + 1] } << 8
            | uint32_t { table[4 * i + 2] } << 16 | uint32_t { table[4 * i + 3] } << 24;
    return words;
}

} // namespace zrv::compositor::gpu
