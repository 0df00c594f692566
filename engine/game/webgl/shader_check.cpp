#include "engine/game/webgl/shader_check.h"

#include "engine/game/webgl/shader_macros.h"

#include <algorithm>
#include <fmt/format.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zrv::game::webgl {

namespace {

// Deeper nesting than any real shader has; glslang walks its trees recursively.
constexpr int kMaxNesting = 256;
// Tokens in one statement: glslang's trees are as deep as an expression is long.
constexpr size_t kMaxStatementTokens = 8192;

bool ident_start(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool ident_char(char c)
{
    return ident_start(c) || (c >= '0' && c <= '9');
}

// The characters GLSL ES allows outside comments.
bool allowed_char(char c)
{
    if (ident_char(c)) return true;
    switch (c) {
    case ' ':
    case '\t':
    case '\v':
    case '\f':
    case '\r':
    case '\n':
    case '.':
    case '+':
    case '-':
    case '/':
    case '*':
    case '%':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '^':
    case '|':
    case '&':
    case '~':
    case '=':
    case '!':
    case ':':
    case ';':
    case ',':
    case '?':
    case '#':
    case '\\':
        return true;
    default:
        return false;
    }
}

// The source with its comments turned into spaces, newlines kept, so line numbers agree.
std::string strip_comments(std::string_view in)
{
    std::string out(in);
    size_t i = 0;
    while (i < out.size()) {
        if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (out[i] == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            out[i] = out[i + 1] = ' ';
            i += 2;
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
                if (out[i] != '\n') out[i] = ' ';
                ++i;
            }
            for (int k = 0; k < 2 && i < out.size(); ++k)
                out[i++] = ' ';
        } else {
            ++i;
        }
    }
    return out;
}

struct Lines {
    std::vector<std::string_view> list;
    explicit Lines(std::string_view text)
    {
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                list.push_back(text.substr(start));
                break;
            }
            list.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
};

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size()) break;
        size_t j = i;
        if (line[i] == ':' || line[i] == '#') {
            j = i + 1;
        } else {
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r'
                && line[j] != ':')
                ++j;
        }
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

void init_glslang()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Whether glslang defines the macro itself for this stage and language: the extension and
// language macros a shader may test. Asked of glslang with a shader that fails when the name
// is defined; the answers are kept for the process. Only GL_ and __ names are glslang's.
bool glslang_defines(std::string_view name, bool vertex, int language)
{
    if (!(name.starts_with("GL_") || name.starts_with("__")) || name.size() > 128) return false;
    static std::mutex lock;
    static std::map<std::string, bool, std::less<>> known;
    const std::string key
        = fmt::format("{}{} {}", vertex ? 'v' : 'f', language == 300 ? 300 : 100, name);
    {
        std::lock_guard guard(lock);
        if (auto it = known.find(key); it != known.end()) return it->second;
        // A shader naming ever new names asks glslang no more.
        if (known.size() >= 4096) return false;
    }
    init_glslang();
    const std::string probe = fmt::format("{}#ifdef {}\n#error defined\n#endif\nvoid main() {{}}\n",
        language == 300 ? "#version 300 es\n" : "", name);
    glslang::TShader shader(vertex ? EShLangVertex : EShLangFragment);
    const char* data = probe.data();
    const int length = int(probe.size());
    shader.setStringsWithLengths(&data, &length, 1);
    const bool defined
        = !shader.parse(GetDefaultResources(), 100, EEsProfile, false, false, EShMsgDefault);
    std::lock_guard guard(lock);
    known.emplace(key, defined);
    return defined;
}

bool reserved_name(std::string_view name)
{
    return name.starts_with("webgl_") || name.starts_with("_webgl_");
}

} // namespace

ShaderVerdict check_shader(
    std::string_view source, bool vertex, int version, std::span<const std::string_view> extensions)
{
    ShaderVerdict verdict;
    std::string errors;
    auto fail = [&](int line, std::string_view what) {
        errors += fmt::format("ERROR: 0:{}: {}\n", line, what);
    };
    const std::string text = strip_comments(source);
    const size_t max_name = version == 2 ? 1024 : 256;

    // Names, characters, nesting and statement length, over the text without comments.
    int line = 1, depth = 0;
    size_t statement_tokens = 0;
    bool reported_char = false, reported_depth = false, reported_length = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            ++line, ++i;
            continue;
        }
        if (!allowed_char(c)) {
            if (!reported_char)
                fail(line,
                    fmt::format("'{}' : character not allowed in a shader",
                        uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F
                            ? fmt::format("\\x{:02x}", uint8_t(c))
                            : std::string(1, c)));
            reported_char = true;
            ++i;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            if (++depth > kMaxNesting && !reported_depth) {
                fail(line, "'' : nesting too deep");
                reported_depth = true;
            }
        } else if (c == ')' || c == ']' || c == '}') {
            depth = std::max(0, depth - 1);
        }
        if (c == ';' || c == '{' || c == '}') statement_tokens = 0;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        if (++statement_tokens > kMaxStatementTokens && !reported_length) {
            fail(line, "'' : expression too complex");
            reported_length = true;
        }
        if (ident_start(c)) {
            size_t j = i;
            while (j < text.size() && ident_char(text[j]))
                ++j;
            const std::string_view name = std::string_view(text).substr(i, j - i);
            if (reserved_name(name))
                fail(line, fmt::format("'{}' : reserved name", name));
            else if (name.size() > max_name)
                fail(line,
                    fmt::format(
                        "'{}…' : name longer than {} characters", name.substr(0, 16), max_name));
            i = j;
        } else if (c >= '0' && c <= '9') {
            while (i < text.size() && (ident_char(text[i]) || text[i] == '.'))
                ++i;
        } else {
            ++i;
        }
    }

    // The #version line decides the language; #extension lines may only name the
    // extensions the game enabled. glslang sees a blank line for one that has no effect.
    std::string for_glslang(source);
    int language = 100;
    bool seen_token = false;
    const Lines lines(text);
    size_t offset = 0;
    for (size_t n = 0; n < lines.list.size(); ++n) {
        const std::string_view l = lines.list[n];
        const auto w = words(l);
        const size_t here = offset;
        offset += l.size() + 1;
        if (w.empty()) continue;
        const bool first = !seen_token;
        seen_token = true;
        if (w[0] != "#" || w.size() < 2) continue;
        if (w[1] == "version" && first && w.size() >= 3) {
            if (w[2] == "300" && w.size() >= 4 && w[3] == "es")
                language = 300;
            else if (w[2] != "100")
                language = -1;
            continue;
        }
        if (w[1] != "extension") continue;
        // # extension name : behaviour
        if (w.size() < 5 || w[3] != ":") continue; // glslang reports the malformed line
        const std::string_view name = w[2], behaviour = w[4];
        if (name == "all") continue;
        const bool allowed
            = std::find(extensions.begin(), extensions.end(), name) != extensions.end();
        if (allowed) continue;
        if (behaviour == "require") {
            fail(int(n) + 1, fmt::format("'{}' : extension not supported", name));
        } else {
            verdict.log
                += fmt::format("WARNING: 0:{}: '{}' : extension not supported\n", n + 1, name);
            std::fill(for_glslang.begin() + ptrdiff_t(here),
                for_glslang.begin() + ptrdiff_t(here + l.size()), ' ');
        }
    }
    if (language == -1 || (language == 300 && version != 2)) {
        fail(1,
            version == 2 ? "'#version' : only GLSL ES 1.00 and 3.00 shaders are accepted"
                         : "'#version' : only GLSL ES 1.00 shaders are accepted");
    }
    if (!errors.empty()) {
        verdict.log = errors;
        return verdict;
    }

    // The same limits over the code as glslang will see it, macros expanded: a macro can
    // stand for any number of tokens and brackets. The expansion itself is bounded, so a
    // doubling chain of macros is refused here instead of filling memory inside glslang.
    const shader_macros::Expanded expanded = shader_macros::expand(text, language,
        [&](std::string_view name) { return glslang_defines(name, vertex, language); });
    if (!expanded.error.empty()) fail(expanded.error_line, expanded.error);
    depth = 0;
    statement_tokens = 0;
    for (const shader_macros::Token& t : expanded.tokens) {
        if (!expanded.error.empty()) break;
        const char c = t.text.empty() ? ' ' : t.text[0];
        if (t.text.size() == 1 && (c == '(' || c == '[' || c == '{')) {
            if (++depth > kMaxNesting && !reported_depth) {
                fail(t.line, "'' : nesting too deep");
                reported_depth = true;
            }
        } else if (t.text.size() == 1 && (c == ')' || c == ']' || c == '}')) {
            depth = std::max(0, depth - 1);
        }
        if (t.text.size() == 1 && (c == ';' || c == '{' || c == '}')) statement_tokens = 0;
        if (++statement_tokens > kMaxStatementTokens && !reported_length) {
            fail(t.line, "'' : expression too complex");
            reported_length = true;
        }
    }
    // "##" can make a name the text never spells.
    for (const auto& made : expanded.pasted) {
        const std::string_view name = *made;
        if (name.empty() || !ident_start(name[0])) continue;
        if (reserved_name(name))
            fail(expanded.tokens.empty() ? 1 : expanded.tokens.front().line,
                fmt::format("'{}' : reserved name", name));
        else if (name.size() > max_name)
            fail(1,
                fmt::format(
                    "'{}…' : name longer than {} characters", name.substr(0, 16), max_name));
    }
    if (!errors.empty()) {
        verdict.log = errors;
        return verdict;
    }

    init_glslang();
    TBuiltInResource resources = *GetDefaultResources();
    // GLSL ES 1.00 shaders keep to WebGL 1's minimum: for loops with a constant bound and
    // an index that only the loop header changes, no while or do-while loops, and indexing
    // by constant-index expressions, so a loop always ends.
    const bool strict = language == 100;
    resources.limits.nonInductiveForLoops = !strict;
    resources.limits.whileLoops = !strict;
    resources.limits.doWhileLoops = !strict;
    resources.limits.generalUniformIndexing = !strict;
    resources.limits.generalAttributeMatrixVectorIndexing = !strict;
    resources.limits.generalVaryingIndexing = !strict;
    resources.limits.generalSamplerIndexing = !strict;
    resources.limits.generalVariableIndexing = !strict;
    resources.limits.generalConstantMatrixVectorIndexing = !strict;
    glslang::TShader shader(vertex ? EShLangVertex : EShLangFragment);
    const char* data = for_glslang.data();
    const int length = int(std::min<size_t>(for_glslang.size(), INT32_MAX));
    shader.setStringsWithLengths(&data, &length, 1);
    const bool parsed = shader.parse(&resources, 100, EEsProfile, false, false, EShMsgDefault);
    const char* log = shader.getInfoLog();
    if (!parsed) {
        verdict.log = log ? log : "ERROR: the shader does not compile\n";
        return verdict;
    }
    verdict.ok = true;
    if (log) verdict.log += log;
    return verdict;
}

} // namespace zrv::game::webgl
