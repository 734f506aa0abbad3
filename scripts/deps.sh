#!/usr/bin/env bash
# Sourced by the other scripts: makes sure the build dependencies are present.
# As root the missing packages are installed; otherwise they are listed.
set -euo pipefail

# Jobs for the build and the tests: CMAKE_BUILD_PARALLEL_LEVEL when set (the
# machine may be shared), else one per processor.
KALO_JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

KALO_PACKAGES=(
  g++ cmake ninja-build clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  # ---- packages added by later modules ----
  libyuv-dev libclang-rt-14-dev
  pkg-config
)

kalo_missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      printf '%s\n' "$p"
    fi
  done
}

kalo_install_packages() {
  local missing
  mapfile -t missing < <(kalo_missing_packages "$@")
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "missing packages: ${missing[*]}" >&2
    echo "install them as root, e.g.: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# The AArch64 cross build (KALO_CROSS=aarch64, set only by its CI step) also
# needs the cross compilers, the user-mode emulator and the arm64 builds of
# the libraries, which Debian installs beside the native ones.
KALO_AARCH64_PACKAGES=(
  g++-aarch64-linux-gnu qemu-user
  libturbojpeg0-dev:arm64 libjpeg62-turbo-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
)

kalo_enable_arm64() {
  local foreign
  foreign=" $(dpkg --print-foreign-architectures | tr '\n' ' ') "
  if [[ "$foreign" == *" arm64 "* ]]; then
    return 0
  fi
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "the cross build needs the arm64 architecture; as root: dpkg --add-architecture arm64" >&2
    exit 1
  fi
  # The package lists are refreshed by the install below, which now finds
  # the arm64 packages missing.
  dpkg --add-architecture arm64
}

if [[ "${KALO_CROSS:-}" == aarch64 ]]; then
  kalo_enable_arm64
  kalo_install_packages "${KALO_PACKAGES[@]}" "${KALO_AARCH64_PACKAGES[@]}"
else
  kalo_install_packages "${KALO_PACKAGES[@]}"
fi
