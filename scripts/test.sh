#!/usr/bin/env bash
# Sets up a fresh machine and runs every test of QVApi:
#   1. all tests under AddressSanitizer + UndefinedBehaviorSanitizer, built
#      with clang and run with three times as many test processes as jobs,
#      then the thread-heavy tests (label "tsan") five times each the same
#      way: a test that wakes before the code under test is done with an
#      object it then destroys shows only under load, and clang's checks
#      (the dynamic type of an object whose destruction has begun) see it,
#   2. the thread-heavy tests under ThreadSanitizer,
#   3. the test of a QVApi destroyed inside its own callback, built without
#      assertions, under AddressSanitizer and under valgrind,
#   4. the build a user makes: configured exactly as the README's "Building
#      and installing" says (a build type, every option at its default),
#      every target built and all tests run, with g++ in Release and with
#      clang in Debug,
#   5. that g++ Release build, configured without a prefix, installed with
#      --prefix into the build directory; the example application built
#      against it with find_package(QVApi) and run against the local gateway
#      simulator, a small program built with plain
#      g++ $(pkg-config --cflags --libs QVApi) and run, and an application
#      with a global class named like a push-message class built against it
#      and fed ticker pushes,
#   6. a project that includes QVApi with add_subdirectory and gives no
#      build type: only the library is built, the project's cache is left as
#      it was,
#   7. the push receive-path fuzzer for a bounded time.
# Every build is configured with warnings as errors. Build trees and
# everything else the stages write (install prefix, temporary files, fuzz
# corpus, logs and artifacts) go to ./build/ (override with QVAPI_BUILD_ROOT).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${QVAPI_BUILD_ROOT:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${QVAPI_FUZZ_SECONDS:-60}"

bash "$ROOT/scripts/install-deps.sh"

# Temporary files of the scripts and tests run here (mktemp, the demo's
# simulator output) stay inside the build directory.
mkdir -p "$BUILD_ROOT/tmp"
TMPDIR="$(cd "$BUILD_ROOT/tmp" && pwd)"
export TMPDIR

# Warnings are errors in every build made here; a user's build keeps them
# warnings.
WERROR=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# Each stage's heading says how long the run has taken so far.
step() { printf '\n==== %s (at %d s) ====\n' "$*" "$SECONDS"; }

# Test processes run at once where the suite is run under load.
LOAD_JOBS=$((3 * JOBS))

step "AddressSanitizer + UndefinedBehaviorSanitizer (clang): build and run all tests under load"
cmake -S "$ROOT" -B "$BUILD_ROOT/asan" "$WERROR" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQVAPI_SANITIZE=address,undefined -DQVAPI_BUILD_BENCH=ON -DQVAPI_BUILD_EXAMPLES=ON
cmake --build "$BUILD_ROOT/asan" -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD_ROOT/asan" -j "$LOAD_JOBS" --output-on-failure

step "AddressSanitizer + UndefinedBehaviorSanitizer (clang): the thread-heavy tests five times each, under load"
ctest --test-dir "$BUILD_ROOT/asan" -L tsan -j "$LOAD_JOBS" --repeat until-fail:5 --output-on-failure
unset ASAN_OPTIONS UBSAN_OPTIONS

step "ThreadSanitizer: build and run the thread-heavy tests"
cmake -S "$ROOT" -B "$BUILD_ROOT/tsan" "$WERROR" -DCMAKE_BUILD_TYPE=Debug -DQVAPI_SANITIZE=thread \
  -DQVAPI_BUILD_BENCH=OFF -DQVAPI_BUILD_EXAMPLES=OFF
cmake --build "$BUILD_ROOT/tsan" -j "$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
  ctest --test-dir "$BUILD_ROOT/tsan" -L tsan -j "$JOBS" --output-on-failure

step "Destruction inside a callback without assertions: AddressSanitizer, then valgrind"
# Debug builds assert on it, so this one test program is built again without
# assertions. Under valgrind it runs without sanitizers: only valgrind sees a
# mutex unlocked inside the C library after its memory was freed.
cmake -S "$ROOT" -B "$BUILD_ROOT/ndebug-asan" "$WERROR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVAPI_SANITIZE=address,undefined -DQVAPI_BUILD_BENCH=OFF -DQVAPI_BUILD_EXAMPLES=OFF
cmake --build "$BUILD_ROOT/ndebug-asan" -j "$JOBS" --target push_destroy_in_callback_test
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD_ROOT/ndebug-asan/tests/connection/push_destroy_in_callback_test"
cmake -S "$ROOT" -B "$BUILD_ROOT/ndebug" "$WERROR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVAPI_BUILD_BENCH=OFF -DQVAPI_BUILD_EXAMPLES=OFF
cmake --build "$BUILD_ROOT/ndebug" -j "$JOBS" --target push_destroy_in_callback_test
valgrind --error-exitcode=1 --leak-check=no --vgdb=no -q "$BUILD_ROOT/ndebug/tests/connection/push_destroy_in_callback_test"

# The README's route: a build type and nothing else, here with the compiler
# named and warnings as errors. The g++ build is installed below.
readme_build() { # <build dir> <C compiler> <C++ compiler> <build type> [more cmake arguments]
  local dir="$1" cc="$2" cxx="$3" type="$4"
  shift 4
  cmake -S "$ROOT" -B "$dir" "$WERROR" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE="$type" "$@"
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure
}

step "Built as the README says with g++, Release: every target, all tests"
# Configured without a prefix (the cache entry of an earlier run removed), the
# prefix given only at install time: both package files must follow it.
readme_build "$BUILD_ROOT/release" gcc g++ Release -U CMAKE_INSTALL_PREFIX

step "Built as the README says with clang, Debug: every target, all tests"
readme_build "$BUILD_ROOT/clang" clang clang++ Debug

step "The g++ Release build installed; applications built against it with find_package and pkg-config"
PREFIX="$BUILD_ROOT/prefix"
rm -rf "$PREFIX"
cmake --install "$BUILD_ROOT/release" --prefix "$PREFIX"
# find_package(QVApi): the example and the simulator, run by the demo script;
# the CMake package puts the library's directory in their run path.
cmake -S "$ROOT/examples" -B "$BUILD_ROOT/examples-installed" "$WERROR" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$PREFIX"
cmake --build "$BUILD_ROOT/examples-installed" -j "$JOBS"
bash "$ROOT/scripts/run-gateway-demo.sh" "$BUILD_ROOT/examples-installed"
# pkg-config: plain g++ with the package's flags; pkg-config sets no run path,
# so the library is found through LD_LIBRARY_PATH.
PC_FLAGS="$(PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig" pkg-config --cflags --libs QVApi)"
echo "pkg-config --cflags --libs QVApi: $PC_FLAGS"
# shellcheck disable=SC2086  # the flags are words
g++ -Wall -Wextra -Werror -o "$BUILD_ROOT/release/pkgconfig-consumer" "$ROOT/tests/pkgconfig/consumer.cpp" $PC_FLAGS
LD_LIBRARY_PATH="$PREFIX/lib" "$BUILD_ROOT/release/pkgconfig-consumer"

step "An application with a class named like a push-message class, built against the installed package"
cmake -S "$ROOT/tests/installed/ticker_clash" -B "$BUILD_ROOT/ticker-clash-installed" "$WERROR" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$PREFIX"
cmake --build "$BUILD_ROOT/ticker-clash-installed" -j "$JOBS"
LD_LIBRARY_PATH="$PREFIX/lib" "$BUILD_ROOT/ticker-clash-installed/ticker_clash"

step "A project that includes QVApi with add_subdirectory, with no build type"
SUBPROJECT="$BUILD_ROOT/subproject"
rm -rf "$SUBPROJECT"
cmake -S "$ROOT/tests/installed/subproject" -B "$SUBPROJECT" "$WERROR" -DQVAPI_SOURCE_DIR="$ROOT"
cmake --build "$SUBPROJECT" -j "$JOBS"
"$SUBPROJECT/subproject_app"

step "Fuzzing the push receive path for ${FUZZ_SECONDS} s"
cmake -S "$ROOT" -B "$BUILD_ROOT/fuzz" "$WERROR" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQVAPI_BUILD_FUZZ=ON -DQVAPI_BUILD_TESTS=OFF -DQVAPI_BUILD_BENCH=OFF \
  -DQVAPI_BUILD_EXAMPLES=OFF
cmake --build "$BUILD_ROOT/fuzz" -j "$JOBS" --target fuzz_push_stream make_push_seeds
CORPUS="$BUILD_ROOT/fuzz/corpus"
rm -rf "$CORPUS" && mkdir -p "$CORPUS"
"$BUILD_ROOT/fuzz/fuzz/make_push_seeds" "$CORPUS"
# Inputs up to 64 KiB: several frames of realistic size, cut into many blocks.
# Run from the build directory, so that whatever libFuzzer writes lands there.
if ! (cd "$BUILD_ROOT/fuzz" && ./fuzz/fuzz_push_stream -max_total_time="$FUZZ_SECONDS" -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$BUILD_ROOT/fuzz/" "$CORPUS" > "$BUILD_ROOT/fuzz/fuzz.log" 2>&1); then
  grep -v 'libprotobuf ERROR' "$BUILD_ROOT/fuzz/fuzz.log" | tail -n 60
  echo "fuzzer found a problem" >&2
  exit 1
fi
grep -E '^(Done|stat::)' "$BUILD_ROOT/fuzz/fuzz.log" || true

step "All test stages passed"
