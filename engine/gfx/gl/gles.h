/*
 * Names the OpenGL ES functions in one macro list and turns that list into a struct of typed
 * function pointers. The list is expanded once here, to declare a null pointer per name, and once
 * in the lookup code, to fill each pointer from the same name as a string, so the fields and the
 * lookups cannot drift apart. A caller takes a table from gles(), checks the Result, then calls
 * through the fields, as in table->glClear(mask). Such calls still need a context current on the
 * calling thread, which is neither created nor checked here.
 */
#pragma once

#include <GLES3/gl3.h>

#include "engine/base/result.h"

// The OpenGL ES entry points the engine's GPU paths call, looked up through eglGetProcAddress
// once a context exists (Mesa answers core functions too). One table per loaded EGL library; the
// pointers are the same for every context made through that library.
#define ZRV_GLES_FUNCTIONS(X)                                                                      \
    X(glGetString)                                                                                 \
    X(glGetError)                                                                                  \
    X(glGetIntegerv)                                                                               \
    X(glViewport)                                                                                  \
    X(glScissor)                                                                                   \
    X(glEnable)                                                                                    \
    X(glDisable)                                                                                   \
    X(glClearColor)                                                                                \
    X(glClear)                                                                                     \
    X(glColorMask)                                                                                 \
    X(glBlendFunc)                                                                                 \
    X(glBlendFuncSeparate)                                                                         \
    X(glPixelStorei)                                                                               \
    X(glReadPixels)                                                                                \
    X(glFinish)                                                                                    \
    X(glFlush)                                                                                     \
    X(glGenTextures)                                                                               \
    X(glDeleteTextures)                                                                            \
    X(glBindTexture)                                                                               \
    X(glActiveTexture)                                                                             \
    X(glTexImage2D)                                                                                \
    X(glTexSubImage2D)                                                                             \
    X(glCopyTexImage2D)                                                                            \
    X(glTexParameteri)                                                                             \
    X(glGenFramebuffers)                                                                           \
    X(glDeleteFramebuffers)                                                                        \
    X(glBindFramebuffer)                                                                           \
    X(glFramebufferTexture2D)                                                                      \
    X(glCheckFramebufferStatus)                                                                    \
    X(glGenBuffers)                                                                                \
    X(glDeleteBuffers)                                                                             \
    X(glBindBuffer)                                                                                \
    X(glBufferData)                                                                                \
    X(glBufferSubData)                                                                             \
    X(glCreateShader)                                                                              \
    X(glDeleteShader)                                                                              \
    X(glShaderSource)                                                                              \
    X(glCompileShader)                                                                             \
    X(glGetShaderiv)                                                                               \
    X(glGetShaderInfoLog)                                                                          \
    X(glCreateProgram)                                                                             \
    X(glDeleteProgram)                                                                             \
    X(glAttachShader)                                                                              \
    X(glBindAttribLocation)                                                                        \
    X(glLinkProgram)                                                                               \
    X(glGetProgramiv)                                                                              \
    X(glGetProgramInfoLog)                                                                         \
    X(glUseProgram)                                                                                \
    X(glGetUniformLocation)                                                                        \
    X(glUniform1i)                                                                                 \
    X(glUniform1f)                                                                                 \
    X(glUniform1fv)                                                                                \
    X(glUniform2f)                                                                                 \
    X(glUniform4f)                                                                                 \
    X(glUniform4fv)                                                                                \
    X(glEnableVertexAttribArray)                                                                   \
    X(glDisableVertexAttribArray)                                                                  \
    X(glVertexAttribPointer)                                                                       \
    X(glDrawArrays)                                                                                \
    X(glDrawElements)

namespace zrv::gl {

// Holds one pointer per name in ZRV_GLES_FUNCTIONS, spelled exactly like the GL function. To add a
// function, add its X(...) line to the list; the field and its lookup follow from that. Each
// listed name is mandatory: a library that returns null for even one makes gles() return an error
// instead of a partly filled table, so callers need no null test per field after a successful
// Result. A function that may be absent therefore cannot go in this list without making the whole
// table fail on such libraries.
struct Gles {
// The field type is copied from the prototype in the GL header, so X(glClear) yields a pointer
// with glClear's own parameters, return type and calling convention, and a name the header does
// not declare fails to compile. The leading :: picks the global function and not the member of the
// same name being declared. Since decltype does not evaluate its operand, taking the address here
// creates no link-time reference to the GL library.
#define ZRV_GLES_FIELD(name) decltype(&::name) name = nullptr;
    // Every field starts as null and gets its value in gles(), so a Gles built by hand has nothing
    // that can be called.
    ZRV_GLES_FUNCTIONS(ZRV_GLES_FIELD)
#undef ZRV_GLES_FIELD
};

struct EglLibrary;

// The table of `library`, filled on the first call through its procedure lookup and kept for
// the process; fails with the first missing name.
[[nodiscard]] Result<const Gles*> gles(const EglLibrary& library);
// The table of the system's EGL library.
[[nodiscard]] Result<const Gles*> gles();

} // namespace zrv::gl
