#!/usr/bin/env bash
# Builds the library with its stand-ins and simulated drivers and runs the tests.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/deps.sh

cmake --preset default
cmake --build --preset default -j"$KALO_JOBS"
ctest --preset default -j"$KALO_JOBS"
