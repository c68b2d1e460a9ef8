#!/usr/bin/env bash
# Sets up the sample world for a run of HMOR on this machine, from the plain files beside this
# script and the project's own tools:
#
#   bash tools/sample_world/setup.sh --tools BUILD/tools --world WORLD --program PROGRAM
#        [--airport EGLL] [--start EGLL] [--minutes 30] [--seed 1] [--qnh HPA] [--scenario standard|dense]
#        [--roaming DIR] [--sim DIR] [--sim-path TEXT] [--track-file TEXT] [--creation-delay TEXT]
#        [--messages-per-dispatch all|1]
#
#   WORLD/site/      the download site that hmor_local_service serves (--site WORLD/site):
#                    downloads/versions.json, downloads/<major>/{dbase,airports,AIG-regcodes}.enc,
#                    downloads/MSFS/archive/stock/<airport>.xml
#   WORLD/sim/       a simulator installation: Community (AI liveries of the sample fleet),
#                    Official and Official2024 (empty)
#   WORLD/config/    the roaming folder (XDG_CONFIG_HOME) of the run: HMOR/dbase.enc, the
#                    simulators' UserCfg.opt naming WORLD/sim, and emulated_simulator.cfg: the
#                    emulated simulator with the user aircraft parked at --start (an airport code
#                    of the airports database or "latitude, longitude[, elevation ft]"; default:
#                    the airport) and its track file WORLD/tracks.csv
#   WORLD/data/      the local folder (XDG_DATA_HOME) of the run
#   WORLD/replies/   the scenario: a folder of service replies (hmor_local_service --replies);
#                    "standard" about 30 aircraft near the airport, "dense" about 500 within
#                    40 nm (the fleet taken 8 times under registrations of its own, 2800
#                    overflights an hour; a run asks for them with RANGE 40 and AUTO_RANGE off,
#                    which scripts/run_sample_world.sh sets); --qnh is the sea-level pressure of
#                    its weather reply and of its aircraft's pressure altitudes (default
#                    make_scenario's, 1018 hPa)
#   PROGRAM/input/   airports.enc and AIG-regcodes.enc
#
# The roaming folder and the simulator installation may lie elsewhere (--roaming, --sim), for
# example inside a Wine prefix; --sim-path is the installation as the program names it in
# UserCfg.opt (default: the --sim folder) and --track-file the track file as the emulated
# simulator's settings name it (default: ../tracks.csv, beside the roaming folder).
# --creation-delay is the seconds the emulated simulator takes to create an object, "min, max"
# or one number (default "1, 20": at random, as the simulator loads models).
# --messages-per-dispatch is what one SimConnect_CallDispatch of the emulated simulator delivers:
# "all" it has queued (default) or "1", the next message only (the documentation's "processes the
# next SimConnect message" read literally).
#
# Every file is written anew; nothing outside WORLD, PROGRAM/input and the roaming and simulator
# folders given is touched.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tools="" world="" program="" airport="EGLL" start="" minutes=30 seed=1 qnh="" scenario=standard roaming="" sim="" sim_path=""
track_file="../tracks.csv" creation_delay="1, 20" messages_per_dispatch=all
while [ $# -gt 0 ]; do
  case "$1" in
    --tools) tools="$2" ;;
    --world) world="$2" ;;
    --program) program="$2" ;;
    --airport) airport="$2" ;;
    --start) start="$2" ;;
    --minutes) minutes="$2" ;;
    --seed) seed="$2" ;;
    --qnh) qnh="$2" ;;
    --scenario) scenario="$2" ;;
    --roaming) roaming="$2" ;;
    --sim) sim="$2" ;;
    --sim-path) sim_path="$2" ;;
    --track-file) track_file="$2" ;;
    --creation-delay) creation_delay="$2" ;;
    --messages-per-dispatch) messages_per_dispatch="$2" ;;
    *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$tools" ] || [ -z "$world" ] || [ -z "$program" ]; then
  echo "usage: setup.sh --tools BUILD/tools --world WORLD --program PROGRAM [--airport ICAO] [--start ICAO|LAT,LON] [--minutes N] [--seed N] [--qnh HPA] [--scenario standard|dense]" >&2
  exit 2
fi
case "$scenario" in
  standard) scenario_options=() ;;
  dense) scenario_options=(--copies 8 --overflights 2800 --arrivals 40 --departures 40) ;;
  *) echo "setup.sh: the scenario is standard or dense, not '$scenario'" >&2; exit 2 ;;
esac
if [ -n "$qnh" ]; then scenario_options+=(--qnh "$qnh"); fi
if [ "$messages_per_dispatch" != all ] && [ "$messages_per_dispatch" != 1 ]; then
  echo "setup.sh: messages per dispatch are all or 1, not '$messages_per_dispatch'" >&2
  exit 2
fi
for tool in hmor_encrypt make_community make_scenario; do
  if [ ! -x "$tools/$tool" ]; then echo "setup.sh: $tools/$tool is missing; build it first" >&2; exit 1; fi
done
if [ ! -f "$here/$airport.xml" ] || [ ! -f "$here/${airport}_layout.xml" ]; then
  echo "setup.sh: the sample world has no airport $airport" >&2
  exit 1
fi

mkdir -p "$world" "$program" "${roaming:-$world/config}" "${sim:-$world/sim}"
world="$(cd "$world" && pwd)"
program="$(cd "$program" && pwd)"
roaming="$(cd "${roaming:-$world/config}" && pwd)"
sim="$(cd "${sim:-$world/sim}" && pwd)"
sim_path="${sim_path:-$sim}"
version="$(sed -n 's/^project(hmor VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")"
IFS=. read -r major minor patch <<< "$version"

# The download site.
site="$world/site/downloads"
rm -rf "$world/site"
mkdir -p "$site/$major" "$site/MSFS/archive/stock"
for data in dbase airports AIG-regcodes; do
  "$tools/hmor_encrypt" "$here/$data.xml" "$site/$major/$data.enc"
done
cp "$here/$airport.xml" "$site/MSFS/archive/stock/$airport.xml"
data_version='{"major": 1, "minor": 0, "patch": 0}'
cat > "$site/versions.json" <<EOF
{
  "msfs": {"major": $major, "minor": $minor, "patch": $patch},
  "airports": $data_version,
  "aig": $data_version,
  "liveries": $data_version,
  "addons": $data_version,
  "dbase": $data_version
}
EOF

# The program's data files, so that a run needs no download first.
mkdir -p "$program/input" "$roaming/HMOR" "$world/data"
cp "$site/$major/airports.enc" "$site/$major/AIG-regcodes.enc" "$program/input/"
cp "$site/$major/dbase.enc" "$roaming/HMOR/"

# The simulator installation and the UserCfg.opt of both simulators, naming it.
rm -rf "$sim/Community" "$sim/Official" "$sim/Official2024"
mkdir -p "$sim/Official" "$sim/Official2024"
"$tools/make_community" "$sim/Community" --liveries "$here/liveries.txt"
for simulator in "Microsoft Flight Simulator" "Microsoft Flight Simulator 2024"; do
  mkdir -p "$roaming/$simulator"
  printf 'Version 66\n{Graphics\n\tVersion 1.1.0\n}\nInstalledPackagesPath "%s"\n' "$sim_path" \
    > "$roaming/$simulator/UserCfg.opt"
done

# The emulated simulator of this machine, with the user aircraft parked at the start. The
# simulator knows which of its models are helicopters (the rotorcraft types of the aircraft
# database): it creates them as objects of that type.
rotorcraft="$(sed -n 's/.*<rot types="\([^"]*\)".*/\1/p' "$here/dbase.xml" | tr ',' '\n')"
helicopters="$(awk -F';' 'NR == FNR { rot[$1] = 1; next } !/^#/ && ($1 in rot) { print $3 }' \
  <(echo "$rotorcraft") "$here/liveries.txt" | paste -sd ';' | sed 's/;/; /g')"
cat > "$roaming/emulated_simulator.cfg" <<EOF
# The emulated simulator that hmor runs against on this machine (see app/emulated_simulator.h).
simulator = MSFS 2020
start = ${start:-$airport}
heading = 0
track_file = $track_file
track_interval = 1
creation_delay = $creation_delay
helicopters = $helicopters
messages_per_dispatch = $messages_per_dispatch
EOF

# The scenario the local service plays.
"$tools/make_scenario" "$world/replies" --world "$here" --airport "$airport" --minutes "$minutes" --seed "$seed" \
  "${scenario_options[@]}"
echo "sample world of $airport set up in $world ($scenario scenario)"
