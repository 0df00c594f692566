#include "engine/compositor/gpu/device.h"

#include <EGL/eglext.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace zrv::compositor::gpu {

std::string GpuError::display() const
{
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

void Health::on_lost(std::string message)
{
    {
        std::lock_guard guard(m_lock);
        m_lost_message = std::move(message);
    }
    m_lost.store(true, std::memory_order_release);
}

void Health::mark_lost(std::string_view message)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_lost_message) m_lost_message = std::string(message);
    }
    m_lost.store(true, std::memory_order_release);
}

void Health::on_error(std::string message)
{
    std::lock_guard guard(m_lock);
    if (!m_error) m_error = std::move(message);
}

std::optional<GpuError> Health::fatal() const
{
    const bool is_lost = m_lost.load(std::memory_order_acquire);
    std::lock_guard guard(m_lock);
    if (is_lost) return GpuError { GpuError::Kind::DeviceLost, m_lost_message.value_or("") };
    if (m_error) return GpuError { GpuError::Kind::Validation, *m_error };
    return std::nullopt;
}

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
    if (type != GL_DEBUG_TYPE_ERROR || !user) return;
    const std::string_view text = message
        ? (length >= 0 ? std::string_view(message, static_cast<size_t>(length))
                       : std::string_view(message))
        : std::string_view();
    static_cast<Health*>(const_cast<void*>(user))
        ->on_error(fmt::format("GL 错误 {:#x}：{}", id, text));
}

Result<GpuGl> load_ext(const gl::EglLibrary& egl)
{
    GpuGl ext;
    const char* missing = nullptr;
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

std::string gl_string(const gl::Gles& g, GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(g.glGetString(name));
    return text ? std::string(text) : std::string();
}

uint32_t gl_limit(const gl::Gles& g, GLenum name)
{
    GLint value = 0;
    g.glGetIntegerv(name, &value);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

Result<std::unique_ptr<Gpu>> open(const backend::GpuNeeds& needs, bool window)
{
    auto no_adapter = [](std::string_view why) {
        return Error::make(ErrorKind::Unsupported, fmt::format("没有可用的 GPU 适配器：{}", why));
    };
    auto init_failed = [](std::string_view why) {
        return Error::make(ErrorKind::Unsupported, fmt::format("GPU 初始化失败：{}", why));
    };

    auto shown = gl::open_display(window ? gl::Platform::X11 : gl::Platform::Surfaceless);
    if (shown.is_error()) return no_adapter(shown.error().message);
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
    g.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gpu->m_ext.glDebugMessageCallback(on_debug_message, gpu->m_health.get());
    return gpu;
}

Gpu::~Gpu()
{
    destroy_context();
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
    if (egl.eglGetCurrentContext() != m_context) return;
    egl.eglMakeCurrent(m_display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl::thread_owner() == kCompositorOwner) gl::thread_owner() = 0;
}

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

void Gpu::wait_idle()
{
    if (m_context == EGL_NO_CONTEXT || !m_gl) return;
    if (m_display->egl->eglGetCurrentContext() != m_context) return;
    m_gl->glFinish();
    poll_now();
}

void Gpu::destroy_lost(std::string_view message)
{
    destroy_context();
    m_health->mark_lost(message);
}

Tex::~Tex()
{
    reset();
}

Tex::Tex(Tex&& other) noexcept
    : m_id(std::exchange(other.m_id, 0))
    , m_w(std::exchange(other.m_w, 0))
    , m_h(std::exchange(other.m_h, 0))
    , m_context(std::exchange(other.m_context, EGL_NO_CONTEXT))
    , m_gl(std::exchange(other.m_gl, nullptr))
{
}

Tex& Tex::operator=(Tex&& other) noexcept
{
    if (this != &other) {
        reset();
        m_id = std::exchange(other.m_id, 0);
        m_w = std::exchange(other.m_w, 0);
        m_h = std::exchange(other.m_h, 0);
        m_context = std::exchange(other.m_context, EGL_NO_CONTEXT);
        m_gl = std::exchange(other.m_gl, nullptr);
    }
    return *this;
}

void Tex::reset()
{
    if (m_id == 0) return;
    // Deleting under another context would free that context's texture of the same name.
    auto egl = gl::egl_library();
    if (egl.is_ok() && egl.value()->eglGetCurrentContext() == m_context)
        m_gl->glDeleteTextures(1, &m_id);
    m_id = 0;
}

Tex Tex::make(const Gpu& gpu, uint32_t width, uint32_t height)
{
    Tex tex;
    tex.m_w = std::max<uint32_t>(width, 1);
    tex.m_h = std::max<uint32_t>(height, 1);
    tex.m_context = gpu.context();
    tex.m_gl = &gpu.gl();
    const gl::Gles& g = gpu.gl();
    g.glGenTextures(1, &tex.m_id);
    g.glBindTexture(GL_TEXTURE_2D, tex.m_id);
    gpu.ext().glTexStorage2D(
        GL_TEXTURE_2D, 1, GL_RGBA8UI, static_cast<GLsizei>(tex.m_w), static_cast<GLsizei>(tex.m_h));
    // Integer textures are complete only with nearest filtering.
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return tex;
}

bool Tex::ensure(std::optional<Tex>& slot, const Gpu& gpu, uint32_t width, uint32_t height)
{
    const uint32_t w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
    if (slot && slot->m_id != 0 && slot->m_w == w && slot->m_h >= h) return false;
    slot = make(gpu, w, h);
    return true;
}

uint64_t Tex::upload_rows(const Gpu& gpu, std::span<const uint8_t> source, uint32_t source_width,
    uint32_t y0, uint32_t rows, uint32_t width) const
{
    if (rows == 0 || width == 0 || m_id == 0) return 0;
    const uint64_t pitch = uint64_t { source_width } * 4;
    const uint64_t end = (uint64_t { y0 } + rows) * pitch;
    // Rows outside the source or the texture would read or write out of bounds.
    if (width > source_width || width > m_w || uint64_t { y0 } + rows > m_h || end > source.size())
        return 0;
    const gl::Gles& g = gpu.gl();
    g.glBindTexture(GL_TEXTURE_2D, m_id);
    g.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(source_width));
    g.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(y0), static_cast<GLsizei>(width),
        static_cast<GLsizei>(rows), GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
        source.data() + uint64_t { y0 } * pitch);
    g.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return uint64_t { width } * rows * 4;
}

std::array<uint32_t, 64> pack_lut(std::span<const uint8_t, 256> table)
{
    std::array<uint32_t, 64> words {};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t { table[4 * i] } | uint32_t { table[4 * i + 1] } << 8
            | uint32_t { table[4 * i + 2] } << 16 | uint32_t { table[4 * i + 3] } << 24;
    return words;
}

} // namespace zrv::compositor::gpu
