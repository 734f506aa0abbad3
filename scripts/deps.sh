#!/usr/bin/env bash
# Sourced by the other scripts: makes sure the build dependencies are present.
# As root the missing packages are installed; otherwise they are listed.
set -euo pipefail

KALO_PACKAGES=(
  g++ cmake ninja-build clang
  libgtest-dev libgmock-dev libbenchmark-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  # ---- packages added by later modules ----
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

kalo_install_packages "${KALO_PACKAGES[@]}"
