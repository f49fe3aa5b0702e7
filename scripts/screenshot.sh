#!/usr/bin/env bash
# Runs the real application in a virtual X display against the local panel stub, signs in with
# the demo account and saves a picture of the signed-in window; then clicks Connect and, once a few
# monitor checks have come in, saves a picture of the connected dashboard:
#   scripts/screenshot.sh [SIGNED_IN.png [CONNECTED.png]]
# Settings, secrets, tunnels and the stub's state live in a scratch folder for this run only.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/signed-in.png}")
connected_out=$(realpath -m "${2:-docs/connected.png}")

# Also the virtual display and the tools that drive and photograph it.
bash scripts/install-deps.sh

build=${VK_RUN_BUILD:-build/run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_PANEL_STUB=ON \
    -DVK_BUILD_TESTS=OFF -DVK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vektamor vektamor-panel-stub vektamor-tunnel-standin

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # The tunnel extension the application started (detached) runs on with the tunnel: it is
    # ours by the scratch folder its socket lies in.
    for cmdline in /proc/[0-9]*/cmdline; do
        if tr '\0' ' ' 2>/dev/null <"$cmdline" | grep -qF -- "$scratch/"; then
            pid=${cmdline#/proc/}; pid=${pid%/cmdline}
            [[ $pid != "$$" ]] && kill "$pid" 2>/dev/null || true
        fi
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_STATE_HOME="$scratch/state"
export XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 0700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 LANG=C.UTF-8

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1000x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

port=$((20000 + RANDOM % 20000))
state="$XDG_STATE_HOME/panel-stub"
"$build/tools/panel-stub/vektamor-panel-stub" --state "$state" --port "$port" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -f "$state/pin.txt" ]] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

# A private session bus with its own unlocked keyring, so the account's secrets stay in this run.
VEKTAMOR_KEYRING_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n') \
VEKTAMOR_PANEL_STUB_DIR="$state" VEKTAMOR_PANEL_STUB_URL="https://localhost:$port" \
VEKTAMOR_TUNNEL_EXTENSION="$PWD/$build/tools/tunnel-standin/vektamor-tunnel-standin" \
    dbus-run-session -- sh -c 'printf "%s" "$VEKTAMOR_KEYRING_PASSWORD" |
        gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
        unset VEKTAMOR_KEYRING_PASSWORD; exec "$0"' "$PWD/$build/vektamor" >"$scratch/app.log" 2>&1 &
pids+=($!)

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vektamor$' | head -n1)
pids+=("$(xdotool getwindowpid "$window")")
xdotool windowmove "$window" 0 0
xdotool windowfocus --sync "$window"
sleep 1
# The window opens at its default size: the user name field is the first one under the header.
xdotool mousemove --window "$window" 230 198 click 1
sleep 0.3
xdotool type --delay 20 demo
xdotool key Tab
xdotool type --delay 20 vektamor-demo-2026
xdotool mousemove --window "$window" 230 342 click 1
sleep "${VK_SCREENSHOT_WAIT:-6}"

shoot() {
    mkdir -p "$(dirname "$1")"
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng -compression 9 >"$1"
    echo "Saved $1"
}
shoot "$out"

# Connect: the ring sits in the middle of the home screen's top. The wait lets the routes and the
# session monitor fill in (a check every 5 s).
xdotool mousemove --window "$window" "${VK_SCREENSHOT_RING_X:-223}" "${VK_SCREENSHOT_RING_Y:-345}" click 1
sleep "${VK_SCREENSHOT_CONNECTED_WAIT:-24}"
shoot "$connected_out"
[[ -n "${VK_SCREENSHOT_LOG:-}" ]] && cp "$scratch/app.log" "$VK_SCREENSHOT_LOG"
true
