#!/usr/bin/env bash
# Times each kernel natively, translated in the runtime and under qemu-ppc, and prints the
# times and the ratios of translated to native and of translated to qemu-ppc (below 1: the
# translated program is faster). Times are the best of a few runs, less the start-up of that
# way of running (the "empty" kernel); each kernel repeats its work to run at least about
# 0.3 s natively, so start-up is a small part of every time. The paired-single kernel has no
# qemu-ppc run.
# Usage: bench/run.sh [build folder] [kernel...]   (after scripts/build)
set -euo pipefail
build=${1:-build}
shift || true
dir=$build/bench
runs=3
kernels=("$@")
[ ${#kernels[@]} -gt 0 ] || kernels=(integer memory tables matrix sort branchy calls recursion float paired)

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# best <runs> <command...>: the shortest wall time of the runs, in seconds; the result line of
# the last run is in the file $out.
best() {
  local n=$1 t0 t1 t min=""
  shift
  for ((i = 0; i < n; i++)); do
    t0=$(date +%s.%N)
    "$@" 2> /dev/null | grep '^result' > "$out" || true
    t1=$(date +%s.%N)
    t=$(awk "BEGIN { print $t1 - $t0 }")
    if [ -z "$min" ] || awk "BEGIN { exit !($t < $min) }"; then min=$t; fi
  done
  echo "$min"
}
native() { "$dir/bench_$1_native"; }
zprx() { "$dir/$1/zprx" --headless --dol "$dir/bench_$1.dol"; }
qemu() { qemu-ppc -cpu 750 "$dir/bench_$1.qemu"; }
net() { awk "BEGIN { t = $1 - $2; print (t > 0.0005 ? t : 0.0005) }"; }

n0=$(best 5 native empty)
z0=$(best 5 zprx empty)
q0=$(best 5 qemu empty)
printf '%-10s %9s %9s %9s %12s %12s  %s\n' kernel native zprx qemu zprx/native zprx/qemu check
for k in "${kernels[@]}"; do
  n=$(net "$(best $runs native "$k")" "$n0")
  z=$(net "$(best $runs zprx "$k")" "$z0")
  zout=$(cat "$out")
  if [ "$k" = paired ]; then
    q=- qratio=- check="(no qemu-ppc run)"
  else
    q=$(net "$(best 1 qemu "$k")" "$q0")
    qratio=$(awk "BEGIN { printf \"%.2f\", $z / $q }")
    check=$([ "$zout" = "$(cat "$out")" ] && echo "same result" || echo "RESULTS DIFFER: $zout / $(cat "$out")")
  fi
  printf '%-10s %9.3f %9.3f %9s %12.2f %12s  %s\n' "$k" "$n" "$z" "$q" "$(awk "BEGIN { print $z / $n }")" \
    "$qratio" "$check"
done
