#!/usr/bin/env bash
# Sets up a fresh machine, builds QVApi with its examples and runs the example
# application against the local gateway simulator.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QVAPI_BUILD_ROOT:-$ROOT/build}/example"

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQVAPI_BUILD_TESTS=OFF -DQVAPI_BUILD_BENCH=OFF \
  -DQVAPI_BUILD_EXAMPLES=ON
cmake --build "$BUILD" -j "$(nproc)" --target qvapi_example qvapi_gateway_simulator
bash "$ROOT/scripts/run-gateway-demo.sh" "$BUILD/examples"
