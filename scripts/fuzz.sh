#!/usr/bin/env bash
# Runs every fuzz target in a build folder for a bounded time: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
dir=${1:-build/fuzz}
seconds=${2:-60}
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
for target in "$dir"/fuzz/fuzz_*; do
    [[ -x $target && -f $target ]] || continue
    name=$(basename "$target")
    work=$(mktemp -d)
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    [[ -d $seeds ]] && cp -r "$seeds"/. "$work"/
    # A target's dictionary of its format's words, when it has one.
    dict=()
    [[ -f $root/fuzz/${name#fuzz_}.dict ]] && dict=(-dict="$root/fuzz/${name#fuzz_}.dict")
    echo "fuzzing $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" "$work" 2>&1 | tail -n 3
    rm -rf "$work"
done
