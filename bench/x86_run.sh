#!/usr/bin/env bash
# Times bench's x86 kernels natively, under qemu-i386 and in the mod host's interpreter, and
# prints each time, the interpreter's guest instructions per second and its ratios to native
# and to qemu-i386 (below 1: the interpreter is faster). Times are the best of a few runs.
# Usage: bench/x86_run.sh [build folder]   (after scripts/build)
set -euo pipefail
build=${1:-build}
dir=$build/bench/x86
runner=$build/x86/runner
runs=3
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# best <command...>: the shortest wall time of the runs in seconds; the last run's digest line
# is in $out and its standard error in $err.
best() {
  local t0 t1 t min=""
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s.%N)
    "$@" > "$out" 2> "$err"
    t1=$(date +%s.%N)
    t=$(awk "BEGIN { print $t1 - $t0 }")
    if [ -z "$min" ] || awk "BEGIN { exit !($t < $min) }"; then min=$t; fi
  done
  echo "$min"
}

printf "%-10s %10s %10s %10s %12s %10s %10s\n" kernel native qemu mh::Cpu "M insn/s" "/native" "/qemu"
for kernel in integer tables sort matrix float_x87 float_sse2; do
  read -r load entry < "$dir/$kernel.entry"
  tn=$(best "$runner" kernel "$dir/$kernel.bin" "$load" "$entry"); rn=$(cat "$out")
  tq=$(best qemu-i386 "$runner" kernel "$dir/$kernel.bin" "$load" "$entry"); rq=$(cat "$out")
  tm=$(best "$build/bench/bench_modhost_x86" "$dir/$kernel.bin" "$load" "$entry"); rm_=$(cat "$out")
  rate=$(awk '{ print $(NF-5) }' "$err")
  if [ "$rn" != "$rq" ] || [ "$rn" != "$rm_" ]; then
    echo "$kernel: digests differ: native $rn, qemu $rq, mh::Cpu $rm_" >&2
    exit 1
  fi
  printf "%-10s %10.3f %10.3f %10.3f %12s %10.2f %10.2f\n" "$kernel" "$tn" "$tq" "$tm" "$rate" \
    "$(awk "BEGIN { print $tm / $tn }")" "$(awk "BEGIN { print $tm / $tq }")"
done
