#!/usr/bin/env bash
# Times each kernel natively, translated in the runtime and under qemu-ppc, and prints the ratios.
# Usage: bench/run.sh [build folder]   (after scripts/build)
set -euo pipefail
build=${1:-build}
dir=$build/bench
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N); awk "BEGIN { print $t1 - $t0 }"; }
ratio() { awk "BEGIN { print $1 / $2 }"; }
printf '%-8s %9s %9s %9s %12s %12s\n' kernel native zprx qemu zprx/native qemu/zprx
for k in integer memory branchy float; do
  n=$(seconds "$dir/bench_${k}_native")
  z=$(seconds "$dir/$k/zprx" --headless --dol "$dir/bench_$k.dol")
  q=$(seconds qemu-ppc -cpu 750 "$dir/bench_$k.qemu")
  printf '%-8s %9.3f %9.3f %9.3f %12.2f %12.2f\n' "$k" "$n" "$z" "$q" "$(ratio "$z" "$n")" "$(ratio "$q" "$z")"
done
