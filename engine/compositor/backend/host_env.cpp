/*
 * Reads the engine's settings from the environment into a plain HostEnv value and settles which
 * backend preference applies. from_lookup fetches each variable through a caller-given function
 * and sorts the backend and fault settings into unset, valid or invalid. Invalid text is kept so
 * that warnings can report it, while resolve treats it as no value and ranks the remaining
 * sources.
 */
#include "engine/compositor/backend/host_env.h"

#include "engine/base/ascii.h"
#include "engine/base/env.h"
#include "engine/compositor/backend/diag.h"

#include <fmt/format.h>

namespace zrv::backend {

bool is_valid_utf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        // Here i rests on a lead byte, which sets n, the number of continuation bytes, and seeds
        // cp with its payload bits. C3 A9 gives n = 1 and cp = 3, then 3 << 6 | 0x29 = 0xE9.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            // Stray continuation bytes (80 to BF), C0 and C1, which could only start overlong
            // forms, and F5 upwards, which would pass U+10FFFF, end here.
            return false;
        }
        // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the
        // text fails before the loop can read past it.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::optional<BackendPref> parse_pref(std::string_view text)
{
    const std::string t = ascii::lower(ascii::trim(text));
    if (t == "auto") return BackendPref::Auto;
    if (t == "cpu") return BackendPref::Cpu;
    if (t == "gpu") return BackendPref::Gpu;
    return std::nullopt;
}

HostEnv HostEnv::from_process()
{
    return from_lookup([](std::string_view name) { return env::get(name); });
}

HostEnv HostEnv::from_lookup(const Lookup& lookup)
{
    // A value that is not text counts as absent.
    auto read = [&](std::string_view name) -> std::optional<std::string> {
        auto v = lookup(name);
        if (!v || !is_valid_utf8(*v)) return std::nullopt;
        return v;
    };
    HostEnv e;
    if (auto v = read("ZORV_BACKEND"); v && !ascii::trim(*v).empty()) {
        if (auto p = parse_pref(*v))
            e.backend.value = *p;
        else
            e.backend.value = EnvValue<BackendPref>::Invalid { *v, "可选 auto / cpu / gpu" };
    }
    if (auto v = read("ZORV_GPU_FAULT"); v && !ascii::trim(*v).empty()) {
        auto parsed = fault::parse(*v);
        if (parsed.spec)
            e.gpu_fault.value = *parsed.spec;
        else
            e.gpu_fault.value = EnvValue<fault::FaultSpec>::Invalid { *v, parsed.error };
    }
    // From here on only presence counts: "0" or an empty string from the lookup also switches a
    // flag on.
    e.gpu_verify = read("ZORV_GPU_VERIFY").has_value();
    e.gpu_log = read("ZORV_GPU_LOG").has_value();
    e.fps = read("ZORV_FPS").has_value();
    e.no_damage = read("ZORV_NO_DAMAGE").has_value();
    e.damage_log = read("ZORV_DAMAGE_LOG").has_value();
    e.no_resample = read("ZORV_NO_RESAMPLE").has_value();
    e.pace = read("ZORV_PACE").has_value();
    return e;
}

std::vector<std::string> HostEnv::warnings(HostKind kind) const
{
    std::vector<std::string> lines;
    if (const auto* bad = backend.invalid())
        lines.push_back(diag::invalid_env_backend(
            bad->raw, (kind == 0 || kind == 2) ? BackendPref::Auto : BackendPref::Cpu));
    if (const auto* bad = gpu_fault.invalid())
        lines.push_back(diag::invalid_fault(bad->raw, bad->hint));
    return lines;
}

ResolvedPref resolve(HostKind kind, std::optional<BackendPref> arg,
    const EnvValue<BackendPref>& env, std::optional<BackendPref> host)
{
    // valid() is null for unset and invalid alike, so a mistyped variable falls through to the
    // rules below.
    if (const BackendPref* e = env.valid()) {
        // For an embedding host arg is not consulted. Environment gpu with host cpu gives Gpu and
        // records Cpu as overridden; equal values record nothing.
        if (kind == kEmbeddingHost) {
            std::optional<BackendPref> overridden;
            if (host && *host != *e) overridden = host;
            return { *e, PrefSource::Env, overridden };
        }
        // For the other kinds an explicit argument outranks the environment, and host is ignored.
        if (arg) return { *arg, PrefSource::Arg, std::nullopt };
        return { *e, PrefSource::Env, std::nullopt };
    }
    if (kind == kEmbeddingHost) {
        if (host) return { *host, PrefSource::Host, std::nullopt };
        return { BackendPref::Cpu, PrefSource::Default, std::nullopt };
    }
    if (arg) return { *arg, PrefSource::Arg, std::nullopt };
    return { kind == 1 ? BackendPref::Cpu : BackendPref::Auto, PrefSource::Default, std::nullopt };
}

} // namespace zrv::backend
