#!/bin/sh
# Under Xvfb: starts zprx (its arguments given) in the current folder, and once its message box
# shows writes the box's title to title.txt, takes a picture of the screen and presses Return
# on the box. Ends with zprx's exit status.
./zprx "$@" > out.txt 2> err.txt &
pid=$!
box=
for i in $(seq 1 600); do   # up to 30 s: a loaded machine starts the box late
  box=$(xdotool search --name "Zephyrun" 2>/dev/null | head -n 1)
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || { kill $pid; exit 99; }
sleep 0.5   # the box is drawn
xdotool getwindowname "$box" > title.txt
import -window root shot.png
xdotool mousemove --window "$box" 5 5 key Return
wait $pid
