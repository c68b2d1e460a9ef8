#!/usr/bin/env bash
# Makes the README's pictures of a sample run: the real main window as a screenshot taken under
# Xvfb while the run goes on (docs/real_window.png), and the track map of the run
# (docs/sample_run_tracks.png). Needs a build of the program and its tools (scripts/run.sh
# makes one in build/).
#
# With --windows it makes the picture of the Windows program's main window as Wine draws it
# (docs/wine_window.png) instead, from a sample run of build-windows/program/hmor.exe (made by
# scripts/run.sh --windows): before the screenshot a callsign is typed into its box with Enter
# and a drop-down list is opened, with the X display's own pointer and keyboard.
#
#   bash scripts/readme_pictures.sh [--windows] [BUILD] [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
if [ "${1:-}" = "--windows" ]; then
  windows=1
  shift
fi
build="${1:-build}"
minutes="${2:-3}"
cmake --build "$build" --target hmor_screenshot

# The screenshot is taken half a minute before the run ends, when the window shows its traffic.
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
if [ "$windows" = 1 ]; then
  cat > "$inner" <<EOF
set -euo pipefail
export HMOR_VIRTUAL_DISPLAY=1
bash scripts/run_sample_world.sh --build "$build" --windows build-windows --minutes "$minutes" &
run=\$!
sleep \$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 - 30 }')
window=\$(xdotool search --onlyvisible --name '^HMOR\$' | head -1)
# Wine draws a frame of 3 pixels and a caption of 19 above it around the client area (its
# default metrics, without a desktop theme).
border=3
top=22
click() { xdotool mousemove --window "\$window" \$((border + \$1)) \$((top + \$2)) click 1; sleep 0.5; }
click 157 266                 # the block callsign box
xdotool type --delay 80 baw123
xdotool key Return
sleep 0.5
click 388 349                 # the arrow of the destination's range list
sleep 1
"$build/tools/hmor_screenshot" "\$window" docs/wine_window.png
xdotool key Escape
wait "\$run"
EOF
  xvfb-run -a -s "-screen 0 1280x1024x24" bash "$inner"
  exit 0
fi
cat > "$inner" <<EOF
set -euo pipefail
bash scripts/run_sample_world.sh --build "$build" --minutes "$minutes" &
run=\$!
sleep \$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 - 30 }')
window=\$(xdotool search --name '^HMOR' | head -1)
"$build/tools/hmor_screenshot" "\$window" docs/real_window.png
wait "\$run"
EOF
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$inner"
"$build/tools/make_track_map" "$build/program/sample_world/tracks.csv" docs/sample_run_tracks.png \
  --world tools/sample_world --airport EGLL
