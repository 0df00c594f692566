#include "engine/game/webgl/args.h"

#include <algorithm>

#include "engine/game/webgl/extensions.h"
#include "engine/game/webgl/shader_check.h"

namespace zrv::game::webgl {

Result<bool> ops_shader(GlCtx& ctx, uint32_t op, const A& a, Out out)
{
    const GlFns& f = ctx.f;
    out.rval.setUndefined();
    auto name_or_null = [&](GLuint name) {
        if (name == 0)
            out.rval.setNull();
        else
            out.rval.setNumber(double(name));
    };
    auto info_log = [&](bool shader, GLuint name) -> Result<void> {
        GLint length = 0;
        if (shader)
            f.glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
        else
            f.glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(std::clamp(length, 0, 1 << 20)), '\0');
        GLsizei written = 0;
        if (!log.empty()) {
            if (shader)
                f.glGetShaderInfoLog(name, GLsizei(log.size()), &written, log.data());
            else
                f.glGetProgramInfoLog(name, GLsizei(log.size()), &written, log.data());
        }
        log.resize(size_t(std::clamp<GLsizei>(written, 0, GLsizei(log.size()))));
        return out.str(log);
    };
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
        if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        const GLuint name = f.glCreateShader(type);
        if (name) ctx.shaders[name] = GlCtx::Shader { type == GL_VERTEX_SHADER, {}, false, {} };
        name_or_null(name);
        return true;
    }
    case kDeleteShader:
        if (a.u(0) == 0) return true;
        f.glDeleteShader(a.u(0));
        ctx.shaders.erase(a.u(0));
        return true;
    case kShaderSource: {
        // The source reaches GL when it compiles, after the check.
        auto it = ctx.shaders.find(a.u(0));
        if (it == ctx.shaders.end()) {
            if (a.u(0)) ctx.error(kInvalidValue);
            return true;
        }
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
        shader.refused = !verdict.ok;
        shader.log = std::move(verdict.log);
        // A refused shader compiles as one that fails at once, so a program linking it fails
        // too and no earlier source of the shader stays in use.
        static constexpr std::string_view kRefused = "#error refused\n";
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
        if (pname == 0x91B1 && ctx.has_enabled("KHR_parallel_shader_compile")) {
            out.rval.setBoolean(true);
            return true;
        }
        if (pname != GL_COMPILE_STATUS) {
            ctx.error(kInvalidEnum);
            out.rval.setNull();
            return true;
        }
        parameter(true, a.u(0), pname);
        return true;
    }
    case kGetShaderInfoLog: {
        if (a.u(0) == 0) {
            out.rval.setNull();
            return true;
        }
        auto it = ctx.shaders.find(a.u(0));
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
    case kDeleteProgram:
        f.glDeleteProgram(a.u(0));
        return true;
    case kLinkProgram:
        f.glLinkProgram(a.u(0));
        return true;
    case kUseProgram:
        f.glUseProgram(a.u(0));
        return true;
    case kGetProgramParameter:
        parameter(false, a.u(0), a.u(1));
        return true;
    case kGetProgramInfoLog:
        ZRV_TRY(info_log(false, a.u(0)));
        return true;
    case kGetAttribLocation: {
        const std::string name = a.s(1);
        out.rval.setInt32(f.glGetAttribLocation(a.u(0), name.c_str()));
        return true;
    }
    case kGetUniformLocation: {
        const std::string name = a.s(1);
        const GLint location = f.glGetUniformLocation(a.u(0), name.c_str());
        if (location < 0)
            out.rval.setNull();
        else
            out.rval.setInt32(location);
        return true;
    }
    case kUniform4f:
        f.glUniform4f(a.i32(0), a.f(1), a.f(2), a.f(3), a.f(4));
        return true;
    default:
        return false;
    }
}

} // namespace zrv::game::webgl
