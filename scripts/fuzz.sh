#!/usr/bin/env bash
# Runs every fuzz target in a build folder for a bounded time: scripts/fuzz.sh BUILD_DIR SECONDS
# A target that fails shows its whole report; its crash input is kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
dir=${1:-build/fuzz}
seconds=${2:-60}
root="$(cd "$(dirname "$0")/.." && pwd)"
artifacts="$(cd "$dir" && pwd)/fuzz-artifacts"
jobs=$(nproc)
failed=()
names=() pids=() logs=() works=()
finished=0 # targets reported so far, oldest first
shopt -s nullglob

# Each target runs on its own for the time given; as many run at once as there are processors.
# Their reports are shown in order once each has finished.
finish() { # index
    local i=$1 status=0
    wait "${pids[$i]}" || status=$?
    local name=${names[$i]} log=${logs[$i]}
    echo "fuzzed ${name} for ${seconds}s"
    if ((status == 0)); then
        tail -n 3 "$log"
    else
        # Everything but the progress lines: the report, its stack and the crash file's name.
        grep -vE '^#[0-9]+[[:space:]]' "$log" || true
        echo "$name failed (exit status $status); its crash input is in $artifacts/$name/" >&2
        failed+=("$name")
    fi
    rm -rf "${works[$i]}" "$log"
}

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
    # Waits for the oldest running target when every processor has one.
    if ((${#pids[@]} - finished >= jobs)); then
        finish "$finished"
        finished=$((finished + 1))
    fi
    "$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name/" "${dict[@]}" "$work" >"$log" 2>&1 &
    names+=("$name") pids+=($!) logs+=("$log") works+=("$work")
done
for ((i = finished; i < ${#pids[@]}; i++)); do
    finish "$i"
done
if ((${#failed[@]})); then
    echo "fuzz targets that failed: ${failed[*]}" >&2
    exit 1
fi
