#!/usr/bin/env bash
# Times each kernel natively (gcc's default build, and the scalar one without its vectoriser:
# what translated code with a poll on every backward branch can at best be), translated in the
# runtime and under qemu-ppc, and prints the times and the ratios of translated to each (below
# 1: the translated program is faster). The runs go in rounds, every way of every kernel once a
# round, so that a change in the machine's speed falls on all of them alike; a time is the best
# of 7 rounds, less the start-up of that way of running (the "empty" kernel). Each kernel
# repeats its work to run at least about 0.3 s natively. The paired-single kernels have no
# qemu-ppc run.
# With CALLGRIND=1 it also counts host instructions with valgrind's callgrind, which do not move
# with the machine's load: the translated program's busiest thread against the whole native
# program, once each.
# Usage: bench/run.sh [build folder] [kernel...]   (after scripts/build)
set -euo pipefail
build=${1:-build}
shift || true
dir=$build/bench
rounds=7
kernels=("$@")
[ ${#kernels[@]} -gt 0 ] || kernels=(integer memory tables matrix sort branchy calls recursion float paired vertex virtual)
ways=(native scalar zprx qemu)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
paired() { [ "$1" = paired ] || [ "$1" = vertex ]; }
cmd() {
  case $1 in
    native) echo "$dir/bench_$2_native" ;;
    scalar) echo "$dir/bench_$2_native_scalar" ;;
    zprx) echo "$dir/$2/zprx --headless --dol $dir/bench_$2.dol" ;;
    qemu) echo "qemu-ppc -cpu 750 $dir/bench_$2.qemu" ;;
  esac
}
# run <way> <kernel>: one run; keeps the shortest wall time in $work/<way>.<kernel>.t and the
# result line in $work/<way>.<kernel>.out.
run() {
  local t0 t1 t f=$work/$1.$2
  t0=$(date +%s.%N)
  $(cmd "$1" "$2") 2> /dev/null | grep '^result' > "$f.out" || true
  t1=$(date +%s.%N)
  t=$(awk "BEGIN { print $t1 - $t0 }")
  if [ ! -f "$f.t" ] || awk "BEGIN { exit !($t < $(cat "$f.t")) }"; then echo "$t" > "$f.t"; fi
}
net() { awk "BEGIN { t = $(cat "$work/$1.$2.t") - $(cat "$work/$1.empty.t"); print (t > 0.0005 ? t : 0.0005) }"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

for ((r = 0; r < rounds; r++)); do
  for k in empty "${kernels[@]}"; do
    for w in "${ways[@]}"; do
      if [ "$w" = qemu ] && paired "$k"; then continue; fi
      run "$w" "$k"
    done
  done
done

# instructions <way> <kernel>: callgrind's count, of the busiest thread for the translated program.
instructions() {
  local out=$work/cg.$1.$2
  rm -f "$out"*
  valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out" $(cmd "$1" "$2") > /dev/null 2>&1 || true
  for f in "$out"*; do grep -m1 '^summary:' "$f" | awk '{ print $2 }'; done | sort -n | tail -1
}

printf '%-10s %8s %8s %8s %8s %8s %8s %8s  %s\n' kernel native scalar zprx qemu /native /scalar /qemu check
for k in "${kernels[@]}"; do
  n=$(net native "$k") s=$(net scalar "$k") z=$(net zprx "$k")
  zout=$(cat "$work/zprx.$k.out")
  if paired "$k"; then
    q=- qratio=- check="(no qemu-ppc run)"
  else
    q=$(net qemu "$k")
    qratio=$(ratio "$z" "$q")
    check=$([ "$zout" = "$(cat "$work/qemu.$k.out")" ] && echo "same result" || echo "RESULTS DIFFER: $zout / $(cat "$work/qemu.$k.out")")
  fi
  [ "$zout" = "$(cat "$work/native.$k.out")" ] || paired "$k" || check="$check; native: $(cat "$work/native.$k.out")"
  printf '%-10s %8.3f %8.3f %8.3f %8s %8s %8s %8s  %s\n' "$k" "$n" "$s" "$z" "$q" "$(ratio "$z" "$n")" \
    "$(ratio "$z" "$s")" "$qratio" "$check"
done

if [ "${CALLGRIND:-0}" = 1 ]; then
  printf '\n%-10s %14s %14s %14s %8s %8s\n' kernel "Ir native" "Ir scalar" "Ir zprx" /native /scalar
  for k in "${kernels[@]}"; do
    n=$(instructions native "$k") s=$(instructions scalar "$k") z=$(instructions zprx "$k")
    printf '%-10s %14s %14s %14s %8s %8s\n' "$k" "$n" "$s" "$z" "$(ratio "$z" "$n")" "$(ratio "$z" "$s")"
  done
fi
