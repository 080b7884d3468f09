#!/usr/bin/env bash
# Starts the local gateway simulator on loopback, runs the example application
# against it, and stops the simulator. Argument: the directory holding the two
# example programs.
#
# The simulator listens on ports that the system chooses and reports them;
# set QVAPI_DEMO_HTTP_PORT and QVAPI_DEMO_PUSH_PORT to use fixed ports
# instead. When the simulator cannot start (for instance because a fixed port
# is taken) the script stops with its message and status 1, before the
# example runs.
set -euo pipefail

BIN_DIR="$1"
HTTP_PORT="${QVAPI_DEMO_HTTP_PORT:-0}"
PUSH_PORT="${QVAPI_DEMO_PUSH_PORT:-0}"
START_SECONDS=60

# The demo login key is generated for this run only; no key is stored
# anywhere. The simulator checks every login with it, as the gateway would.
if [ -z "${QVAPI_LOGIN_KEY:-}" ]; then
  QVAPI_LOGIN_KEY="$(head -c 24 /dev/urandom | base64 | tr -d '\n')"
  export QVAPI_LOGIN_KEY
fi

SIM_OUT="$(mktemp "${TMPDIR:-/tmp}/qvapi-simulator.XXXXXX")"
"$BIN_DIR/qvapi_gateway_simulator" "$HTTP_PORT" "$PUSH_PORT" 120 >"$SIM_OUT" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; rm -f "$SIM_OUT"' EXIT

# Wait for the line in which the simulator names its ports, or for its end.
READY='^simulator: HTTP on 127\.0\.0\.1:\([0-9][0-9]*\), push on 127\.0\.0\.1:\([0-9][0-9]*\), .*'
ports=""
for _ in $(seq 1 $((START_SECONDS * 10))); do
  ports="$(sed -n "s/$READY/\1 \2/p" "$SIM_OUT")"
  if [ -n "$ports" ]; then break; fi
  if ! kill -0 "$SIM_PID" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$ports" ]; then
  status=0
  if kill -0 "$SIM_PID" 2>/dev/null; then
    echo "run-gateway-demo: the gateway simulator did not report its ports within ${START_SECONDS} s" >&2
  else
    wait "$SIM_PID" || status=$?
    echo "run-gateway-demo: the gateway simulator did not start (exit status $status);" \
      "see its message above (QVAPI_DEMO_HTTP_PORT=$HTTP_PORT, QVAPI_DEMO_PUSH_PORT=$PUSH_PORT)" >&2
  fi
  exit 1
fi
read -r HTTP_PORT PUSH_PORT <<<"$ports"
cat "$SIM_OUT"

"$BIN_DIR/qvapi_example" 127.0.0.1 "$HTTP_PORT" "$PUSH_PORT"
