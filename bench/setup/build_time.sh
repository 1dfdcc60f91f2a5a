#!/usr/bin/env bash
# Times the setup's build of a synthetic program of about a million PowerPC instructions, from
# the recompile step to the installed module, and prints each step's time from setup.log.
# Usage: bench/setup/build_time.sh [build folder] [functions]   (after scripts/build)
set -euo pipefail
build=$(realpath "${1:-build}")
functions=${2:-9000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_program.py" "$work/src" "$functions"
flags=(-mcpu=750 -O2 -fno-pic -fno-pie -msdata=none -G0 -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables -fno-jump-tables)
objs=("$work/crt0.o")
powerpc-linux-gnu-gcc "${flags[@]}" -c "$root/tools/ppc/crt0.S" -o "$work/crt0.o"
for c in "$work"/src/*.c; do powerpc-linux-gnu-gcc "${flags[@]}" -c "$c" -o "$c.o" & objs+=("$c.o"); done
wait
powerpc-linux-gnu-ld --no-warn-rwx-segments -T "$root/tools/ppc/dol.ld" -o "$work/prog.elf" "${objs[@]}"
"$build/tools/elf2dol" "$work/prog.elf" "$work/main.dol"
words=$(powerpc-linux-gnu-objdump -d "$work/prog.elf" | grep -cE '^ *[0-9a-f]+:\s' || true)
"$build/tools/mkdisc" -o "$work/disc.iso" --id GZRE4Q --name "Synthetic" --dol "$work/main.dol"
# The shipped-tools folder holds wrappers of Debian's tools that note each compiler's own time.
mkdir -p "$work/game/tools/llvm"
for t in clang:clang-16 ld.lld:ld.lld-16; do
  cat > "$work/game/tools/llvm/${t%%:*}" <<WRAP
#!/bin/sh
s=\$(date +%s.%N); ${t#*:} "\$@"; rc=\$?; e=\$(date +%s.%N)
echo "${t%%:*} \$s \$e" >> "$work/times"; exit \$rc
WRAP
  chmod +x "$work/game/tools/llvm/${t%%:*}"
done
XDG_DATA_HOME="$work/data" "$build/tools/zprx-setup" "$work/disc.iso" "$work/game" > /dev/null
echo "instructions in the program: $words"
# Step times from the log's seconds: recompile from its first line to "wrote", compile from
# "compiling" to "compiled", link from there to "linked".
awk '
  / recompiled | SDK name map /{ if (!r0) r0 = $1 }
  / Finding| wrote /{ rw = $1 }
  / compiling /{ c0 = $1 } / compiled$/{ c1 = $1 } / linked /{ l1 = $1 } / done$/{ d = $1 }
  / code modules /{ e1 = $1 }
  END { printf "recompile %.1f s, compile %.1f s, link %.1f s, whole build %.1f s\n", rw - e1, c1 - c0, l1 - c1, d }
' "$work/game/setup.log"
grep -E 'compiling|recompiled|wrote|linked' "$work/game/setup.log"
jobs=$(grep -oE 'with [0-9]+ at a time' "$work/game/setup.log" | grep -oE '[0-9]+')
awk -v jobs="$jobs" '$1 == "clang" { sum += $3 - $2; n++; if ($3 - $2 > max) max = $3 - $2 }
  END { printf "%d compiler runs: sum %.1f s, longest %.1f s, sum / %d jobs = %.1f s\n", n, sum, max, jobs, sum / jobs }' "$work/times"
