#!/usr/bin/env bash
# Builds the library and runs the example end to end against the simulated
# drivers (preloaded) and the in-tree platform stand-ins.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/deps.sh

cmake --preset default
cmake --build --preset default -j"$KALO_JOBS"
LD_PRELOAD="$PWD/build/default/sim/libkalo_sim.so" "$PWD/build/default/examples/kalo_demo"
