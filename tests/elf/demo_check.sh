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
rc=0
wait "$pid" || rc=$?
out=$(cat "$out_file")
echo "$out"

if [[ "$mode" == plain ]]; then
  # Without the drivers the start fails, and so does the example.
  grep -qx '/dev/sys: absent' <<<"$out"
  grep -qx 'sys init: 0xa0028010' <<<"$out"
  [[ "$rc" -ne 0 ]]
  exit 0
fi
[[ "$rc" -eq 0 ]]
grep -qx 'sys init: 0x00000000' <<<"$out"
grep -qx 'version: QO_VERSION=QoKALO' <<<"$out"
grep -qx 'soc version: 200' <<<"$out"
grep -qx 'device id: 0, physical device id: 0' <<<"$out"
grep -qx 'chip type: 2' <<<"$out"
grep -qx "tgid: $pid" <<<"$out"
grep -qx 'sys exit: 0x00000000' <<<"$out"
grep -qx 'soc type: 12' <<<"$out"
grep -qx '/dev/sys: present' <<<"$out"
tgid=$(sed -n 's/^driver tgid: \(-\{0,1\}[0-9]*\)$/\1/p' <<<"$out")
[[ -n "$tgid" && "$tgid" != "$pid" ]]
