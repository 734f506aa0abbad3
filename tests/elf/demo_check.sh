#!/usr/bin/env bash
# usage: demo_check.sh preload|plain <kalo_demo> <libkalo_sim.so> [emulator...]
set -euo pipefail
mode=$1 demo=$2 sim=$3
# A cross build runs the demo under its user-mode emulator, which passes
# the preload to the emulated program only.
emulator=("${@:4}")
out_file=$(mktemp)
trap 'rm -f "$out_file"' EXIT

preload=""
if [[ "$mode" == preload ]]; then
  runtime=""
  if ((${#emulator[@]} == 0)); then
    # A sanitizer runtime must come first in the preload list.
    runtime=$(ldd "$demo" | awk '/lib(a|t)san\.so/{print $3; exit}')
  fi
  preload="${runtime:+$runtime:}$sim"
fi
if ((${#emulator[@]} > 0)); then
  "${emulator[@]}" -E "LD_PRELOAD=$preload" "$demo" >"$out_file" &
else
  LD_PRELOAD="$preload" "$demo" >"$out_file" &
fi
pid=$!
wait "$pid"
out=$(cat "$out_file")
echo "$out"

if [[ "$mode" == plain ]]; then
  grep -qx '/dev/sys: absent' <<<"$out"
  exit 0
fi
grep -qx 'soc type: 12' <<<"$out"
grep -qx '/dev/sys: present' <<<"$out"
tgid=$(sed -n 's/^driver tgid: \(-\{0,1\}[0-9]*\)$/\1/p' <<<"$out")
[[ -n "$tgid" && "$tgid" != "$pid" ]]
