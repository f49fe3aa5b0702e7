#!/usr/bin/env bash
# Runs every fuzz target in a build folder for a bounded time: scripts/fuzz.sh BUILD_DIR SECONDS
# A target that fails shows its whole report; its crash input is kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
dir=${1:-build/fuzz}
seconds=${2:-60}
root="$(cd "$(dirname "$0")/.." && pwd)"
artifacts="$(cd "$dir" && pwd)/fuzz-artifacts"
failed=()
shopt -s nullglob
for target in "$dir"/fuzz/fuzz_*; do
    [[ -x $target && -f $target ]] || continue
    name=$(basename "$target")
    work=$(mktemp -d)
    log=$(mktemp)
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    [[ -d $seeds ]] && cp -r "$seeds"/. "$work"/
    # A target's dictionary of its format's words, when it has one.
    dict=()
    [[ -f $root/fuzz/${name#fuzz_}.dict ]] && dict=(-dict="$root/fuzz/${name#fuzz_}.dict")
    mkdir -p "$artifacts/$name"
    echo "fuzzing $name for ${seconds}s"
    if "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name/" "${dict[@]}" "$work" >"$log" 2>&1; then
        tail -n 3 "$log"
    else
        status=$?
        # Everything but the progress lines: the report, its stack and the crash file's name.
        grep -vE '^#[0-9]+[[:space:]]' "$log" || true
        echo "$name failed (exit status $status); its crash input is in $artifacts/$name/" >&2
        failed+=("$name")
    fi
    rm -rf "$work" "$log"
done
if ((${#failed[@]})); then
    echo "fuzz targets that failed: ${failed[*]}" >&2
    exit 1
fi
