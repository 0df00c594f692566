#!/usr/bin/env bash
# The cost of a clean build: configures and builds a fresh tree of this checkout in a
# temporary folder with the compiler cache off, then prints the wall time, the user+system
# CPU of the whole build (every compiler and linker process) and the CPU per top folder,
# per kind of step and per target from Ninja's log. Run by hand, on a machine as quiet as
# you can get (the load averages before and after are printed: wall time follows the load,
# CPU much less so).
#   bench/build/run.sh                    everything, at -j$(nproc)
#   bench/build/run.sh -j 2               at most two compilers at a time
#   bench/build/run.sh base_test js_test  only these targets (and what they need)
#   bench/build/run.sh --keep /tmp/b      keep the build folder for a look afterwards
# Extra configure flags come from CMAKE_FLAGS, as with make.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
jobs="$(nproc)"
keep=""
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        -j) jobs="$2"; shift 2 ;;
        -j*) jobs="${1#-j}"; shift ;;
        --keep) keep="$2"; shift 2 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) targets+=("$1"); shift ;;
    esac
done

if [ -n "$keep" ]; then
    rm -rf "$keep"; mkdir -p "$keep"; work="$keep"
else
    work="$(mktemp -d "${TMPDIR:-/tmp}/zrv-build-bench.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
fi
build="$work/build"
export CCACHE_DISABLE=1

echo "source    $root ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "machine   $(nproc) cores, -j$jobs, load before: $(cut -d' ' -f1-3 /proc/loadavg)"

start=$(date +%s.%N)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_ASSERTIONS=ON \
    ${CMAKE_FLAGS:-} >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
configured=$(date +%s.%N)

target_args=()
for t in "${targets[@]}"; do target_args+=(--target "$t"); done
/usr/bin/time -f '%e %U %S' -o "$work/time.txt" \
    cmake --build "$build" -j "$jobs" "${target_args[@]}" >"$work/build.log" 2>&1 ||
    { tail -50 "$work/build.log" >&2; echo "build failed (log: $work/build.log)" >&2; trap - EXIT; exit 1; }
read -r wall user sys <"$work/time.txt"

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v c="$configured" -v s="$start" -v w="$wall" -v u="$user" -v y="$sys" 'BEGIN {
    printf "configure %8.1f s wall\n", c - s;
    printf "build     %8.1f s wall, %.1f min user + %.1f min system = %.1f min CPU (%.1f cores busy)\n",
        w, u / 60, y / 60, (u + y) / 60, (u + y) / w;
}'
steps=$(grep -c '^\[' "$work/build.log" || true)
echo "steps     $steps"
if [ ${#targets[@]} -eq 0 ]; then
    echo "tests     $(cd "$build" && ctest -N 2>/dev/null | sed -n 's/^Total Tests: //p')"
fi
echo
"$root/bench/build/log_table.sh" "$build/.ninja_log"
