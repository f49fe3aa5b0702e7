#!/usr/bin/env bash
# Runs every benchmark program of a build folder: scripts/bench.sh BUILD_DIR [MIN_TIME_SECONDS]
# bench_start starts the real program, which it takes from a build for the local panel stub:
# $VK_BENCH_APP when set, else the one in $VK_RUN_BUILD (build/run, as scripts/run.sh makes it),
# built here when missing or stale. VK_BENCH_START=0 leaves it out.
set -euo pipefail
dir=${1:-build/test}
min_time=${2:-0.5}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob

if [[ ${VK_BENCH_START:-1} != 0 && -z ${VK_BENCH_APP:-} && -x $dir/bench/bench_start ]]; then
    app_build=${VK_RUN_BUILD:-$root/build/run}
    if cmake -S "$root" -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_PANEL_STUB=ON \
            -DVK_BUILD_TESTS=OFF -DVK_BUILD_BENCH=OFF >/dev/null &&
        cmake --build "$app_build" -j "${VK_BENCH_JOBS:-4}" --target vektamor >/dev/null; then
        export VK_BENCH_APP=$app_build/vektamor
    else
        echo "-- bench_start: the program for the panel stub did not build; bench_start will skip" >&2
    fi
fi

for b in "$dir"/bench/bench_*; do
    [[ -x $b && -f $b ]] || continue
    [[ $(basename "$b") == bench_start && ${VK_BENCH_START:-1} == 0 ]] && continue
    echo "-- $(basename "$b")"
    "$b" --benchmark_min_time="$min_time"
done
