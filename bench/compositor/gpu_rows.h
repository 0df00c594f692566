#pragma once

// The GPU compositor's rows of the compositor benchmark: each scene as "gpu/<scene>/gpu" beside
// "gpu/<scene>/cpu_compose".
namespace zrv::bench_gpu {

void register_rows();
extern const char* const kRowNames[4];

} // namespace zrv::bench_gpu
