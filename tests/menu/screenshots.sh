#!/bin/sh
# Under Xvfb: the overlay menu over a running program, drawn with the art of a fixture disc,
# on the Settings and Cheats tabs and the Network tab's Co-op, Player (name and colours) and
# Discord pages at 720 and 1080 lines. Leaves the pictures in OUT
# (menu_<tab>_<page>_<height>.png) and checks a few of their pixels.
# Arguments: OUT ZPRX MODULE DOL DISC
set -eu
out=$1; zprx=$2; module=$3; dol=$4; disc=$5
xvfb_run="$(cd "$(dirname "$0")/../common" && pwd)/xvfb_run.sh"
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cp "$zprx" "$run/zprx"; cp "$module" "$run/zprx_game.so"; cp "$dol" "$run/pad.dol"; cp "$disc" "$run/art.iso"
printf 'Infinite Lives\tCounters\tThe life counter never falls.\t04001234 00000009\n' > "$run/cheats.txt"
printf 'Max Rings\tCounters\tEvery ring at once.\t04001238 00000063\n' >> "$run/cheats.txt"
printf 'High Jump\tAbilities\tJump twice as high, and land softly.\t04001240 40000000\n' >> "$run/cheats.txt"
printf 'cheats=Max Rings\n' > "$run/settings.ini"
# Two colour slots switched on, so the Player page shows its colour editors with their presets.
printf 'name=Ada\ncolour_lead=2A7FFF\ncolour_rival_effects=E0A020\n' > "$run/coop.ini"
mkdir -p "$out"
cd "$run"

# pixel FILE X Y: the pixel's colour as ImageMagick prints it.
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

fail=0
for size in 1280x720 1920x1080; do
  w=${size%x*}; h=${size#*x}
  for page in Settings/Graphics Cheats/Counters Network/Co-op Network/Player Network/Discord; do
    name="menu_$(echo "$page" | tr 'A-Z/' 'a-z_')_$h.png"
    rm -f out.txt shot.png
    # The picture is taken once the menu has faded in: its header's gold rule (52 lines of
    # 720) shows; a loaded machine may take a while to draw the first frames.
    rule_y=$((52 * h / 720))
    HOME="$run" ZPR_TEST_MENU="$page" "$xvfb_run" -a -s "-screen 0 ${size}x24" sh -c '
      ./zprx --mute --dol pad.dol --iso art.iso --window '"$size"' > out.txt 2>&1 &
      pid=$!
      for i in $(seq 1 200); do grep -q "game frame 3:" out.txt 2>/dev/null && break; sleep 0.05; done
      for i in $(seq 1 60); do
        sleep 0.5
        import -window root shot.png
        case "$(convert shot.png -format "%[pixel:p{'$((w / 2))','$rule_y'}]" info:)" in
          srgb\(25[0-5],19[0-9]*|srgb\(25[0-5],20[0-9]*) sleep 1; import -window root shot.png; break ;;
        esac
      done
      # The program ends before the X server does: one that loses its display while it
      # ends can be left waiting forever.
      kill $pid
      for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
      kill -9 $pid 2>/dev/null
      wait $pid' || true
    grep -q "\[menu\] art from the disc: loaded" out.txt || { echo "$name: the art did not load"; cat out.txt; fail=1; }
    [ -f shot.png ] || { echo "$name: no picture"; fail=1; continue; }
    cp shot.png "$out/$name"
    gold=$(pixel shot.png $((w / 2)) $rule_y)
    case "$gold" in srgb\(25[0-5],19[0-9]*|srgb\(25[0-5],20[0-9]*) ;; *) echo "$name: header rule is $gold"; fail=1 ;; esac
  done
done
exit $fail
