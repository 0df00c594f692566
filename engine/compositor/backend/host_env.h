#pragma once

#include "engine/compositor/backend/backend_types.h"
#include "engine/compositor/backend/fault.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zrv::backend {

// One environment variable that must parse: unset (absent, not UTF-8 or blank), valid, or
// invalid with the raw text and why.
template <typename T> struct EnvValue {
    struct Invalid {
        std::string raw;
        std::string hint;
        bool operator==(const Invalid&) const = default;
    };
    std::variant<std::monostate, T, Invalid> value;

    [[nodiscard]] bool is_unset() const { return value.index() == 0; }
    [[nodiscard]] const T* valid() const { return std::get_if<1>(&value); }
    [[nodiscard]] const Invalid* invalid() const { return std::get_if<2>(&value); }
};

// The environment an engine is created in, read once per engine into a plain value.
struct HostEnv {
    EnvValue<BackendPref> backend;
    EnvValue<fault::FaultSpec> gpu_fault;
    bool gpu_verify { false };
    bool gpu_log { false };
    bool fps { false };
    bool no_damage { false };
    bool damage_log { false };
    bool no_resample { false };
    bool pace { false };

    using Lookup = std::function<std::optional<std::string>(std::string_view)>;
    [[nodiscard]] static HostEnv from_process();
    [[nodiscard]] static HostEnv from_lookup(const Lookup& lookup);
    // One line per invalid value, in a fixed order.
    [[nodiscard]] std::vector<std::string> warnings(HostKind kind) const;
};

// Trimmed and lower-cased: "auto", "cpu" or "gpu".
[[nodiscard]] std::optional<BackendPref> parse_pref(std::string_view text);

struct ResolvedPref {
    BackendPref pref { BackendPref::Cpu };
    PrefSource source { PrefSource::Default };
    std::optional<BackendPref> overridden_host;
    bool operator==(const ResolvedPref&) const = default;
};

// The environment beats the host's setting, the host beats the default (cpu for an embedding
// host); an invalid environment value counts as absent.
[[nodiscard]] ResolvedPref resolve(HostKind kind, std::optional<BackendPref> arg,
    const EnvValue<BackendPref>& env, std::optional<BackendPref> host);

[[nodiscard]] bool is_valid_utf8(std::string_view text);

} // namespace zrv::backend
