#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the address- and
# undefined-behaviour-sanitizer build, a short run of each fuzz target, and a quick pass of
# the benchmarks so their figures show.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

# Tests never touch the user's own settings, secrets or tunnels.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"

# A compiler cache, where one is installed, makes a second run cheap; paths are taken relative to
# the checkout so that clones in other folders share it.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
fi

build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

echo "== build"
build build/test -DCMAKE_BUILD_TYPE=Release
echo "== tests"
ctest --test-dir build/test -j "$jobs" --timeout 300

echo "== real program against the panel stub"
# The application as the run command builds it (for the local panel stub), driven as a user would
# against the real stub and stand-in extension; and the connect benchmark of the same path.
cmake -S . -B build/stub -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_PANEL_STUB=ON >/dev/null
cmake --build build/stub -j "$jobs" --target program_tests bench_connect vektamor
ctest --test-dir build/stub -j "$jobs" --timeout 600

echo "== sanitizer build"
# Line tables are all the sanitizers' reports need, and cost a fraction of full debug information.
build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVK_SANITIZE=ON -DVK_BUILD_BENCH=OFF
echo "== sanitizer tests"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan -j "$jobs" --timeout 600

echo "== fuzz targets"
CC=clang CXX=clang++ build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_FUZZ_ONLY=ON -DVK_FUZZ_QT=ON
bash scripts/fuzz.sh build/fuzz "${VK_FUZZ_SECONDS:-10}"

echo "== benchmarks (short pass)"
# The idle wake-up count runs for 2 s here; a full run measures 10 s.
# The start-up rows start the program built for the panel stub above; its memory rows wait for the
# closed window to settle and are left to the full run.
VK_BENCH_IDLE_SECONDS=2 VK_BENCH_APP="$PWD/build/stub/vektamor" VK_BENCH_START_MEMORY=0 \
    bash scripts/bench.sh build/test 0.05
echo "-- bench_connect (build for the panel stub: the real path)"
build/stub/bench/bench_connect --benchmark_min_time=0.05
