#!/bin/sh
# Under Xvfb: runs zprx in the current folder for a while and takes a picture of the screen
# once the window shows frames. Arguments: zprx's arguments.
./zprx "$@" > out.txt 2>&1 &
pid=$!
for i in $(seq 1 100); do
  grep -q "game frame 3:" out.txt 2>/dev/null && break
  sleep 0.05
done
sleep 0.5   # the frame counter settles
import -window root shot.png
wait $pid
