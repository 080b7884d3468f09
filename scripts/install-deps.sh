#!/usr/bin/env bash
# Installs every build, test and benchmark dependency of QVApi from Debian's
# packages. Safe to run repeatedly; never prompts.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev
  libuv1-dev
  libcrypto++-dev
  libprotobuf-dev protobuf-compiler
  nlohmann-json3-dev
  zlib1g-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libcpp-httplib-dev
  clang libclang-rt-14-dev
  valgrind
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
