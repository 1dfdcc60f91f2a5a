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
xdotool getwindowname "$box" > title.txt
# The picture once the box is drawn: the screen is no longer all black and two pictures in a
# row are the same (a loaded machine paints the box late, and in parts).
last=
for i in $(seq 1 100); do   # up to about 20 s
  sleep 0.1
  import -window root shot.png
  now=$(identify -format '%# %[fx:maxima]' shot.png)
  [ "$now" = "$last" ] && [ "${now##* }" != 0 ] && break
  last=$now
done
xdotool mousemove --window "$box" 5 5 key Return
wait $pid
