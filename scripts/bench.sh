#!/usr/bin/env bash
# Runs every benchmark program of a build folder: scripts/bench.sh BUILD_DIR [MIN_TIME_SECONDS]
# bench_start starts the real program built for the local panel stub: $VK_BENCH_APP when set, else
# the build folder's vektamor-stub.
# The window benchmarks paint in a real X window: without a display, a private Xvfb is started for
# them when it is installed. The ring's frame is measured again at pixel ratio 2.
set -euo pipefail
dir=${1:-build/test}
min_time=${2:-0.5}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob

if [[ -z ${VK_BENCH_APP:-} && -x $dir/vektamor-stub ]]; then
    VK_BENCH_APP=$(cd "$dir" && pwd)/vektamor-stub
    export VK_BENCH_APP
fi

xvfb= bus= busdir=
cleanup() {
    local pid
    for pid in $xvfb $bus; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [[ -z $busdir ]] || rm -rf "$busdir"
}
trap cleanup EXIT

# Without a session bus, the first program that asks for one would have dbus-launch start a bus
# (and whatever it activates) that outlives the run. A private bus of this run's own answers
# instead: it activates nothing and goes with the run. Without dbus-daemon, an address that leads
# nowhere keeps anything from being started.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    busdir=$(mktemp -d)
    if command -v dbus-daemon >/dev/null; then
        printf '%s\n' '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"' \
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">' \
            '<busconfig>' '  <type>session</type>' "  <listen>unix:dir=$busdir</listen>" \
            '  <auth>EXTERNAL</auth>' '  <policy context="default">' \
            '    <allow send_destination="*" eavesdrop="true"/>' '    <allow eavesdrop="true"/>' \
            '    <allow own="*"/>' '  </policy>' '</busconfig>' >"$busdir/session.conf"
        dbus-daemon --config-file="$busdir/session.conf" --nofork --print-address=3 3>"$busdir/address" &
        bus=$!
        for _ in $(seq 100); do
            [[ -s $busdir/address ]] && break
            kill -0 "$bus" 2>/dev/null || break
            sleep 0.05
        done
    fi
    if [[ -s $busdir/address ]]; then
        DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$busdir/address")
    else
        echo "no private session bus; the benchmarks run without one" >&2
        DBUS_SESSION_BUS_ADDRESS="unix:path=$busdir/no-bus"
    fi
    export DBUS_SESSION_BUS_ADDRESS
fi
if [[ -z ${DISPLAY:-} ]] && command -v Xvfb >/dev/null; then
    displayfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do
        [[ -s $displayfile ]] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    if [[ -s $displayfile ]]; then
        export DISPLAY=":$(head -n1 "$displayfile")"
    else
        echo "Xvfb did not start; the window benchmarks run offscreen" >&2
    fi
    rm -f "$displayfile"
fi

for b in "$dir"/bench/bench_*; do
    [[ -x $b && -f $b ]] || continue
    [[ $(basename "$b") == bench_start && ${VK_BENCH_START:-1} == 0 ]] && continue
    echo "-- $(basename "$b")"
    "$b" --benchmark_min_time="$min_time"
    if [[ $(basename "$b") == bench_ring_window ]]; then
        echo "-- $(basename "$b") at pixel ratio 2"
        QT_SCALE_FACTOR=2 "$b" --benchmark_min_time="$min_time" --benchmark_filter=BM_RingFrameInWindow
    fi
done
