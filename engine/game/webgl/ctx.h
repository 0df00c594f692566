#pragma once

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/result.h"
#include "engine/game/webgl/upload_cache.h"
#include "engine/game/webgl/validate.h"
#include "engine/gfx/gl/egl_library.h"

// One WebGL 1 or 2 context of a mini game: an OpenGL ES context of one EGL display, the
// pbuffer that is its drawing buffer, the errors WebGL reports, the pixel-store shadow and the
// default-framebuffer flags.
#define ZRV_WEBGL_FUNCTIONS(X)                                                                     \
    X(glGetError)                                                                                  \
    X(glGetString)                                                                                 \
    X(glGetIntegerv)                                                                               \
    X(glGetFloatv)                                                                                 \
    X(glGetBooleanv)                                                                               \
    X(glActiveTexture)                                                                             \
    X(glBlendColor)                                                                                \
    X(glBlendEquation)                                                                             \
    X(glBlendEquationSeparate)                                                                     \
    X(glBlendFunc)                                                                                 \
    X(glBlendFuncSeparate)                                                                         \
    X(glClearColor)                                                                                \
    X(glClearDepthf)                                                                               \
    X(glClearStencil)                                                                              \
    X(glColorMask)                                                                                 \
    X(glCullFace)                                                                                  \
    X(glDepthFunc)                                                                                 \
    X(glDepthMask)                                                                                 \
    X(glDepthRangef)                                                                               \
    X(glDisable)                                                                                   \
    X(glEnable)                                                                                    \
    X(glFrontFace)                                                                                 \
    X(glHint)                                                                                      \
    X(glIsEnabled)                                                                                 \
    X(glLineWidth)                                                                                 \
    X(glPixelStorei)                                                                               \
    X(glPolygonOffset)                                                                             \
    X(glSampleCoverage)                                                                            \
    X(glScissor)                                                                                   \
    X(glStencilFunc)                                                                               \
    X(glStencilFuncSeparate)                                                                       \
    X(glStencilMask)                                                                               \
    X(glStencilMaskSeparate)                                                                       \
    X(glStencilOp)                                                                                 \
    X(glStencilOpSeparate)                                                                         \
    X(glViewport)                                                                                  \
    X(glClear)                                                                                     \
    X(glFinish)                                                                                    \
    X(glFlush)                                                                                     \
    X(glBindFramebuffer)                                                                           \
    X(glReadPixels)                                                                                \
    X(glGenBuffers)                                                                                \
    X(glDeleteBuffers)                                                                             \
    X(glBindBuffer)                                                                                \
    X(glBufferData)                                                                                \
    X(glBufferSubData)                                                                             \
    X(glEnableVertexAttribArray)                                                                   \
    X(glDisableVertexAttribArray)                                                                  \
    X(glVertexAttribPointer)                                                                       \
    X(glDrawArrays)                                                                                \
    X(glCreateShader)                                                                              \
    X(glDeleteShader)                                                                              \
    X(glShaderSource)                                                                              \
    X(glCompileShader)                                                                             \
    X(glGetShaderiv)                                                                               \
    X(glGetShaderInfoLog)                                                                          \
    X(glAttachShader)                                                                              \
    X(glCreateProgram)                                                                             \
    X(glDeleteProgram)                                                                             \
    X(glLinkProgram)                                                                               \
    X(glUseProgram)                                                                                \
    X(glGetProgramiv)                                                                              \
    X(glGetProgramInfoLog)                                                                         \
    X(glGetAttribLocation)                                                                         \
    X(glGetUniformLocation)                                                                        \
    X(glUniform4f)                                                                                 \
    X(glGetShaderPrecisionFormat)                                                                  \
    X(glGetBufferParameteriv)                                                                      \
    X(glVertexAttrib4f)                                                                            \
    X(glDrawElements)                                                                              \
    X(glGetActiveAttrib)                                                                           \
    X(glGetActiveUniform)                                                                          \
    X(glDetachShader)                                                                              \
    X(glValidateProgram)                                                                           \
    X(glBindAttribLocation)                                                                        \
    X(glUniform1f)                                                                                 \
    X(glUniform2f)                                                                                 \
    X(glUniform3f)                                                                                 \
    X(glUniform1i)                                                                                 \
    X(glUniform2i)                                                                                 \
    X(glUniform3i)                                                                                 \
    X(glUniform4i)                                                                                 \
    X(glUniform1fv)                                                                                \
    X(glUniform2fv)                                                                                \
    X(glUniform3fv)                                                                                \
    X(glUniform4fv)                                                                                \
    X(glUniform1iv)                                                                                \
    X(glUniform2iv)                                                                                \
    X(glUniform3iv)                                                                                \
    X(glUniform4iv)                                                                                \
    X(glUniformMatrix2fv)                                                                          \
    X(glUniformMatrix3fv)                                                                          \
    X(glUniformMatrix4fv)                                                                          \
    X(glGetUniformfv)                                                                              \
    X(glGetUniformiv)                                                                              \
    X(glVertexAttrib4fv)                                                                           \
    X(glGetVertexAttribfv)                                                                         \
    X(glGetVertexAttribiv)                                                                         \
    X(glGenTextures)                                                                               \
    X(glDeleteTextures)                                                                            \
    X(glBindTexture)                                                                               \
    X(glTexParameterf)                                                                             \
    X(glTexParameteri)                                                                             \
    X(glGetTexParameteriv)                                                                         \
    X(glGetTexParameterfv)                                                                         \
    X(glGenerateMipmap)                                                                            \
    X(glTexImage2D)                                                                                \
    X(glTexSubImage2D)                                                                             \
    X(glCopyTexImage2D)                                                                            \
    X(glCopyTexSubImage2D)                                                                         \
    X(glCompressedTexImage2D)                                                                      \
    X(glCompressedTexSubImage2D)                                                                   \
    X(glGenFramebuffers)                                                                           \
    X(glDeleteFramebuffers)                                                                        \
    X(glFramebufferTexture2D)                                                                      \
    X(glFramebufferRenderbuffer)                                                                   \
    X(glCheckFramebufferStatus)                                                                    \
    X(glGetFramebufferAttachmentParameteriv)                                                       \
    X(glGenRenderbuffers)                                                                          \
    X(glDeleteRenderbuffers)                                                                       \
    X(glBindRenderbuffer)                                                                          \
    X(glRenderbufferStorage)                                                                       \
    X(glGetRenderbufferParameteriv)

// Entry points of OpenGL ES 3 only: missing on an ES 2 context, whatever the loader answers.
#define ZRV_WEBGL3_FUNCTIONS(X)                                                                    \
    X(glGetInteger64v)                                                                             \
    X(glGetUniformuiv)                                                                             \
    X(glGetVertexAttribIiv)                                                                        \
    X(glGetVertexAttribIuiv)                                                                       \
    X(glUniformMatrix2x3fv)                                                                        \
    X(glUniformMatrix3x2fv)                                                                        \
    X(glUniformMatrix2x4fv)                                                                        \
    X(glUniformMatrix4x2fv)                                                                        \
    X(glUniformMatrix3x4fv)                                                                        \
    X(glUniformMatrix4x3fv)                                                                        \
    X(glCopyBufferSubData)                                                                         \
    X(glMapBufferRange)                                                                            \
    X(glUnmapBuffer)                                                                               \
    X(glClearBufferfv)                                                                             \
    X(glClearBufferiv)                                                                             \
    X(glClearBufferuiv)                                                                            \
    X(glClearBufferfi)                                                                             \
    X(glBindBufferRange)                                                                           \
    X(glGetActiveUniformBlockiv)                                                                   \
    X(glGetActiveUniformBlockName)                                                                 \
    X(glGetUniformIndices)                                                                         \
    X(glGetActiveUniformsiv)                                                                       \
    X(glTexImage3D)                                                                                \
    X(glTexSubImage3D)                                                                             \
    X(glCompressedTexImage3D)                                                                      \
    X(glCompressedTexSubImage3D)                                                                   \
    X(glTexStorage3D)                                                                              \
    X(glFramebufferTextureLayer)                                                                   \
    X(glVertexAttribI4i)                                                                           \
    X(glVertexAttribI4ui)                                                                          \
    X(glUniform1ui)                                                                                \
    X(glUniform2ui)                                                                                \
    X(glUniform3ui)                                                                                \
    X(glUniform4ui)                                                                                \
    X(glUniform1uiv)                                                                               \
    X(glUniform2uiv)                                                                               \
    X(glUniform3uiv)                                                                               \
    X(glUniform4uiv)                                                                               \
    X(glGenSamplers)                                                                               \
    X(glDeleteSamplers)                                                                            \
    X(glBindSampler)                                                                               \
    X(glSamplerParameteri)                                                                         \
    X(glSamplerParameterf)                                                                         \
    X(glGetSamplerParameteriv)                                                                     \
    X(glGetSamplerParameterfv)                                                                     \
    X(glGenQueries)                                                                                \
    X(glDeleteQueries)                                                                             \
    X(glBeginQuery)                                                                                \
    X(glEndQuery)                                                                                  \
    X(glGetQueryObjectuiv)                                                                         \
    X(glFenceSync)                                                                                 \
    X(glDeleteSync)                                                                                \
    X(glClientWaitSync)                                                                            \
    X(glWaitSync)                                                                                  \
    X(glGetSynciv)                                                                                 \
    X(glVertexAttribIPointer)                                                                      \
    X(glDrawArraysInstanced)                                                                       \
    X(glDrawElementsInstanced)                                                                     \
    X(glVertexAttribDivisor)                                                                       \
    X(glGenVertexArrays)                                                                           \
    X(glDeleteVertexArrays)                                                                        \
    X(glBindVertexArray)                                                                           \
    X(glBindBufferBase)                                                                            \
    X(glGetUniformBlockIndex)                                                                      \
    X(glUniformBlockBinding)                                                                       \
    X(glGetFragDataLocation)                                                                       \
    X(glDrawBuffers)                                                                               \
    X(glBlitFramebuffer)                                                                           \
    X(glRenderbufferStorageMultisample)                                                            \
    X(glTexStorage2D)                                                                              \
    X(glReadBuffer)                                                                                \
    X(glInvalidateFramebuffer)                                                                     \
    X(glInvalidateSubFramebuffer)                                                                  \
    X(glGetInternalformativ)                                                                       \
    X(glGetIntegeri_v)                                                                             \
    X(glGetInteger64i_v)                                                                           \
    X(glGenTransformFeedbacks)                                                                     \
    X(glDeleteTransformFeedbacks)                                                                  \
    X(glBindTransformFeedback)                                                                     \
    X(glBeginTransformFeedback)                                                                    \
    X(glEndTransformFeedback)                                                                      \
    X(glPauseTransformFeedback)                                                                    \
    X(glResumeTransformFeedback)                                                                   \
    X(glTransformFeedbackVaryings)                                                                 \
    X(glGetTransformFeedbackVarying)

namespace zrv::game::webgl {

struct GlFns {
#define ZRV_WEBGL_FIELD(name) decltype(&::name) name = nullptr;
    ZRV_WEBGL_FUNCTIONS(ZRV_WEBGL_FIELD)
    ZRV_WEBGL3_FUNCTIONS(ZRV_WEBGL_FIELD)
#undef ZRV_WEBGL_FIELD
};

// The table of the GL entry points WebGL calls on contexts of `library`, looked up once per
// library; fails naming the first OpenGL ES 2 one the driver lacks. The ES 3 ones stay null
// where the driver lacks them.
[[nodiscard]] Result<const GlFns*> gl_fns(const gl::EglLibrary& library);

// The attributes a game asks for in getContext, after WebGL's defaults.
struct ContextAttrs {
    bool alpha { true };
    bool depth { true };
    bool stencil { false };
    bool antialias { true };
    bool premultiplied_alpha { true };
    bool preserve_drawing_buffer { false };
    int32_t samples { 4 };
};

// The unpack and pack parameters pixelStorei keeps; the WebGL-only ones never reach GL.
struct PixelStore {
    int32_t unpack_alignment { 4 };
    int32_t pack_alignment { 4 };
    int32_t unpack_row_length { 0 };
    int32_t unpack_image_height { 0 };
    int32_t unpack_skip_pixels { 0 };
    int32_t unpack_skip_rows { 0 };
    int32_t unpack_skip_images { 0 };
    int32_t pack_row_length { 0 };
    int32_t pack_skip_pixels { 0 };
    int32_t pack_skip_rows { 0 };
    bool flip_y { false };
    bool premultiply { false };
    uint32_t colorspace { 0x9244 };
};

class GlCtx {
public:
    // A new context, current on the calling thread. Version 2 asks for OpenGL ES 3.
    static Result<std::unique_ptr<GlCtx>> make(const gl::Display& display, int version,
        const ContextAttrs& attrs, uint32_t width, uint32_t height);
    ~GlCtx();
    GlCtx(const GlCtx&) = delete;
    GlCtx& operator=(const GlCtx&) = delete;

    // Makes the context current when another is; false (and the context marked lost) when
    // EGL refuses.
    bool make_current();
    // Draws into the host's window surface instead of the pbuffer (on), or back; makes the
    // context current on the surface now selected (a failure marks it lost).
    void bind_window(bool on, EGLSurface surface_of_window);
    bool window_bound { false };
    EGLSurface window { EGL_NO_SURFACE };
    // Records a WebGL error; each code once until getError takes it.
    void error(uint32_t code);
    // The oldest recorded error (GL's own flags joined first), else none.
    uint32_t take_error();
    // A pending clear of the drawing buffer is carried out when the default framebuffer is
    // drawn to or read now.
    void touch_default();
    void clear_default_now();
    // A new drawing buffer of the size (at least 1 x 1); its contents start cleared.
    bool resize(uint32_t width, uint32_t height);
    // The drawing buffer, top row first, as straight RGBA of width x height.
    void read_back(std::vector<uint8_t>& out);
    // Notes that an op needs an entry point the driver lacks; the dispatcher reports it.
    void lacks(const char* name) { missing = name; }
    const char* missing { nullptr };
    void mark_lost() { lost = true, lost_reported = false, loss_queued = false; }

    // The context's own copy: entry points its GL version lacks are null.
    GlFns f;
    const gl::Display& display;
    EGLContext context { EGL_NO_CONTEXT };
    EGLSurface surface { EGL_NO_SURFACE };
    EGLConfig config { nullptr };
    int version { 1 };
    // The name of the backend the context runs on.
    std::string_view backend;
    ContextAttrs attrs;
    // What the chosen config really has.
    struct Config {
        bool alpha { false };
        bool depth { false };
        bool stencil { false };
        int32_t samples { 0 };
    } got;
    uint32_t width { 1 };
    uint32_t height { 1 };
    std::vector<uint32_t> errors;
    PixelStore store;
    bool lost { false };
    bool lost_reported { false };
    // The webglcontextlost event of the current loss is queued.
    bool loss_queued { false };
    bool default_draw { true };
    bool default_read { true };
    bool clear_pending { true };
    bool drawn { false };
    // An antialiased drawing buffer: llvmpipe draws a multisampled pbuffer single-sampled, so
    // the game's default framebuffer is drawn into a multisampled framebuffer object of ours,
    // resolved into the pbuffer (or the bound window) before anything reads it. The default
    // read framebuffer stays the pbuffer. 0 without antialiasing.
    GLuint msaa_fbo { 0 };
    GLuint msaa_color { 0 };
    GLuint msaa_depth { 0 };
    bool msaa_dirty { false };
    // The framebuffer GL draws into for the game's default one.
    [[nodiscard]] GLuint default_draw_name() const { return msaa_fbo; }
    // Storage for the multisampled buffers at the drawing buffer's size; false when GL refuses.
    bool size_msaa(int32_t samples);
    // Brings the pbuffer (or window) up to date with what was drawn into the multisampled
    // buffers.
    void resolve();
    // The buffers, vertex arrays and pointers draws read, for the range checks.
    Tracker tracker { false };
    uint32_t max_attribs { 16 };
    // What each attribute's current value was last set as (vertexAttrib*f, I4i or I4ui): GL
    // reads an integer value back only through the getter of its own kind.
    enum class AttribKind : uint8_t { Float, Int, Uint };
    std::vector<AttribKind> attrib_kinds;
    void set_attrib_kind(uint32_t index, AttribKind kind)
    {
        if (index >= attrib_kinds.size()) attrib_kinds.resize(index + 1, AttribKind::Float);
        attrib_kinds[index] = kind;
    }
    [[nodiscard]] AttribKind attrib_kind(uint32_t index) const
    {
        return index < attrib_kinds.size() ? attrib_kinds[index] : AttribKind::Float;
    }
    // What each 2D texture last received from a game canvas, so an unchanged canvas is not
    // sent again; a restored context starts with an empty one.
    UploadCache uploads;
    // Storage GL holds for this context, by object, against the per-context total.
    bool fits(uint64_t key, int64_t bytes) const;
    void account(uint64_t key, int64_t bytes);
    int64_t total_bytes { 0 };
    std::unordered_map<uint64_t, int64_t> object_bytes;
    // Sizes of texture levels and renderbuffers by storage key; the image each framebuffer
    // has at COLOR_ATTACHMENT0; the framebuffers bound for drawing and reading.
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> image_sizes;
    std::unordered_map<uint32_t, uint64_t> fbo_color;
    uint32_t draw_fbo { 0 };
    uint32_t read_fbo { 0 };
    // The read buffer readBuffer set, per framebuffer (0 for the default one); a framebuffer not
    // named reads its first one (BACK for the default, COLOR_ATTACHMENT0 for an object).
    std::unordered_map<uint32_t, uint32_t> read_buffers;
    // The framebuffer bound for reading has its read buffer NONE: reads from it (readPixels,
    // copyTex(Sub)Image2D, blitFramebuffer) are INVALID_OPERATION and never reach the driver.
    [[nodiscard]] bool reads_nothing() const
    {
        auto it = read_buffers.find(read_fbo);
        return it != read_buffers.end() && it->second == 0;
    }
    // Before a read of whatever framebuffer is bound: a pending clear of the default one.
    void touch_read()
    {
        if (!default_read) return;
        if (clear_pending) clear_default_now();
        resolve();
    }
    // The size of the framebuffer bound for reading (0 when it has no colour image).
    [[nodiscard]] int64_t read_width() const { return read_size().first; }
    [[nodiscard]] int64_t read_height() const { return read_size().second; }
    [[nodiscard]] std::pair<int32_t, int32_t> read_size() const
    {
        if (default_read) return { int32_t(width), int32_t(height) };
        auto fb = fbo_color.find(read_fbo);
        if (fb == fbo_color.end()) return { 0, 0 };
        auto it = image_sizes.find(fb->second);
        return it == image_sizes.end() ? std::pair<int32_t, int32_t> { 0, 0 } : it->second;
    }
    // WebGL 2 fences by the id handed to script.
    std::unordered_map<uint32_t, GLsync> syncs;
    uint32_t next_sync { 1 };
    // Reads GL's error after a call; a code the game must see is kept for getError. Errors
    // GL held from earlier calls are moved to the list first (drain_gl_errors), so each
    // answer belongs to its own call.
    bool gl_ok();
    void drain_gl_errors();
    // The shaders made here, by name: the source the game gave and, when the front-end check
    // refused it, the log that refusal reports.
    struct Shader {
        bool vertex { false };
        std::string source;
        bool refused { false };
        std::string log;
    };
    std::unordered_map<uint32_t, Shader> shaders;
    // The WebGL extensions the game enabled, named as the extension table writes them.
    std::vector<std::string> enabled;
    // What the driver reports: the OpenGL ES major version and its extension names.
    int gl_major { 2 };
    std::vector<std::string> gl_extensions;
    [[nodiscard]] bool has_enabled(std::string_view name) const
    {
        return std::find(enabled.begin(), enabled.end(), name) != enabled.end();
    }

private:
    GlCtx(const GlFns& fns, const gl::Display& d)
        : f(fns)
        , display(d)
    {
    }
};

} // namespace zrv::game::webgl
