#!/usr/bin/env bash
# Builds and runs the WXSS benchmark beside its peers: installs lightningcss and postcss
# (versions fixed in package.json) into the build folder, then runs the benchmark with
# NODE_PATH pointing there. Usage: bench/wxss/run.sh [build-dir] [benchmark args...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
shift || true
peers="$build/bench/wxss/node-peers"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "run.sh: node and npm are needed to run the peers (lightningcss, postcss)" >&2
    exit 1
fi
if [ ! -d "$peers/node_modules/lightningcss" ] || [ ! -d "$peers/node_modules/postcss" ]; then
    mkdir -p "$peers"
    cp "$here/package.json" "$peers/package.json"
    (cd "$peers" && npm install --no-audit --no-fund --silent)
fi
cmake --build "$build" --target bench_wxss
NODE_PATH="$peers/node_modules" "$build/bench/wxss/bench_wxss" "$@"
