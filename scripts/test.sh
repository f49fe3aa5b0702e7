#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the address- and
# undefined-behaviour-sanitizer build, a short run of each fuzz target, and a quick pass of
# the benchmarks so their figures show.
set -euo pipefail
cd "$(dirname "$0")/.."

# With the fonts a desktop has besides (printing and office packages bring them), so that every
# run shows the screens' tests drawing in their own fonts whatever "sans-serif" and "monospace"
# mean on the machine.
bash scripts/install-deps.sh fonts-noto-core fonts-noto-mono fonts-liberation2

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

# Tests never touch the user's own settings, secrets or tunnels.
scratch=$(mktemp -d)
# A failed step ends the script while tests may still run in the background: they finish first,
# and what they printed is shown too.
leftover_reports() {
    wait
    local log
    for log in "$scratch"/*.log; do
        [[ -f $log ]] || continue
        echo "== $(basename "$log" .log) (ran beside the step that failed)"
        cat "$log"
    done
    rm -rf "$scratch"
}
trap leftover_reports EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"

# A compiler cache, where one is installed, makes a second run cheap; paths are taken relative to
# the checkout so that clones in other folders share it, and the precompiled headers' build times
# and macros are not taken for changes.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# Much of a test run is waiting (the real-program stories wait out real handshake timeouts): each
# build's tests run while the next build compiles, and their report is shown once they are done.
report() { # title, pid, log
    local status=0
    wait "$2" || status=$?
    echo "== $1"
    cat "$3"
    rm -f "$3"
    return "$status"
}

echo "== build"
# The tests' build optimises at the level distributions build with, which compiles in less time
# than the release default.
build build/test -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
# With the unit programs, the real application against the real panel stub and stand-in extension.
ctest --test-dir build/test -j "$jobs" --timeout 300 >"$scratch/tests.log" 2>&1 &
tests=$!

echo "== sanitizer build (the tests run meanwhile)"
# Line tables are all the sanitizers' reports need, and cost a fraction of full debug information.
build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DVK_SANITIZE=ON -DVK_BUILD_BENCH=OFF
report tests "$tests" "$scratch/tests.log"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan -j "$jobs" --timeout 600 >"$scratch/asan.log" 2>&1 &
asan_tests=$!

echo "== fuzz targets (the sanitizer tests run meanwhile)"
# Line tables are all a fuzz target's report needs here too.
CC=clang CXX=clang++ build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DVK_FUZZ_ONLY=ON -DVK_FUZZ_QT=ON
bash scripts/fuzz.sh build/fuzz "${VK_FUZZ_SECONDS:-10}"
report "sanitizer tests" "$asan_tests" "$scratch/asan.log"

echo "== benchmarks (short pass)"
# The idle wake-up count runs for 2 s here; a full run measures 10 s.
# The start-up rows' memory rows wait for the closed window to settle and are left to the full run.
VK_BENCH_IDLE_SECONDS=2 VK_BENCH_START_MEMORY=0 bash scripts/bench.sh build/test 0.05
