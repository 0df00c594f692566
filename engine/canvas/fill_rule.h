#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zrv::fill_rule {

// The anti-aliased filler's rule on this thread: true = nonzero winding, false = even-odd
// (every thread starts with even-odd).
[[nodiscard]] bool nonzero();

// Sets the calling thread's rule while `f` runs, then puts the previous one back.
template <typename F> auto scoped(bool use_nonzero, F&& f) -> decltype(f());

// One edge crossing a scanline: +1 for an edge running downwards, -1 otherwise.
struct Crossing {
    float x { 0 };
    int8_t direction { 0 };
};

// Sorts one scanline's crossings and appends the x positions where the nonzero winding state
// changes between zero and non-zero.
void nonzero_spans(std::vector<Crossing>& crossings, std::vector<float>& out);

namespace detail {
bool exchange(bool value);
}

template <typename F> auto scoped(bool use_nonzero, F&& f) -> decltype(f())
{
    struct Restore {
        bool previous;
        ~Restore() { detail::exchange(previous); }
    } restore { detail::exchange(use_nonzero) };
    return f();
}

} // namespace zrv::fill_rule
