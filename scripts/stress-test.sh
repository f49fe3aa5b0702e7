#!/usr/bin/env bash
# Runs the test stages of the test command's release and sanitizer builds (build/test, build/asan)
# again and again while every core is kept busy by stress-ng, to show tests that depend on the
# machine's speed:
#     bash scripts/stress-test.sh [--workers-per-core N] [RUNS]
# RUNS is 3 when not given. N busy workers run per core on top of the tests' own `ctest -j` jobs:
# 1 when not given, or what VK_STRESS_WORKERS_PER_CORE says; 4 is a machine whose other builds keep
# its load at about four runnable jobs per core. Each run's failures are listed, with its logs in
# build/stress/. Run bash scripts/test.sh first; not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bash scripts/stress-test.sh [--workers-per-core N] [RUNS]" >&2
    exit 2
}
per_core=${VK_STRESS_WORKERS_PER_CORE:-1}
runs=3
while (($#)); do
    case $1 in
    --workers-per-core)
        (($# >= 2)) || usage
        per_core=$2
        shift 2
        ;;
    --workers-per-core=*)
        per_core=${1#*=}
        shift
        ;;
    -*) usage ;;
    *)
        runs=$1
        shift
        (($# == 0)) || usage
        ;;
    esac
done
if ! [[ $runs =~ ^[1-9][0-9]*$ && $per_core =~ ^[1-9][0-9]*$ ]]; then
    usage
fi
for dir in build/test build/asan; do
    if [[ ! -f $dir/CTestTestfile.cmake ]]; then
        echo "no tests built in $dir: run bash scripts/test.sh first" >&2
        exit 2
    fi
done

if ! command -v stress-ng >/dev/null; then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends stress-ng
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen CTEST_OUTPUT_ON_FAILURE=1
logs=build/stress
mkdir -p "$logs"

# The busy workers, for as long as the runs take.
workers=$((jobs * per_core))
echo "$workers busy workers ($per_core per core) beside ctest -j $jobs"
stress-ng --cpu "$workers" --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true' EXIT

stage() { # name, build folder, time limit per test program
    local name=$1 dir=$2 limit=$3 log="$logs/run$run-$1.log" started=$SECONDS
    if ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$dir" -j "$jobs" --timeout "$limit" >"$log" 2>&1; then
        echo "run $run, $name tests: passed in $((SECONDS - started)) s"
        return 0
    fi
    echo "run $run, $name tests: FAILED after $((SECONDS - started)) s (log: $log)"
    # The failed programs, then the failed test cases and their messages.
    sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/    /'
    grep -E '^\[  FAILED  \]|Failure$|: error: |^(==[0-9]+==)?ERROR|runtime error' "$log" | sort -u | sed 's/^/    /' || true
    return 1
}

failed_runs=0
for ((run = 1; run <= runs; run++)); do
    ok=1
    stage release build/test 300 || ok=0
    stage sanitizer build/asan 600 || ok=0
    ((ok)) || failed_runs=$((failed_runs + 1))
done

if ((failed_runs)); then
    echo "$failed_runs of $runs runs under load had failures"
    exit 1
fi
echo "all $runs runs under load passed"
