#!/usr/bin/env bash
# One case of the demo:
#   demo_test.sh <case> <run-gateway-demo.sh> <directory of the example programs>
#
#   free-ports  two demos at once, each on ports that the system chose; each
#               logs in with a password that its simulator decrypted (and
#               masks in its echo of the request), receives pushes and ends
#               with the line that counts requests and pushes;
#   taken-port  a fixed port that another simulator holds: the demo stops at
#               once with a clear message and never runs the example;
#   wrong-key   the example logs in under a key other than the simulator's:
#               the login is refused and the example fails.
set -uo pipefail

CASE="$1"
DEMO="$2"
BIN_DIR="$3"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qvapi-demo-test.XXXXXX")"
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($CASE): $*" >&2
  echo "---- output ----" >&2
  cat "$WORK/out" >&2 2>/dev/null
  exit 1
}
expect() { grep -q -e "$1" "$WORK/out" || fail "no line matching '$1'"; }
new_key() { head -c 24 /dev/urandom | base64 | tr -d '\n'; }

# Starts a simulator of its own on system-chosen ports (key in
# QVAPI_LOGIN_KEY) and sets SIM_HTTP and SIM_PUSH.
start_simulator() {
  "$BIN_DIR/qvapi_gateway_simulator" 0 0 120 >"$WORK/sim" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 1 600); do
    read -r SIM_HTTP SIM_PUSH < <(sed -n 's/^simulator: HTTP on 127\.0\.0\.1:\([0-9]*\), push on 127\.0\.0\.1:\([0-9]*\), .*/\1 \2/p' "$WORK/sim")
    if [ -n "${SIM_PUSH:-}" ]; then return 0; fi
    sleep 0.1
  done
  cat "$WORK/sim" >&2
  fail "the test's own simulator did not start"
}

case "$CASE" in
  free-ports)
    # Two demos at once: neither may stand in the other's way.
    unset QVAPI_DEMO_HTTP_PORT QVAPI_DEMO_PUSH_PORT QVAPI_LOGIN_KEY
    bash "$DEMO" "$BIN_DIR" >"$WORK/other" 2>&1 &
    OTHER_PID=$!
    bash "$DEMO" "$BIN_DIR" >"$WORK/out" 2>&1 || fail "the demo failed"
    wait "$OTHER_PID" || { cat "$WORK/other" >&2; fail "the demo running beside it failed"; }
    expect '^simulator: HTTP on 127\.0\.0\.1:[1-9][0-9]*, push on 127\.0\.0\.1:[1-9][0-9]*'
    expect '^\[http\] TradeLogin  *ok -> {"data":{"sessionId":"demo-session"}'
    expect '^\[push\] OnConnect ok=1'
    expect '^\[push\] quote  *00700'
    expect '^\[push\] OnClose ok=1'
    expect '"request":{"params":{"password":"(masked)"}'
    if grep -o '"password":"[^"]*"' "$WORK/out" | grep -qv '"password":"(masked)"'; then
      fail "the demo shows a login password"
    fi
    expect '^all 8 requests answered "ok":true; [1-9][0-9]* push messages received$'
    ;;
  taken-port)
    start_simulator
    SECONDS=0
    QVAPI_DEMO_HTTP_PORT="$SIM_HTTP" bash "$DEMO" "$BIN_DIR" >"$WORK/out" 2>&1 && fail "the demo succeeded on a taken port"
    expect "simulator: cannot listen on 127\.0\.0\.1:$SIM_HTTP (HTTP)"
    expect '^run-gateway-demo: the gateway simulator did not start'
    if grep -q '^\[http\]' "$WORK/out"; then fail "the example ran against the other listener"; fi
    # Well below the example's own time-outs.
    [ "$SECONDS" -lt 20 ] || fail "the demo took $SECONDS s to give up"
    ;;
  wrong-key)
    QVAPI_LOGIN_KEY="$(new_key)" start_simulator
    QVAPI_LOGIN_KEY="$(new_key)" "$BIN_DIR/qvapi_example" 127.0.0.1 "$SIM_HTTP" "$SIM_PUSH" 0 >"$WORK/out" 2>&1 &&
      fail "the example succeeded with a login the simulator cannot have accepted"
    expect '^\[http\] TradeLogin  *FAILED -> {"data":{},"err":"login refused: \(the password does not decrypt\|wrong password\)'
    expect '^\[http\] RateQueryList  *ok'
    expect '1 answer(s) were not "ok":true'
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($CASE)"
