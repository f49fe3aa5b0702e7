#!/usr/bin/env bash
# Runs every benchmark program of a build folder: scripts/bench.sh BUILD_DIR [MIN_TIME_SECONDS]
set -euo pipefail
dir=${1:-build/test}
min_time=${2:-0.5}
shopt -s nullglob
for b in "$dir"/bench/bench_*; do
    [[ -x $b && -f $b ]] || continue
    echo "-- $(basename "$b")"
    "$b" --benchmark_min_time="$min_time"
done
