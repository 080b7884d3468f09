#!/usr/bin/env bash
# Sets up a fresh machine and runs every test of QVApi:
#   1. all tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the thread-heavy tests (label "tsan") under ThreadSanitizer,
#   3. a release build installed into a temporary prefix, the example
#      application built against the installed package with find_package(QVApi)
#      and run against the local gateway simulator,
#   4. the push receive-path fuzzer for a bounded time.
# Build trees go to ./build/ (override with QVAPI_BUILD_ROOT).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${QVAPI_BUILD_ROOT:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${QVAPI_FUZZ_SECONDS:-60}"

bash "$ROOT/scripts/install-deps.sh"

step() { printf '\n==== %s ====\n' "$*"; }

step "AddressSanitizer + UndefinedBehaviorSanitizer: build and run all tests"
cmake -S "$ROOT" -B "$BUILD_ROOT/asan" -DCMAKE_BUILD_TYPE=Debug -DQVAPI_SANITIZE=address,undefined \
  -DQVAPI_BUILD_BENCH=ON -DQVAPI_BUILD_EXAMPLES=ON
cmake --build "$BUILD_ROOT/asan" -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$BUILD_ROOT/asan" -j "$JOBS" --output-on-failure

step "ThreadSanitizer: build and run the thread-heavy tests"
cmake -S "$ROOT" -B "$BUILD_ROOT/tsan" -DCMAKE_BUILD_TYPE=Debug -DQVAPI_SANITIZE=thread \
  -DQVAPI_BUILD_BENCH=OFF -DQVAPI_BUILD_EXAMPLES=OFF
cmake --build "$BUILD_ROOT/tsan" -j "$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
  ctest --test-dir "$BUILD_ROOT/tsan" -L tsan -j "$JOBS" --output-on-failure

step "Release build, install, and the example built against the installed package"
PREFIX="$(mktemp -d "${TMPDIR:-/tmp}/qvapi-prefix.XXXXXX")"
trap 'rm -rf "$PREFIX"' EXIT
cmake -S "$ROOT" -B "$BUILD_ROOT/release" -DCMAKE_BUILD_TYPE=Release -DQVAPI_BUILD_TESTS=OFF \
  -DQVAPI_BUILD_BENCH=OFF -DQVAPI_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX"
cmake --build "$BUILD_ROOT/release" -j "$JOBS"
cmake --install "$BUILD_ROOT/release"
cmake -S "$ROOT/examples" -B "$BUILD_ROOT/examples-installed" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$PREFIX"
cmake --build "$BUILD_ROOT/examples-installed" -j "$JOBS"
PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig" pkg-config --exists QVApi
LD_LIBRARY_PATH="$PREFIX/lib" bash "$ROOT/scripts/run-gateway-demo.sh" "$BUILD_ROOT/examples-installed"

step "Fuzzing the push receive path for ${FUZZ_SECONDS} s"
cmake -S "$ROOT" -B "$BUILD_ROOT/fuzz" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQVAPI_BUILD_FUZZ=ON -DQVAPI_BUILD_TESTS=OFF -DQVAPI_BUILD_BENCH=OFF \
  -DQVAPI_BUILD_EXAMPLES=OFF
cmake --build "$BUILD_ROOT/fuzz" -j "$JOBS" --target fuzz_push_stream make_push_seeds
CORPUS="$BUILD_ROOT/fuzz/corpus"
rm -rf "$CORPUS" && mkdir -p "$CORPUS"
"$BUILD_ROOT/fuzz/fuzz/make_push_seeds" "$CORPUS"
# Inputs up to 64 KiB: several frames of realistic size, cut into many blocks.
if ! "$BUILD_ROOT/fuzz/fuzz/fuzz_push_stream" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$BUILD_ROOT/fuzz/" "$CORPUS" > "$BUILD_ROOT/fuzz/fuzz.log" 2>&1; then
  grep -v 'libprotobuf ERROR' "$BUILD_ROOT/fuzz/fuzz.log" | tail -n 60
  echo "fuzzer found a problem" >&2
  exit 1
fi
grep -E '^(Done|stat::)' "$BUILD_ROOT/fuzz/fuzz.log" || true

step "All test stages passed"
