#!/usr/bin/env bash
# Times the build of the largest test program's game module (the most translated words of the
# end-to-end programs) with calls between translated functions by internal entries and without
# them (zprrc --no-fast-calls), and, given another zprrc, from that one's source set too (a
# build of an older commit: the compile time before a change of the emitted text). Each source
# set is written once; a module is built as the test build does (zprx-build-module -j 4). The
# builds go in rounds, every way once a round, so that a change in the machine's load falls on
# all of them alike; a figure is the median of 5 rounds: wall seconds, CPU seconds (user and
# system of the compiler and the linker), and the ratios of the fast calls' build to each.
# Usage: bench/compile_time.sh [build folder] [other zprrc]   (after scripts/build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
other=${2:-}
rounds=5

e2e=$build/tests/e2e
program=
most=0
for log in "$e2e"/*/zprrc.log; do
  words=$(grep -o '[0-9]* instructions' "$log" | cut -d' ' -f1)
  if [ "${words:-0}" -gt "$most" ]; then most=$words; program=$(basename "$(dirname "$log")"); fi
done
[ -n "$program" ] || { echo "no recompiled test program under $e2e: build first" >&2; exit 1; }
echo "$program: $most guest instructions"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ways=(fast slow)
recompile() {  # recompile <zprrc> <way> [option]
  "$1" "$e2e/$program.dol" --names "$e2e/$program/names.txt" --out "$work/$2" ${3:+"$3"} > /dev/null 2>&1
}
recompile "$build/tools/zprrc" fast
recompile "$build/tools/zprrc" slow --no-fast-calls
if [ -n "$other" ]; then
  recompile "$other" other
  ways+=(other)
fi

TIMEFORMAT='%R %U %S'
for ((r = 0; r < rounds; ++r)); do
  for way in "${ways[@]}"; do
    rm -rf "$work/$way.so" "$work/$way.so.obj"
    { time "$build/tools/zprx-build-module" -o "$work/$way.so" -j 4 --dir "$work/$way" > /dev/null 2>&1; } 2>> "$work/$way.t"
  done
done

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The ratios are taken round by round, each with the fast build of its own round.
printf '%-6s %9s %9s %10s %10s\n' way wall_s cpu_s fast/wall fast/cpu
for way in "${ways[@]}"; do
  wall=$(awk '{print $1}' "$work/$way.t" | median)
  cpu=$(awk '{print $2 + $3}' "$work/$way.t" | median)
  wallRatio=$(paste -d' ' "$work/fast.t" "$work/$way.t" | awk '{print $1 / $4}' | median)
  cpuRatio=$(paste -d' ' "$work/fast.t" "$work/$way.t" | awk '{print ($2 + $3) / ($5 + $6)}' | median)
  printf '%-6s %9.2f %9.2f %10.3f %10.3f\n' "$way" "$wall" "$cpu" "$wallRatio" "$cpuRatio"
done
