/*
 * Creates and runs the EGL context behind one WebGL context: its pbuffer, its optional
 * multisampled buffers, its error list and its storage budget. GlCtx::make looks up the GL
 * functions, creates the context and calls resize, which gives it a surface and makes it current
 * before any GL call runs. Clearing is lazy: resize sets clear_pending, and the first draw or read
 * back does the clear. Drawing sets msaa_dirty, and resolve then copies the multisampled picture
 * into framebuffer 0. The owner cell egl::OWNER() and the thread's t_bound record let make_current
 * skip EGL, so code that unbinds or replaces a surface must reset the cell.
 */
#include "engine/game/webgl/ctx.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/game/webgl/egl.h"

namespace zrv::game::webgl {

namespace {
// The owner cell's value while a WebGL context is current. It must differ from 0, which is written
// here whenever nothing is bound or the binding can no longer be relied on.
constexpr uint8_t kOwnerWebGl = 1;
}

// Looks the functions up once per library and keeps the outcome, a failure included, so a second
// call with the same library does no lookups. The returned pointer stays valid after the lock is
// released: entries are never erased, and each sits in its own allocation that map growth does not
// move.
Result<const GlFns*> gl_fns(const gl::EglLibrary& lib)
{
    struct Entry {
        GlFns table;
        std::optional<Error> failure;
    };
    static std::mutex lock;
    static std::map<const gl::EglLibrary*, std::unique_ptr<Entry>> tables;
    std::lock_guard guard(lock);
    auto& entry = tables[&lib];
    if (!entry) {
        entry = std::make_unique<Entry>();
        GlFns& table = entry->table;
        const char* missing = nullptr;
// Keeps the first absent name for the error text. The ES 3 lookup further down has no such check,
// so a driver without those functions still gets a table.
#define ZRV_WEBGL_LOOKUP(name)                                                                     \
    table.name = reinterpret_cast<decltype(table.name)>(lib.eglGetProcAddress(#name));             \
    if (!table.name && !missing) missing = #name;
        ZRV_WEBGL_FUNCTIONS(ZRV_WEBGL_LOOKUP)
#undef ZRV_WEBGL_LOOKUP
#define ZRV_WEBGL_LOOKUP3(name)                                                                    \
    table.name = reinterpret_cast<decltype(table.name)>(lib.eglGetProcAddress(#name));
        ZRV_WEBGL3_FUNCTIONS(ZRV_WEBGL_LOOKUP3)
#undef ZRV_WEBGL_LOOKUP3
        if (missing)
            entry->failure
                = Error::make(ErrorKind::Unsupported, fmt::format("OpenGL ES 缺函数 {}", missing));
    }
    if (entry->failure) return *entry->failure;
    return &entry->table;
}

// The order matters: the context exists before resize, resize makes it current, and every GL query
// after that relies on it. Version 2 fails without an ES 3 context, while version 1 accepts
// either.
Result<std::unique_ptr<GlCtx>> GlCtx::make(const gl::Display& display, int version,
    const ContextAttrs& attrs, uint32_t width, uint32_t height)
{
    auto fns = ZRV_TRY(gl_fns(*display.egl));
    // Antialiasing comes from multisampled buffers of our own (msaa_fbo): the pbuffer itself is
    // single-sampled.
    const EGLint samples = attrs.antialias ? attrs.samples : 0;
    auto config = egl::choose_config(
        display, egl::ConfigRequest { attrs.alpha, attrs.depth, attrs.stencil, 0, version == 2 });
    if (!config) return Error::make(ErrorKind::Unsupported, "没有合用的 EGL config");
    // Robust buffer access: a draw that reads past a buffer reads zeros, never our memory.
    auto made = ZRV_TRY(egl::create_context_ex(display, *config, EGL_NO_CONTEXT, true, false));
    // From here the GlCtx owns the EGL context, so each early error return below destroys it
    // through the destructor.
    std::unique_ptr<GlCtx> ctx(new GlCtx(*fns, display));
    ctx->context = made.context;
    ctx->config = *config;
    ctx->version = version == 2 ? 2 : 1;
    ctx->attrs = attrs;
    auto attr = [&](EGLint name) {
        EGLint value = 0;
        display.egl->eglGetConfigAttrib(display.display, *config, name, &value);
        return value;
    };
    // Records what the chosen config really offers, which may differ from what attrs asked for.
    // Alpha counts from 8 bits up, depth and stencil from a single bit. The sample count stays 0
    // until size_msaa has succeeded.
    ctx->got = Config { attr(EGL_ALPHA_SIZE) >= 8, attr(EGL_DEPTH_SIZE) > 0,
        attr(EGL_STENCIL_SIZE) > 0, 0 };
    if (ctx->version == 2 && made.version < 3)
        return Error::make(ErrorKind::Unsupported, "驱动没有 OpenGL ES 3");
    if (!ctx->resize(width, height))
        return Error::make(ErrorKind::Unsupported,
            fmt::format("eglMakeCurrent 失败：{}", gl::egl_error_name(display.egl->eglGetError())));
    GLint major = 2;
    fns->glGetIntegerv(GL_MAJOR_VERSION, &major);
    // GL_MAJOR_VERSION is an ES 3 query. An ES 2 context answers with an error and leaves the
    // value alone; reading the error here also keeps it out of the game's own error list.
    if (fns->glGetError() != GL_NO_ERROR) major = 2;
    ctx->gl_major = major;
    if (major < 3) {
        // The loader hands out stubs for every name; an ES 2 context has none of these.
#define ZRV_WEBGL_CLEAR3(name) ctx->f.name = nullptr;
        // Clears the pointers in this context's own copy of the table; the shared one from gl_fns
        // keeps them for other contexts. Later tests such as f.glReadBuffer depend on this.
        ZRV_WEBGL3_FUNCTIONS(ZRV_WEBGL_CLEAR3)
#undef ZRV_WEBGL_CLEAR3
    }
    if (const auto* list = reinterpret_cast<const char*>(fns->glGetString(GL_EXTENSIONS))) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const size_t space = rest.find(' ');
            // A space at position 0 means a doubled or leading space, which would otherwise add an
            // empty name.
            if (space != 0) ctx->gl_extensions.emplace_back(rest.substr(0, space));
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
    }
    if (samples > 0 && major >= 3 && ctx->f.glRenderbufferStorageMultisample
        && ctx->f.glBlitFramebuffer) {
        GLint most = 0;
        fns->glGetIntegerv(GL_MAX_SAMPLES, &most);
        // The request is capped by the driver: 16 wanted with a limit of 8 gives 8, and a limit of
        // 0 leaves the context single-sampled.
        const int32_t wanted = std::min<int32_t>(samples, most);
        if (wanted > 0) {
            fns->glGenFramebuffers(1, &ctx->msaa_fbo);
            fns->glGenRenderbuffers(1, &ctx->msaa_color);
            // One renderbuffer serves depth and stencil together, as size_msaa gives it a packed
            // format.
            if (ctx->got.depth || ctx->got.stencil) fns->glGenRenderbuffers(1, &ctx->msaa_depth);
            // Failing here is not an error for the caller. The names go back to 0, which is how
            // resolve and resize recognise a context without multisampling.
            if (!ctx->size_msaa(wanted)) {
                fns->glBindFramebuffer(GL_FRAMEBUFFER, 0);
                fns->glDeleteFramebuffers(1, &ctx->msaa_fbo);
                fns->glDeleteRenderbuffers(1, &ctx->msaa_color);
                if (ctx->msaa_depth) fns->glDeleteRenderbuffers(1, &ctx->msaa_depth);
                ctx->msaa_fbo = ctx->msaa_color = ctx->msaa_depth = 0;
                ctx->got.samples = 0;
            }
        }
    }
    GLint attributes = 16;
    fns->glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    // The preset 16 stands if the query writes nothing, and the clamp keeps the count between 1
    // and 64 whatever the driver reports.
    ctx->max_attribs = uint32_t(std::clamp(attributes, 1, 64));
    if (ctx->version == 2) {
        // WebGL 2 draws restart strips at the largest index of the type.
        fns->glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
        ctx->tracker = Tracker(true);
    }
    return ctx;
}

// Unbinds first, because EGL puts off destroying a context that is still current. Resetting the
// owner cell stops make_current from trusting a t_bound record that names the dead handles. A
// bound host window surface is not destroyed here, as this object does not own it.
GlCtx::~GlCtx()
{
    const gl::EglLibrary& egl = *display.egl;
    if (egl.eglGetCurrentContext() == context) {
        egl.eglMakeCurrent(display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        egl::OWNER() = 0;
    }
    if (surface != EGL_NO_SURFACE) egl.eglDestroySurface(display.display, surface);
    if (context != EGL_NO_CONTEXT) egl.eglDestroyContext(display.display, context);
}

// Switches the default framebuffer between the host's window surface and the pbuffer. Turning it
// on with EGL_NO_SURFACE counts as off.
void GlCtx::bind_window(bool on, EGLSurface surface_of_window)
{
    window_bound = on && surface_of_window != EGL_NO_SURFACE;
    window = window_bound ? surface_of_window : EGL_NO_SURFACE;
    // The surface read from changed: the multisampled picture resolves into it anew.
    msaa_dirty = true;
    // The result can be dropped because make_current itself marks the context lost when it fails.
    if (!lost) (void)make_current();
}

namespace {
// What WebGL last made current on this thread. It holds while the owner cell says WebGL: every
// GL user that makes another context current, or none, changes the cell. Asking EGL instead
// costs a system call a time through glvnd, on every op.
struct Bound {
    EGLContext context { EGL_NO_CONTEXT };
    EGLSurface surface { EGL_NO_SURFACE };
};
// A context is current per thread, so each thread needs its own record.
thread_local Bound t_bound;
} // namespace

bool GlCtx::make_current()
{
    const gl::EglLibrary& egl = *display.egl;
    // Bound to a host window, the default framebuffer is the window surface's back buffer.
    const EGLSurface target = window_bound ? window : surface;
    // All three must match: the owner cell shows that no other GL user has stepped in, and the two
    // handles show that this very context and target were bound last.
    if (egl::OWNER() == kOwnerWebGl && t_bound.context == context && t_bound.surface == target)
        return true;
    // After a failed bind the owner cell is cleared, so the next call asks EGL again and does not
    // take the shortcut.
    if (!egl.eglMakeCurrent(display.display, target, target, context)) {
        egl::OWNER() = 0;
        mark_lost();
        return false;
    }
    egl::OWNER() = kOwnerWebGl;
    t_bound = Bound { context, target };
    return true;
}

namespace {
// llvmpipe allocates object storage in our own process.
constexpr int64_t kMaxObject = int64_t(256) << 20;
// The limit for all objects of one context together, four times the limit for a single one.
constexpr int64_t kMaxContext = int64_t(1) << 30;
}

// Tells whether an object may take the given size, without changing the books. Its old size is
// taken off first, since new storage replaces it: with 1000 MiB in use, growing one object from
// 200 to 256 MiB would give 1056 MiB, above the 1024 MiB limit, so it is refused.
bool GlCtx::fits(uint64_t key, int64_t bytes) const
{
    if (bytes > kMaxObject) return false;
    auto it = object_bytes.find(key);
    const int64_t old = it == object_bytes.end() ? 0 : it->second;
    return total_bytes - old + bytes <= kMaxContext;
}

// Sets the recorded size of one object, so calling it twice with the same size counts once. Size 0
// removes the entry, and for an unknown key it changes nothing. The total must lose the old size
// before the entry is overwritten, or it would drift from the sum of the entries.
void GlCtx::account(uint64_t key, int64_t bytes)
{
    auto it = object_bytes.find(key);
    if (it != object_bytes.end()) {
        total_bytes -= it->second;
        if (bytes == 0) {
            object_bytes.erase(it);
            return;
        }
        it->second = bytes;
    } else if (bytes > 0) {
        object_bytes.emplace(key, bytes);
    }
    total_bytes += bytes;
}

// Reads one GL flag and moves it to the error list, so the game can still fetch an error found by
// an internal check.
bool GlCtx::gl_ok()
{
    const GLenum code = f.glGetError();
    if (code == GL_NO_ERROR) return true;
    error(code);
    return false;
}

void GlCtx::drain_gl_errors()
{
    // The bound keeps a driver that goes on reporting errors from holding the thread here.
    for (int i = 0; i < 8; ++i) {
        const GLenum code = f.glGetError();
        if (code == GL_NO_ERROR) return;
        error(code);
    }
}

void GlCtx::error(uint32_t code)
{
    if (code == 0) return;
    // Two invalid enums and one invalid value leave two entries, kept in the order they first
    // occurred.
    if (std::find(errors.begin(), errors.end(), code) == errors.end()) errors.push_back(code);
}

uint32_t GlCtx::take_error()
{
    // GL's own flags join the list first: each code is one flag, set once however many calls
    // recorded it, whether we or GL noticed.
    drain_gl_errors();
    if (!errors.empty()) {
        const uint32_t code = errors.front();
        // Taking a code removes it, so the same error can be recorded again afterwards.
        errors.erase(errors.begin());
        return code;
    }
    return GL_NO_ERROR;
}

// Belongs before a draw into the default framebuffer: run any later, the pending clear would wipe
// out that draw. It does nothing while the game draws into a framebuffer of its own.
void GlCtx::touch_default()
{
    if (!default_draw) return;
    if (clear_pending) clear_default_now();
    drawn = true;
    msaa_dirty = true;
}

void GlCtx::clear_default_now()
{
    // The game's clear state stays as it set it: saved around the clear.
    GLfloat color[4];
    GLint stencil = 0, framebuffer = 0;
    GLfloat depth = 1;
    GLboolean mask[4], depth_mask = GL_TRUE;
    const GLboolean scissor = f.glIsEnabled(GL_SCISSOR_TEST);
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    f.glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
    f.glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    f.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    f.glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    f.glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    GLint stencil_mask = -1;
    f.glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, default_draw_name());
    // The scissor test and the write masks also limit glClear, so they are opened up to reach
    // every pixel.
    f.glDisable(GL_SCISSOR_TEST);
    f.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    f.glDepthMask(GL_TRUE);
    f.glStencilMask(0xFFFFFFFFu);
    f.glClearColor(0, 0, 0, 0);
    f.glClearDepthf(1);
    f.glClearStencil(0);
    f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    f.glClearColor(color[0], color[1], color[2], color[3]);
    f.glClearDepthf(depth);
    f.glClearStencil(stencil);
    f.glColorMask(mask[0], mask[1], mask[2], mask[3]);
    f.glDepthMask(depth_mask);
    f.glStencilMask(GLuint(stencil_mask));
    if (scissor) f.glEnable(GL_SCISSOR_TEST);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
    clear_pending = false;
    msaa_dirty = true;
}

// The new pbuffer is made before the old one is given up, so if that fails the old surface stays
// in use.
bool GlCtx::resize(uint32_t w, uint32_t h)
{
    const gl::EglLibrary& egl = *display.egl;
    auto pbuffer = egl::create_pbuffer(display, config, w, h);
    if (pbuffer.is_error()) return false;
    if (surface != EGL_NO_SURFACE) {
        if (egl.eglGetCurrentContext() == context) {
            egl.eglMakeCurrent(display.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            egl::OWNER() = 0;
        }
        egl.eglDestroySurface(display.display, surface);
    }
    surface = pbuffer.value();
    width = std::max<uint32_t>(w, 1);
    height = std::max<uint32_t>(h, 1);
    // A new surface may get the handle value of the one just destroyed. Clearing the owner cell
    // forces a real eglMakeCurrent where the comparison with t_bound could wrongly match.
    egl::OWNER() = 0;
    if (!make_current()) return false;
    if (msaa_fbo && !size_msaa(got.samples)) return false;
    // The clear waits until something draws or reads, so resizing several times in a row costs one
    // clear.
    clear_pending = true;
    return true;
}

// Gives the multisampled buffers storage at the current width and height and attaches them to
// msaa_fbo. It serves both the first set-up and every later resize, and needs the context to be
// current.
bool GlCtx::size_msaa(int32_t samples)
{
    // The game's errors stay its own, ours are dropped; its bindings stay as it set them.
    drain_gl_errors();
    GLint renderbuffer = 0, draw = 0;
    f.glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    const GLsizei w = GLsizei(width), h = GLsizei(height);
    f.glBindRenderbuffer(GL_RENDERBUFFER, msaa_color);
    f.glRenderbufferStorageMultisample(
        GL_RENDERBUFFER, samples, got.alpha ? GL_RGBA8 : GL_RGB8, w, h);
    GLint made = 0;
    // Must come before the depth buffer is bound, as it asks about the bound renderbuffer. GL may
    // allocate more samples than requested: if 3 becomes 4, got.samples holds 4 and the next
    // resize asks for 4.
    f.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &made);
    if (msaa_depth) {
        f.glBindRenderbuffer(GL_RENDERBUFFER, msaa_depth);
        f.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
    }
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, msaa_fbo);
    f.glFramebufferRenderbuffer(
        GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color);
    if (got.depth)
        f.glFramebufferRenderbuffer(
            GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaa_depth);
    if (got.stencil)
        f.glFramebufferRenderbuffer(
            GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaa_depth);
    const bool complete
        = f.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f.glBindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer));
    // While the game draws into its default framebuffer, that is ours.
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, default_draw ? msaa_fbo : GLuint(draw));
    for (int i = 0; i < 8 && f.glGetError() != GL_NO_ERROR; ++i) { }
    got.samples = complete ? made : 0;
    msaa_dirty = true;
    return complete && made > 0;
}

// Copies the multisampled colour into the current surface, and returns at once if nothing has
// changed since the last copy.
void GlCtx::resolve()
{
    if (!msaa_fbo || !msaa_dirty) return;
    GLint read = 0, draw = 0;
    f.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    const GLboolean scissor = f.glIsEnabled(GL_SCISSOR_TEST);
    // A blit is clipped by the scissor box, which would leave part of the picture stale.
    if (scissor) f.glDisable(GL_SCISSOR_TEST);
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo);
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Source and destination rectangles are identical because ES 3 requires that when resolving
    // samples. Depth and stencil are not copied.
    f.glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height),
        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    if (scissor) f.glEnable(GL_SCISSOR_TEST);
    msaa_dirty = false;
}

// Fills out with the picture as tightly packed RGBA, top row first and with straight alpha. It
// does not make the context current itself, so the caller has to do that.
void GlCtx::read_back(std::vector<uint8_t>& out)
{
    const size_t row = size_t(width) * 4;
    out.resize(row * height);
    // The clear comes before the resolve: it marks the multisampled picture dirty, so resolve then
    // carries the cleared pixels over.
    if (clear_pending) clear_default_now();
    resolve();
    // GL_BACK as the preset means that where the read buffer is never queried, the restoring step
    // below has nothing to do.
    GLint read_fb = 0, pack_buffer = 0, read_buffer = GL_BACK;
    f.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (version == 2 || gl_major >= 3) {
        // Whatever the game left bound or selected, this read goes to our memory from the
        // drawing buffer's colour.
        f.glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
        f.glGetIntegerv(GL_READ_BUFFER, &read_buffer);
        if (pack_buffer) f.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        if (read_buffer != GL_BACK && f.glReadBuffer) f.glReadBuffer(GL_BACK);
    }
    f.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (version == 2) {
        f.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        f.glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        f.glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    }
    f.glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // The pack settings come back from store, the context's own copy of what the game set, so no
    // queries are needed.
    f.glPixelStorei(GL_PACK_ALIGNMENT, store.pack_alignment);
    if (version == 2) {
        f.glPixelStorei(GL_PACK_ROW_LENGTH, store.pack_row_length);
        f.glPixelStorei(GL_PACK_SKIP_PIXELS, store.pack_skip_pixels);
        f.glPixelStorei(GL_PACK_SKIP_ROWS, store.pack_skip_rows);
    }
    if (read_buffer != GL_BACK && f.glReadBuffer) f.glReadBuffer(GLenum(read_buffer));
    if (pack_buffer) f.glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
    f.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
    // GL's rows run bottom-up.
    std::vector<uint8_t> swap(row);
    // Swaps rows from both ends towards the middle. With a height of 5, rows 0 and 4 and then 1
    // and 3 change places, and row 2 stays.
    for (uint32_t y = 0; y < height / 2; ++y) {
        uint8_t* a = out.data() + size_t(y) * row;
        uint8_t* b = out.data() + size_t(height - 1 - y) * row;
        std::copy(a, a + row, swap.data());
        std::copy(b, b + row, a);
        std::copy(swap.begin(), swap.end(), b);
    }
    for (size_t i = 0; i < out.size(); i += 4) {
        // Without an alpha channel in the attributes the picture is opaque, whatever the buffer
        // holds in its fourth byte.
        if (!attrs.alpha) {
            out[i + 3] = 255;
            continue;
        }
        const uint8_t a = out[i + 3];
        if (!attrs.premultiplied_alpha || a == 255) continue;
        // Undoes premultiplication, rounding to nearest: colour 64 at alpha 128 gives (64 * 255 +
        // 64) / 128 = 128. A colour above its alpha, such as 20 at alpha 10, would give 510 and is
        // capped at 255. Alpha 0 gives black, which avoids dividing by zero.
        for (int c = 0; c < 3; ++c)
            out[i + c] = a == 0 ? 0 : uint8_t(std::min(255, (out[i + c] * 255 + a / 2) / a));
    }
}

} // namespace zrv::game::webgl
