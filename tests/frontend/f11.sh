#!/bin/sh
# Under Xvfb: runs zprx in the current folder, holds F11 down over its window for a moment,
# then ends the run the way the system asks a program to end. Arguments: zprx's arguments.
./zprx "$@" > out.txt 2>&1 &
pid=$!
for i in $(seq 1 100); do
  grep -q "game frame 3:" out.txt 2>/dev/null && break
  sleep 0.05
done
win=$(xdotool search --sync --name "Zephyrun: Recompiled" | head -1)
xdotool windowfocus --sync "$win"
xdotool keydown F11
sleep 0.5
xdotool keyup F11
sleep 0.3
kill -TERM $pid
wait $pid
