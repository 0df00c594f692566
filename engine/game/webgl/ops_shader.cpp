/*
 * Carries out the shader and program operations of a WebGL context. ops_shader switches on an
 * operation number, reads the arguments by position from `a`, calls GL through the function table
 * in ctx.f and leaves the answer in out.rval. Shader source waits in ctx.shaders until the compile
 * operation has had it checked, so a source must be set before the compile that is to use it.
 * Links, program switches and program deletions are passed on to ctx.tracker. A GL mistake by the
 * script is recorded in the context and the operation still counts as handled, while a failed
 * Result stands for a script exception.
 */
#include "engine/game/webgl/args.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "engine/game/webgl/extensions.h"
#include "engine/game/webgl/shader_check.h"

namespace zrv::game::webgl {

namespace {

// The vertex attribute locations a linked program reads; none when the link failed.
std::vector<uint32_t> attribute_locations(GlCtx& ctx, GLuint program)
{
    const GlFns& f = ctx.f;
    std::vector<uint32_t> out;
    GLint linked = 0, count = 0;
    // A program that failed to link gives an empty list, and the link operation hands that to the
    // tracker like any other result.
    f.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return out;
    f.glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[1024];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        f.glGetActiveAttrib(program, GLuint(i), sizeof name, &length, &size, &type, name);
        // A query that fails leaves length at 0 and the name buffer unwritten, so the name must
        // not be read before this test.
        if (length <= 0) continue;
        const GLint at = f.glGetAttribLocation(program, name);
        // Built-in inputs such as gl_VertexID can be listed as active, but they have no location
        // and read no vertex array.
        if (at < 0) continue;
        // A matrix attribute takes one location per column. In the non-square names the first
        // number is the column count, so a mat2x3 takes two locations and a mat3x2 takes three.
        int columns = 1;
        switch (type) {
        case GL_FLOAT_MAT2:
        case GL_FLOAT_MAT2x3:
        case GL_FLOAT_MAT2x4:
            columns = 2;
            break;
        case GL_FLOAT_MAT3:
        case GL_FLOAT_MAT3x2:
        case GL_FLOAT_MAT3x4:
            columns = 3;
            break;
        case GL_FLOAT_MAT4:
        case GL_FLOAT_MAT4x2:
        case GL_FLOAT_MAT4x3:
            columns = 4;
            break;
        default:
            break;
        }
        // A mat3 with size 1 found at location 4 gives 3 * 1 = 3 slots, so 4, 5 and 6 are added.
        // Adding only `at` would leave out the later columns.
        const int slots = columns * std::max(size, 1);
        for (int k = 0; k < slots; ++k)
            out.push_back(uint32_t(at + k));
    }
    return out;
}

// The active uniform whose locations include `location`: its type, or none.
std::optional<GLenum> uniform_type_at(GlCtx& ctx, GLuint program, GLint location)
{
    // GL has no query that leads from a location back to its uniform. This walks the active
    // uniforms and asks for the location of each element until one matches, so the cost grows with
    // the number of array elements in the program.
    const GlFns& f = ctx.f;
    GLint count = 0;
    f.glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[1024];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        f.glGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
        if (length <= 0) continue;
        std::string base(name, size_t(length));
        // GL reports an array under the name of its first element, such as "weights[0]". Cutting
        // that to "weights" lets the loop below build the name of each element.
        if (const size_t bracket = base.find('[');
            bracket != std::string::npos && base.compare(bracket, std::string::npos, "[0]") == 0)
            base.resize(bracket);
        // An array need not have its elements at neighbouring locations, so each one is asked for
        // by name. Size 3 tries "weights[0]", "weights[1]" and "weights[2]", while size 1 tries
        // the bare name once.
        for (GLint k = 0; k < std::max(size, 1); ++k) {
            const std::string element = size > 1 ? fmt::format("{}[{}]", base, k) : base;
            if (f.glGetUniformLocation(program, element.c_str()) == location) return type;
        }
    }
    return std::nullopt;
}

// getUniform: the value at a location, typed by the uniform that location belongs to. GL
// writes at most a 4 x 4 matrix; the buffer always has room for one.
Result<void> get_uniform(GlCtx& ctx, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    const GLuint program = a.u(0);
    const GLint location = a.i32(1);
    // A missing program answers null and records no error.
    if (program == 0) {
        out.rval.setNull();
        return {};
    }
    // The type has to be known before the read, because it decides which GL getter is used, how
    // many components come back and what kind of script value they become.
    const auto type = uniform_type_at(ctx, program, location);
    if (!type) {
        ctx.error(kInvalidOperation);
        out.rval.setNull();
        return {};
    }
    // The starting values, one integer component, serve the types that reach the default case:
    // plain ints, bools and samplers, whose value is a texture unit number.
    enum class Read { F, I, U };
    Read read = Read::I;
    size_t n = 1;
    switch (*type) {
    case GL_FLOAT:
        read = Read::F;
        break;
    case GL_FLOAT_VEC2:
    case GL_FLOAT_VEC3:
    case GL_FLOAT_VEC4:
        // The enum values for vectors of two, three and four follow one another, so the distance
        // from the first gives the length: GL_FLOAT_VEC3 is 2 + 1 = 3. The integer, boolean and
        // unsigned cases below use the same sum.
        read = Read::F, n = 2 + (*type - GL_FLOAT_VEC2);
        break;
    case GL_FLOAT_MAT2:
        read = Read::F, n = 4;
        break;
    case GL_FLOAT_MAT3:
        read = Read::F, n = 9;
        break;
    case GL_FLOAT_MAT4:
        read = Read::F, n = 16;
        break;
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2:
        read = Read::F, n = 6;
        break;
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2:
        read = Read::F, n = 8;
        break;
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3:
        read = Read::F, n = 12;
        break;
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
        n = 2 + (*type - GL_INT_VEC2);
        break;
    case GL_BOOL_VEC2:
    case GL_BOOL_VEC3:
    case GL_BOOL_VEC4:
        n = 2 + (*type - GL_BOOL_VEC2);
        break;
    case GL_UNSIGNED_INT:
        read = Read::U;
        break;
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
        read = Read::U, n = 2 + (*type - GL_UNSIGNED_INT_VEC2);
        break;
    default:
        break;
    }
    if (read == Read::F) {
        // The buffer starts at zero, so a read that GL refuses yields zeros and not stray stack
        // contents. A single float becomes a plain number, and anything longer becomes a typed
        // array of n elements.
        GLfloat v[16] = {};
        f.glGetUniformfv(program, location, v);
        if (n == 1)
            out.rval.setNumber(double(v[0]));
        else
            ZRV_TRY(set_typed(out.cx, out.rval, Typed::F32, v, n));
        return {};
    }
    if (read == Read::U) {
        ZRV_GL_NEED_VOID(ctx, glGetUniformuiv);
        GLuint v[16] = {};
        f.glGetUniformuiv(program, location, v);
        if (n == 1)
            out.rval.setNumber(double(v[0]));
        else
            ZRV_TRY(set_typed(out.cx, out.rval, Typed::U32, v, n));
        return {};
    }
    GLint v[16] = {};
    f.glGetUniformiv(program, location, v);
    // GL hands booleans back as integers, so they are read with the integer getter and turned into
    // true or false afterwards. The range test relies on the three boolean vector enums being
    // consecutive.
    const bool boolean = *type == GL_BOOL || (*type >= GL_BOOL_VEC2 && *type <= GL_BOOL_VEC4);
    if (boolean && n == 1) {
        out.rval.setBoolean(v[0] != 0);
    } else if (boolean) {
        // Four entries are enough because n is at most 4 for a boolean vector. The values need no
        // rooting: a boolean refers to nothing on the garbage-collected heap.
        JS::Value values[4];
        for (size_t i = 0; i < n; ++i)
            values[i] = JS::BooleanValue(v[i] != 0);
        ZRV_TRY(set_array(out.cx, out.rval, std::span<const JS::Value>(values, n)));
    } else if (n == 1) {
        out.rval.setInt32(v[0]);
    } else {
        ZRV_TRY(set_typed(out.cx, out.rval, Typed::I32, v, n));
    }
    return {};
}

} // namespace

// True means the operation was dealt with here, even when all it did was record a GL error. False
// comes only from the default case and means the number is not one of these operations. A failed
// Result means a script exception is to be passed on.
Result<bool> ops_shader(GlCtx& ctx, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    // Setting this first lets the operations that have no answer simply return.
    out.rval.setUndefined();
    // GL answers a failed create with name 0, which the script sees as null.
    auto name_or_null = [&](GLuint name) {
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
    };
    // Fetches a log in two steps, first its length and then its text. With no log GL reports
    // length 0, the second step is skipped and the answer is an empty string.
    auto info_log = [&](bool shader, GLuint name) -> Result<void> {
        GLint length = 0;
        if (shader)
            f.glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
        else
            f.glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        // The length comes from the driver, so it is bounded before it sizes an allocation: a
        // negative value becomes 0, and the ceiling is 1 << 20, or 1048576 bytes.
        std::string log(size_t(std::clamp(length, 0, 1 << 20)), '\0');
        GLsizei written = 0;
        if (!log.empty()) {
            if (shader)
                f.glGetShaderInfoLog(name, GLsizei(log.size()), &written, log.data());
            else
                f.glGetProgramInfoLog(name, GLsizei(log.size()), &written, log.data());
        }
        // GL's length counts the closing NUL but `written` does not. An 11-character log asks for
        // 12 bytes and writes 11, so the resize drops the NUL from the script's string.
        log.resize(size_t(std::clamp<GLsizei>(written, 0, GLsizei(log.size()))));
        return out.str(log);
    };
    // Queries one integer and answers with a boolean for the status names or a number for the
    // rest. When GL refuses the query, value keeps its 0 and the answer is false or 0.
    auto parameter = [&](bool shader, GLuint name, uint32_t pname) {
        GLint value = 0;
        if (shader)
            f.glGetShaderiv(name, pname, &value);
        else
            f.glGetProgramiv(name, pname, &value);
        switch (pname) {
        case GL_COMPILE_STATUS:
        case GL_LINK_STATUS:
        case GL_DELETE_STATUS:
        case GL_VALIDATE_STATUS:
            out.rval.setBoolean(value != 0);
            break;
        default:
            out.rval.setInt32(value);
        }
    };
    switch (op) {
    case kCreateShader: {
        const uint32_t type = a.u(0);
        // WebGL has just these two shader stages, so other types are refused before GL sees them.
        if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        const GLuint name = f.glCreateShader(type);
        // The record keeps the stage because check_shader needs it at compile time. A failed
        // create gets no record, so 0 is never a key that this operation adds.
        if (name) ctx.shaders[name] = GlCtx::Shader { type == GL_VERTEX_SHADER, {}, false, {} };
        name_or_null(name);
        return true;
    }
    case kDeleteShader:
        if (a.u(0) == 0) return true;
        f.glDeleteShader(a.u(0));
        // GL keeps a deleted shader alive while it is attached to a program, but its record goes
        // at once. A later source or compile call on this name then finds nothing and records an
        // invalid value.
        ctx.shaders.erase(a.u(0));
        return true;
    case kShaderSource: {
        // The source reaches GL when it compiles, after the check.
        auto it = ctx.shaders.find(a.u(0));
        // An unknown name is an error, while name 0 is passed over silently. The compile operation
        // follows the same rule.
        if (it == ctx.shaders.end()) {
            if (a.u(0)) ctx.error(kInvalidValue);
            return true;
        }
        // The latest source before a compile wins. The refusal flag and the log are left alone
        // here, so they go on describing the last compile.
        it->second.source = a.s(1);
        return true;
    }
    case kCompileShader: {
        auto it = ctx.shaders.find(a.u(0));
        if (it == ctx.shaders.end()) {
            if (a.u(0)) ctx.error(kInvalidValue);
            return true;
        }
        GlCtx::Shader& shader = it->second;
        const std::vector<std::string_view> glsl = glsl_extensions(ctx);
        ShaderVerdict verdict = check_shader(shader.source, shader.vertex, ctx.version, glsl);
        // Both fields are rewritten on each compile, so a corrected source clears an earlier
        // refusal. The log is moved out of the verdict, and only verdict.ok is used after that.
        shader.refused = !verdict.ok;
        shader.log = std::move(verdict.log);
        // A refused shader compiles as one that fails at once, so a program linking it fails
        // too and no earlier source of the shader stays in use.
        static constexpr std::string_view kRefused = "#error refused\n";
        // Either choice is a view of text that outlives the GL call, and GL makes its own copy of
        // it. The length goes along explicitly, so the text is not searched for a closing NUL.
        const std::string_view text = verdict.ok ? std::string_view(shader.source) : kRefused;
        const GLchar* source = text.data();
        const GLint length = clamp_int<GLint>(text.size());
        f.glShaderSource(it->first, 1, &source, &length);
        f.glCompileShader(it->first);
        return true;
    }
    case kGetShaderParameter: {
        const uint32_t pname = a.u(1);
        if (a.u(0) == 0) {
            out.rval.setNull();
            return true;
        }
        // With the extension enabled this query is answered true without asking GL. Without it,
        // the same number falls through to the invalid enum below.
        if (pname == 0x91B1 && ctx.has_enabled("KHR_parallel_shader_compile")) {
            out.rval.setBoolean(true);
            return true;
        }
        if (pname != GL_COMPILE_STATUS) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        // A refused shader needs no special case here. GL was given the #error text in its place,
        // so its compile status is already false.
        parameter(true, a.u(0), pname);
        return true;
    }
    case kGetShaderInfoLog: {
        if (a.u(0) == 0) {
            out.rval.setNull();
            return true;
        }
        auto it = ctx.shaders.find(a.u(0));
        // GL's own log would talk about the #error line, which the script never wrote. The message
        // from the check is given instead.
        if (it != ctx.shaders.end() && it->second.refused) {
            ZRV_TRY(out.str(it->second.log));
            return true;
        }
        ZRV_TRY(info_log(true, a.u(0)));
        return true;
    }
    case kAttachShader:
        f.glAttachShader(a.u(0), a.u(1));
        return true;
    case kCreateProgram:
        name_or_null(f.glCreateProgram());
        return true;
    case kDetachShader:
        // GL is called only when both names are present. A missing program or shader is ignored
        // without an error.
        if (a.u(0) && a.u(1)) f.glDetachShader(a.u(0), a.u(1));
        return true;
    case kDeleteProgram:
        if (a.u(0) == 0) return true;
        f.glDeleteProgram(a.u(0));
        ctx.tracker.delete_program(a.u(0));
        return true;
    case kLinkProgram: {
        const GLuint program = a.u(0);
        if (program == 0) return true;
        f.glLinkProgram(program);
        // Linking can move attributes to other locations, so the list is read again after each
        // link and replaces what the tracker was told before.
        ctx.tracker.linked(program, attribute_locations(ctx, program));
        return true;
    }
    case kUseProgram:
        f.glUseProgram(a.u(0));
        // GL refuses a program that is not linked and keeps the previous one in use. The tracker
        // is moved on only after GL has accepted the switch, so the two do not drift apart.
        if (ctx.gl_ok()) ctx.tracker.use_program(a.u(0));
        return true;
    case kValidateProgram:
        if (a.u(0)) f.glValidateProgram(a.u(0));
        return true;
    case kGetActiveAttrib:
    case kGetActiveUniform: {
        const GLuint program = a.u(0);
        const uint32_t index = a.u(1);
        GLint active = 0;
        if (program)
            f.glGetProgramiv(program,
                op == kGetActiveAttrib ? GL_ACTIVE_ATTRIBUTES : GL_ACTIVE_UNIFORMS, &active);
        // The count is raised to at least 0 before it becomes unsigned, since -1 would turn into
        // 4294967295 and let any index through. With 3 active entries, 0 to 2 pass and 3 is an
        // invalid value.
        if (!program || !ctx.gl_ok() || index >= uint32_t(std::max(active, 0))) {
            ctx.error(kInvalidValue);
            out.rval.setNull();
            return true;
        }
        char name[1024];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        if (op == kGetActiveAttrib)
            f.glGetActiveAttrib(program, index, sizeof name, &length, &size, &type, name);
        else
            f.glGetActiveUniform(program, index, sizeof name, &length, &size, &type, name);
        // The object and the value are rooted because each of the engine calls that follow may run
        // the garbage collector, which can move or free what it cannot see.
        JS::RootedObject info(out.cx, JS_NewPlainObject(out.cx));
        if (!info) return js::pending_exception();
        JS::RootedValue v(out.cx, JS::Int32Value(size));
        if (!JS_SetProperty(out.cx, info, "size", v)) return js::pending_exception();
        v.setNumber(double(type));
        if (!JS_SetProperty(out.cx, info, "type", v)) return js::pending_exception();
        // The new string is held by a bare pointer, so it has to go into the rooted value before
        // the next engine call that may collect. The length is capped at 1023, which leaves out
        // the closing NUL.
        JSString* text = JS_NewStringCopyN(
            out.cx, name, size_t(std::clamp<GLsizei>(length, 0, GLsizei(sizeof name - 1))));
        if (!text) return js::pending_exception();
        v.setString(text);
        if (!JS_SetProperty(out.cx, info, "name", v)) return js::pending_exception();
        out.rval.setObject(*info);
        return true;
    }
    case kBindAttribLocation: {
        const std::string name = a.s(2);
        // GL applies the binding at the next link. A program that is already linked keeps its
        // present locations until then.
        if (a.u(0)) f.glBindAttribLocation(a.u(0), a.u(1), name.c_str());
        return true;
    }
    case kGetUniform:
        ZRV_TRY(get_uniform(ctx, a, out));
        return true;
    case kGetTranslatedShaderSource:
        ZRV_TRY(out.str(""));
        return true;
    case kGetFragDataLocation: {
        ZRV_GL_NEED(ctx, glGetFragDataLocation);
        const std::string name = a.s(1);
        // GL itself answers -1 for a name that is no fragment output, and a missing program gets
        // the same answer.
        out.rval.setInt32(a.u(0) ? f.glGetFragDataLocation(a.u(0), name.c_str()) : -1);
        return true;
    }
    case kGetUniformBlockIndex: {
        ZRV_GL_NEED(ctx, glGetUniformBlockIndex);
        const std::string name = a.s(1);
        // The index goes through a double because GL_INVALID_INDEX is 4294967295, which does not
        // fit a signed 32-bit value.
        out.rval.setNumber(
            double(a.u(0) ? f.glGetUniformBlockIndex(a.u(0), name.c_str()) : GL_INVALID_INDEX));
        return true;
    }
    case kGetActiveUniformBlockParameter: {
        ZRV_GL_NEED(ctx, glGetActiveUniformBlockiv);
        const GLuint program = a.u(0), index = a.u(1);
        const uint32_t pname = a.u(2);
        if (program == 0) {
            out.rval.setNull();
            return true;
        }
        // This is the one parameter with a list for an answer, so the number of uniforms in the
        // block is asked for first to size the buffer.
        if (pname == GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES) {
            GLint count = 0;
            f.glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
            if (!ctx.gl_ok()) {
                out.rval.setNull();
                return true;
            }
            // One spare element keeps the buffer from being empty when the block reports no
            // uniforms. It is left out of the answer: a count of 3 makes a list of 4 and an array
            // of 3.
            std::vector<GLint> list(size_t(std::clamp(count, 0, 1 << 16)) + 1, 0);
            f.glGetActiveUniformBlockiv(program, index, pname, list.data());
            ZRV_TRY(set_typed(out.cx, out.rval, Typed::U32, list.data(), list.size() - 1));
            return true;
        }
        // Each of these writes a single value. Other names are refused before GL is called.
        const bool known = pname == GL_UNIFORM_BLOCK_BINDING || pname == GL_UNIFORM_BLOCK_DATA_SIZE
            || pname == GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS
            || pname == GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER
            || pname == GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER;
        if (!known) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        GLint v[4] = {};
        f.glGetActiveUniformBlockiv(program, index, pname, v);
        // The two "referenced by" answers are flags and become booleans. The others are sizes,
        // counts or binding points, read as unsigned.
        if (!ctx.gl_ok())
            out.rval.setNull();
        else if (pname == GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER
            || pname == GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER)
            out.rval.setBoolean(v[0] != 0);
        else
            out.rval.setNumber(double(uint32_t(v[0])));
        return true;
    }
    case kGetActiveUniformBlockName: {
        ZRV_GL_NEED(ctx, glGetActiveUniformBlockName);
        if (a.u(0) == 0) {
            out.rval.setNull();
            return true;
        }
        char name[1024];
        GLsizei length = 0;
        f.glGetActiveUniformBlockName(a.u(0), a.u(1), sizeof name, &length, name);
        // On failure the name buffer holds nothing usable, so this test has to come before the
        // string is built.
        if (!ctx.gl_ok()) {
            out.rval.setNull();
            return true;
        }
        ZRV_TRY(out.str(std::string_view(
            name, size_t(std::clamp<GLsizei>(length, 0, GLsizei(sizeof name - 1))))));
        return true;
    }
    case kTransformFeedbackVaryings: {
        ZRV_GL_NEED(ctx, glTransformFeedbackVaryings);
        JS::RootedValueVector list(out.cx);
        const bool listed = ZRV_TRY(plain_array(out.cx, a.v(1), list));
        if (a.u(0) == 0 || !listed) {
            ctx.error(kInvalidValue);
            return true;
        }
        std::vector<std::string> names;
        // Elements that are not strings are left out, so names can be shorter than the script's
        // list.
        for (const JS::Value& v : list)
            if (v.isString())
                names.push_back(js::string_to_utf8(out.cx, v.toString()).value_or(std::string()));
        // The pointers are gathered only once names is complete. Adding a string later could move
        // the others and leave these pointing at old memory, so names must stay unchanged until GL
        // returns.
        std::vector<const GLchar*> pointers;
        for (const std::string& n : names)
            pointers.push_back(n.c_str());
        // GL records the names now and uses them at the next link.
        f.glTransformFeedbackVaryings(a.u(0), GLsizei(pointers.size()), pointers.data(), a.u(2));
        return true;
    }
    case kGetTransformFeedbackVarying: {
        ZRV_GL_NEED(ctx, glGetTransformFeedbackVarying);
        const GLuint program = a.u(0);
        const uint32_t index = a.u(1);
        GLint count = 0;
        if (program) f.glGetProgramiv(program, GL_TRANSFORM_FEEDBACK_VARYINGS, &count);
        // The count comes from the last link, not from names set since. The index is checked in
        // the same way as for active attributes and uniforms.
        if (!program || !ctx.gl_ok() || index >= uint32_t(std::max(count, 0))) {
            ctx.error(kInvalidValue);
            out.rval.setNull();
            return true;
        }
        char name[1024];
        GLsizei length = 0, size = 0;
        GLenum type = 0;
        f.glGetTransformFeedbackVarying(program, index, sizeof name, &length, &size, &type, name);
        // The script gets an object of the same shape as for an active attribute, with size, type
        // and name, and the same rooting rules hold while it is built.
        JS::RootedObject info(out.cx, JS_NewPlainObject(out.cx));
        if (!info) return js::pending_exception();
        JS::RootedValue v(out.cx, JS::Int32Value(size));
        if (!JS_SetProperty(out.cx, info, "size", v)) return js::pending_exception();
        v.setNumber(double(type));
        if (!JS_SetProperty(out.cx, info, "type", v)) return js::pending_exception();
        JSString* text = JS_NewStringCopyN(
            out.cx, name, size_t(std::clamp<GLsizei>(length, 0, GLsizei(sizeof name - 1))));
        if (!text) return js::pending_exception();
        v.setString(text);
        if (!JS_SetProperty(out.cx, info, "name", v)) return js::pending_exception();
        out.rval.setObject(*info);
        return true;
    }
    case kGetUniformIndices: {
        ZRV_GL_NEED(ctx, glGetUniformIndices);
        JS::RootedValueVector list(out.cx);
        const bool listed = ZRV_TRY(plain_array(out.cx, a.v(1), list));
        if (a.u(0) == 0 || !listed) {
            out.rval.setNull();
            return true;
        }
        std::vector<std::string> names;
        for (const JS::Value& v : list)
            if (v.isString())
                names.push_back(js::string_to_utf8(out.cx, v.toString()).value_or(std::string()));
        std::vector<const GLchar*> pointers;
        for (const std::string& n : names)
            pointers.push_back(n.c_str());
        // The list starts out as "no such uniform". If GL refuses the call, the script then sees
        // that value and not 0, which is a real uniform's index.
        std::vector<GLuint> indices(names.size(), GL_INVALID_INDEX);
        if (!names.empty())
            f.glGetUniformIndices(a.u(0), GLsizei(names.size()), pointers.data(), indices.data());
        // A plain vector will do here, because numbers are not garbage-collected and need no
        // rooting.
        std::vector<JS::Value> values;
        for (GLuint i : indices)
            values.push_back(JS::NumberValue(double(i)));
        ZRV_TRY(set_array(out.cx, out.rval, values));
        return true;
    }
    case kGetActiveUniforms: {
        ZRV_GL_NEED(ctx, glGetActiveUniformsiv);
        JS::RootedValueVector list(out.cx);
        const bool listed = ZRV_TRY(plain_array(out.cx, a.v(1), list));
        const uint32_t pname = a.u(2);
        if (a.u(0) == 0 || !listed) {
            out.rval.setNull();
            return true;
        }
        std::vector<GLuint> indices;
        for (const JS::Value& v : list)
            if (v.isNumber()) {
                const double d = v.toNumber();
                // Converting a double outside the target's range is undefined in C++, so the ends
                // are handled first. NaN and -3 become 0, 5000000000 becomes 0xFFFFFFFF, and 2.7
                // is cut to 2.
                indices.push_back(std::isnan(d) || d < 0 ? 0
                        : d > 4294967295.0               ? 0xFFFFFFFFu
                                                         : GLuint(d));
            }
        std::vector<GLint> answers(indices.size(), 0);
        if (!indices.empty())
            f.glGetActiveUniformsiv(
                a.u(0), GLsizei(indices.size()), indices.data(), pname, answers.data());
        if (!ctx.gl_ok()) {
            out.rval.setNull();
            return true;
        }
        // Row-major is a yes or no question and becomes a boolean. The rest stay signed, because
        // GL answers -1 for such things as the block index of a uniform outside any block.
        std::vector<JS::Value> values;
        for (GLint v : answers)
            values.push_back(
                pname == GL_UNIFORM_IS_ROW_MAJOR ? JS::BooleanValue(v != 0) : JS::Int32Value(v));
        ZRV_TRY(set_array(out.cx, out.rval, values));
        return true;
    }
    case kUniformBlockBinding:
        ZRV_GL_NEED(ctx, glUniformBlockBinding);
        if (a.u(0)) f.glUniformBlockBinding(a.u(0), a.u(1), a.u(2));
        return true;
    case kGetProgramParameter:
        parameter(false, a.u(0), a.u(1));
        return true;
    case kGetProgramInfoLog:
        ZRV_TRY(info_log(false, a.u(0)));
        return true;
    case kGetAttribLocation: {
        // GL takes a name that ends in NUL and no length, so the argument is held in a std::string
        // for the call.
        const std::string name = a.s(1);
        out.rval.setInt32(f.glGetAttribLocation(a.u(0), name.c_str()));
        return true;
    }
    case kGetUniformLocation: {
        const std::string name = a.s(1);
        const GLint location = f.glGetUniformLocation(a.u(0), name.c_str());
        // WebGL reports a missing uniform as null, whereas a missing attribute above keeps its -1.
        // Location 0 is valid, so the test is for negative values only.
        if (location < 0)
            out.rval.setNull();
        else
            out.rval.setInt32(location);
        return true;
    }
    case kUniform1f:
        f.glUniform1f(a.i32(0), a.f(1));
        return true;
    // The two- and three-component forms have no names of their own and are reached by adding to
    // kUniform1f. Their numbers must stay consecutive, as must the four that start at kUniform1i.
    case kUniform1f + 1:
        f.glUniform2f(a.i32(0), a.f(1), a.f(2));
        return true;
    case kUniform1f + 2:
        f.glUniform3f(a.i32(0), a.f(1), a.f(2), a.f(3));
        return true;
    case kUniform4f:
        f.glUniform4f(a.i32(0), a.f(1), a.f(2), a.f(3), a.f(4));
        return true;
    case kUniform1i:
        f.glUniform1i(a.i32(0), a.i32(1));
        return true;
    case kUniform1i + 1:
        f.glUniform2i(a.i32(0), a.i32(1), a.i32(2));
        return true;
    case kUniform1i + 2:
        f.glUniform3i(a.i32(0), a.i32(1), a.i32(2), a.i32(3));
        return true;
    case kUniform1i + 3:
        f.glUniform4i(a.i32(0), a.i32(1), a.i32(2), a.i32(3), a.i32(4));
        return true;
    // Both array forms share one path: argument 1 is the number of components, 1 to 4, and
    // argument 2 holds the data.
    case kUniformfv:
    case kUniformiv: {
        const uint32_t n = a.u(1);
        auto bytes = a.size() >= 3 ? bytes_of(out.cx, a.v(2)) : std::nullopt;
        // The limits on n also protect the division below and the index n - 1 into the setter
        // tables.
        if (!bytes || bytes->size() < 4 || n < 1 || n > 4) {
            ctx.error(kInvalidValue);
            return true;
        }
        // Bytes past the last whole four are dropped. For 24 bytes the count is 6: with n = 3 that
        // makes 2 vectors, while n = 4 leaves 2 over and is refused.
        const size_t count = bytes->size() / 4;
        if (count % n) {
            ctx.error(kInvalidValue);
            return true;
        }
        // The copy puts the data at an address fit for four-byte values, which a span of bytes
        // does not promise. Floats and ints are the same size, so one copy serves both branches
        // and the bits are unchanged.
        std::vector<uint32_t> words(count);
        std::memcpy(words.data(), bytes->data(), count * 4);
        const GLint at = a.i32(0);
        const GLsizei items = GLsizei(count / n);
        if (op == kUniformfv) {
            const auto* v = reinterpret_cast<const GLfloat*>(words.data());
            // The table is in order of component count, so n = 3 takes entry 2, glUniform3fv.
            decltype(f.glUniform1fv) set[]
                = { f.glUniform1fv, f.glUniform2fv, f.glUniform3fv, f.glUniform4fv };
            set[n - 1](at, items, v);
        } else {
            const auto* v = reinterpret_cast<const GLint*>(words.data());
            decltype(f.glUniform1iv) set[]
                = { f.glUniform1iv, f.glUniform2iv, f.glUniform3iv, f.glUniform4iv };
            set[n - 1](at, items, v);
        }
        return true;
    }
    case kUniformMatrix: {
        const uint32_t cols = a.u(1), rows = a.u(2);
        const bool transpose = a.b(3);
        // WebGL 1 allows transpose to be false only.
        if (transpose && ctx.version == 1) {
            ctx.error(kInvalidValue);
            return true;
        }
        auto bytes = a.size() >= 5 ? bytes_of(out.cx, a.v(4)) : std::nullopt;
        // Non-square matrices are WebGL 2's (and OpenGL ES 3's) only.
        if (!bytes || cols < 2 || cols > 4 || rows < 2 || rows > 4
            || (cols != rows && ctx.version != 2)) {
            ctx.error(kInvalidValue);
            return true;
        }
        // Both dimensions are at least 2 by now, so the divisor cannot be 0. For a 2 x 3 matrix,
        // 48 bytes are 12 floats and make 12 / 6 = 2 matrices, while 9 floats leave 3 over and are
        // refused.
        const size_t floats = bytes->size() / 4;
        if (floats == 0 || floats % (cols * rows)) {
            ctx.error(kInvalidValue);
            return true;
        }
        std::vector<GLfloat> v(floats);
        std::memcpy(v.data(), bytes->data(), floats * 4);
        // By columns, then rows: uniformMatrix2x3fv is two columns of three.
        decltype(f.glUniformMatrix2fv) set[3][3] = {
            { f.glUniformMatrix2fv, f.glUniformMatrix2x3fv, f.glUniformMatrix2x4fv },
            { f.glUniformMatrix3x2fv, f.glUniformMatrix3fv, f.glUniformMatrix3x4fv },
            { f.glUniformMatrix4x2fv, f.glUniformMatrix4x3fv, f.glUniformMatrix4fv },
        };
        // This table must keep the same order as the setters above, since the same pair of indices
        // picks the function and the name reported when it is absent.
        static constexpr const char* kNames[3][3] = {
            { "glUniformMatrix2fv", "glUniformMatrix2x3fv", "glUniformMatrix2x4fv" },
            { "glUniformMatrix3x2fv", "glUniformMatrix3fv", "glUniformMatrix3x4fv" },
            { "glUniformMatrix4x2fv", "glUniformMatrix4x3fv", "glUniformMatrix4fv" },
        };
        const auto setter = set[cols - 2][rows - 2];
        // An entry can be null when the GL in use does not offer that function, so it is tested
        // before the call.
        if (!setter) {
            ctx.lacks(kNames[cols - 2][rows - 2]);
            return true;
        }
        setter(a.i32(0), GLsizei(floats / (cols * rows)), transpose, v.data());
        return true;
    }
    default:
        return false;
    }
}

} // namespace zrv::game::webgl
