#!/usr/bin/env bash
# Installs what is missing, builds the application for the local panel stub, starts the stub and
# then the application with the stand-in tunnel extension. Quitting the application stops the stub.
# Arguments are passed to the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${VK_RUN_BUILD:-build/run}
port=${VK_STUB_PORT:-8443}
state="${XDG_STATE_HOME:-$HOME/.local/state}/vektamor/panel-stub"

# A second run beside one that runs would meet its stub on the port: say so and start nothing.
refuse_taken_port() {
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "Port $port on 127.0.0.1 is already in use, most likely by the panel stub of a run that is" >&2
        echo "still going: use that Vektamor (its icon is in the system tray), or quit it first." >&2
        echo "Nothing was started." >&2
        exit 1
    fi
}
refuse_taken_port

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_PANEL_STUB=ON \
    -DVK_BUILD_TESTS=OFF -DVK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target vektamor vektamor-panel-stub vektamor-tunnel-standin

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No graphical session (DISPLAY or WAYLAND_DISPLAY): start this from a desktop session." >&2
    exit 1
fi

refuse_taken_port
"$build/tools/panel-stub/vektamor-panel-stub" --state "$state" --port "$port" &
stub=$!
trap 'kill "$stub" 2>/dev/null || true; wait "$stub" 2>/dev/null || true' EXIT

# The stub makes its TLS files on first start; the application reads its pin from them.
for _ in $(seq 100); do
    if [[ -f "$state/pin.txt" ]] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        break
    fi
    kill -0 "$stub" 2>/dev/null || { echo "The panel stub did not start." >&2; exit 1; }
    sleep 0.1
done

echo
echo "Panel stub on https://localhost:$port — sign in with the demo account:"
echo "    user name: demo"
echo "    password:  vektamor-demo-2026"
echo

VEKTAMOR_PANEL_STUB_DIR="$state" \
VEKTAMOR_PANEL_STUB_URL="https://localhost:$port" \
VEKTAMOR_TUNNEL_EXTENSION="$PWD/$build/tools/tunnel-standin/vektamor-tunnel-standin" \
    "$build/vektamor" "$@"
