#!/usr/bin/env bash
# Makes the README's pictures of a sample run: the real main window as a screenshot taken under
# Xvfb while the run goes on (docs/real_window.png), and the track map of the run
# (docs/sample_run_tracks.png). Needs a build of the program and its tools (scripts/run.sh
# makes one in build/).
#
#   bash scripts/readme_pictures.sh [BUILD] [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
minutes="${2:-3}"

# The screenshot is taken half a minute before the run ends, when the window shows its traffic.
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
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
