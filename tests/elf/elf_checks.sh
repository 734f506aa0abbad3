#!/usr/bin/env bash
# usage: elf_checks.sh exports|needed|hygiene <library> <version-script> [internal-names]
set -euo pipefail
mode=$1 lib=$2 map=$3 internal=${4:-}

case "$mode" in
exports)
  # Names in the "global:" part of the map, one per line, comments dropped.
  expected=$(sed -e 's#/\*.*\*/##g' "$map" | awk '/global:/{g=1;next} /local:/{g=0} g' |
    tr -d ' \t;' | grep -v '^$' | sort -u)
  actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort -u)
  if [[ "$expected" != "$actual" ]]; then
    echo "exported names differ from the version script (< map, > library):"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
  fi
  if [[ -n "$internal" ]]; then
    hidden=$(grep -v '^#' "$internal" | grep -v '^$' | sort -u)
    leaked=$(comm -12 <(echo "$hidden") <(printf "%s\n%s\n" "$expected" "$actual" | sort -u))
    if [[ -n "$leaked" ]]; then
      echo "internal names exported or listed in the version script: $leaked"
      exit 1
    fi
  fi
  echo "$(echo "$expected" | wc -l) exports match"
  ;;
needed)
  needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  echo "$needed"
  for lib_name in libslog.so libc_sec.so liborvel_hal.so; do
    grep -qx "$lib_name" <<<"$needed" || { echo "missing NEEDED $lib_name"; exit 1; }
  done
  allowed='^(libslog\.so|libc_sec\.so|liborvel_hal\.so|libstdc\+\+\.so\.[0-9]+|libm\.so\.[0-9]+|libgcc_s\.so\.[0-9]+|libc\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+|libturbojpeg\.so\.[0-9]+|libjpeg\.so\.[0-9]+|libpng16\.so\.[0-9]+|libz\.so\.[0-9]+|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libtsan\.so\.[0-9]+)$'
  bad=$(grep -Ev "$allowed" <<<"$needed" || true)
  if [[ -n "$bad" ]]; then
    echo "unexpected NEEDED entries: $bad"
    exit 1
  fi
  if grep -q 'kalo_sim\|kalo_logsupp' <<<"$needed"; then
    echo "the simulator or the log-suppression stand-in is linked in"
    exit 1
  fi
  ;;
hygiene)
  if readelf -W --dyn-syms "$lib" | grep -q ' UNIQUE '; then
    echo "UNIQUE symbols found:"
    readelf -W --dyn-syms "$lib" | grep ' UNIQUE '
    exit 1
  fi
  if readelf -d "$lib" | grep -q TEXTREL; then
    echo "TEXTREL found"
    exit 1
  fi
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
