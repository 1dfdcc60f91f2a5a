#!/bin/sh
# Under Xvfb: the kit's window shows the test picture exactly as the kit reads it back, and
# the picture is the scene drawn (the triangle's centre mixes its three corners evenly).
# Argument: the window_picture program.
set -eu
program="$1"
xvfb_run="$(cd "$(dirname "$0")/../common" && pwd)/xvfb_run.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cat > run.sh <<SCRIPT
#!/bin/sh
"$program" 60 > out.txt 2>&1 &
pid=\$!
for i in \$(seq 1 600); do
  grep -q "frame shown" out.txt 2>/dev/null && break
  sleep 0.05
done
sleep 0.5
import -window root shot.png
touch done
wait \$pid
SCRIPT
chmod +x run.sh
timeout 120 "$xvfb_run" -a -s '-screen 0 800x600x24' ./run.sh
# The 640 x 480 window sits in the middle of the 800 x 600 screen.
convert shot.png -crop 640x480+80+60 +repage window.png
convert kit_picture.pam -alpha off picture.png
differing=$(compare -metric AE window.png picture.png diff.png 2>&1 || true)
[ "$differing" = "0" ] || { echo "window and read-back differ in $differing pixels"; exit 1; }
centre=$(convert picture.png -format '%[pixel:p{266,183}]' info:)
corner=$(convert picture.png -format '%[pixel:p{5,5}]' info:)
echo "centre $centre, corner $corner"
case "$centre" in srgb\(8[4-6],8[4-6],8[4-6]\)) ;; *) echo "triangle centre $centre"; exit 1 ;; esac
[ "$corner" = "srgb(10,20,30)" ] || { echo "background $corner"; exit 1; }
