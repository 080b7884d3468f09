#!/usr/bin/env bash
# Starts the local gateway simulator on loopback, runs the example application
# against it, and stops the simulator. Argument: the directory holding the two
# example programs.
set -euo pipefail

BIN_DIR="$1"
HTTP_PORT="${QVAPI_DEMO_HTTP_PORT:-18080}"
PUSH_PORT="${QVAPI_DEMO_PUSH_PORT:-18081}"

# The demo login key is generated for this run only; no key is stored anywhere.
if [ -z "${QVAPI_LOGIN_KEY:-}" ]; then
  QVAPI_LOGIN_KEY="$(head -c 24 /dev/urandom | base64 | tr -d '\n')"
  export QVAPI_LOGIN_KEY
fi

"$BIN_DIR/qvapi_gateway_simulator" "$HTTP_PORT" "$PUSH_PORT" 120 &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null; then break; fi
  sleep 0.1
done

"$BIN_DIR/qvapi_example" 127.0.0.1 "$HTTP_PORT" "$PUSH_PORT"
