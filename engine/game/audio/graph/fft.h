#pragma once

#include <span>

// In-place iterative radix-2 complex FFT of a power-of-two length, without 1/N scaling.
namespace zrv::game::audio::graph {

// Forward uses e^(-2πi·kn/N), inverse e^(+2πi·kn/N). Both spans have the same power-of-two
// length; a length that is not one leaves the data unchanged.
void fft(std::span<double> re, std::span<double> im, bool inverse);

} // namespace zrv::game::audio::graph
