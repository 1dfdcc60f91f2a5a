#!/usr/bin/env bash
# Runs the compute kernels as Windows programs under wine against the Linux build of the same
# module source: each kernel's recompiled sources (from the Linux build) are built into
# zprx_game.dll beside zprx.exe, with the same module flags, and both runtimes are timed.
# Prints the times (best of a few runs, less the start-up of the "empty" kernel) and the
# ratio wine / Linux (above 1: the Windows build is slower).
# Usage: bench/windows.sh [build folder] [Windows build folder] [kernel...]
#        (after scripts/build --windows)
set -euo pipefail
build=${1:-build}
win=${2:-build-win}
runs=3
kernels=("${@:3}")
[ ${#kernels[@]} -gt 0 ] || kernels=(integer memory tables matrix sort branchy calls recursion float paired)
export WINEPREFIX=$PWD/$win/wineprefix WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] || /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
out=$(mktemp)
trap 'rm -f "$out"; /usr/lib/wine/wineserver -k || true' EXIT
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 cmd /c exit
best() {
  local n=$1 t0 t1 t min=""
  shift
  for ((i = 0; i < n; i++)); do
    t0=$(date +%s.%N)
    "$@" 2> /dev/null | tr -d '\r' | grep '^result' > "$out" || true
    t1=$(date +%s.%N)
    t=$(awk "BEGIN { print $t1 - $t0 }")
    if [ -z "$min" ] || awk "BEGIN { exit !($t < $min) }"; then min=$t; fi
  done
  echo "$min"
}
module() {
  local dir=$win/bench/$1
  if [ ! -f "$dir/zprx_game.dll" ] || [ "$dir/zprx_game.dll" -ot "$build/bench/$1/zprx_game.so" ]; then
    mkdir -p "$dir"
    "$build/tools/zprx-build-module" -o "$dir/zprx_game.dll" --windows "$win/zprx.lib" --dir "$build/bench/$1/src" >/dev/null
  fi
  ln -f "$win/zprx.exe" "$dir/zprx.exe"
}
linux() { "$build/bench/$1/zprx" --headless --dol "$build/bench/bench_$1.dol"; }
wine() { /usr/lib/wine/wine64 "$win/bench/$1/zprx.exe" --headless --dol "$build/bench/bench_$1.dol"; }
net() { awk "BEGIN { t = $1 - $2; print (t > 0.0005 ? t : 0.0005) }"; }

for k in empty "${kernels[@]}"; do module "$k"; done
l0=$(best 5 linux empty)
w0=$(best 5 wine empty)
printf 'start-up: Linux %.3f s, wine %.3f s\n' "$l0" "$w0"
printf '%-10s %9s %9s %11s  %s\n' kernel linux wine wine/linux check
for k in "${kernels[@]}"; do
  l=$(net "$(best $runs linux "$k")" "$l0")
  lout=$(cat "$out")
  w=$(net "$(best $runs wine "$k")" "$w0")
  check=$([ "$lout" = "$(cat "$out")" ] && echo "same result" || echo "RESULTS DIFFER: $lout / $(cat "$out")")
  printf '%-10s %9.3f %9.3f %11.2f  %s\n' "$k" "$l" "$w" "$(awk "BEGIN { print $w / $l }")" "$check"
done
