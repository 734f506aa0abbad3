#!/usr/bin/env bash
# usage: example_main_job.sh <kalo_demo> <libkalo_sim.so> [emulator...]
# Runs the example against the simulated drivers and checks its VPC job.
set -euo pipefail
demo=$1 sim=$2
# A cross build runs the example under its user-mode emulator, which passes
# the preload to the emulated program only.
emulator=("${@:3}")
if ((${#emulator[@]} > 0)); then
  out=$("${emulator[@]}" -E "LD_PRELOAD=$sim" "$demo")
else
  # A sanitizer runtime must come first in the preload list.
  runtime=$(ldd "$demo" | awk '/lib(a|t)san\.so/{print $3; exit}')
  out=$(LD_PRELOAD="${runtime:+$runtime:}$sim" "$demo")
fi
echo "$out"
for step in "vpc create channel" "alloc source" "alloc output" "vpc crop resize" "vpc wait" \
            "vpc destroy channel" "free source" "free output"; do
  grep -qx "$step: 0x00000000" <<<"$out" || { echo "missing: $step: 0x00000000"; exit 1; }
done
grep -Eqx 'vpc task id: [1-9][0-9]*' <<<"$out" || { echo "missing task id"; exit 1; }
