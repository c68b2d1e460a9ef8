#!/usr/bin/env bash
# Runs hmor against the sample world on this machine: sets the world up in the program folder
# (once), starts the local service, points the sample world's settings at it, runs hmor and
# stops the service when hmor ends.
#
#   bash scripts/run_sample_world.sh --build BUILD [--minutes N] [--world WORLD] [--fresh]
#        [--scenario standard|dense] [--setup "SET-UP OPTIONS"] [--windows WINDOWS_BUILD]
#
#   --build     a build folder with BUILD/program/hmor and the tools in BUILD/tools
#   --minutes   ends the run after N minutes (decimals allowed) through the close request
#   --world     where the sample world lives (default BUILD/program/sample_world)
#   --fresh     sets the world up anew even when it exists
#   --scenario  the traffic the world plays: "standard" (default), about 30 aircraft near the
#               airport, or "dense", about 500 within 40 nm (tools/sample_world/setup.sh); a world
#               set up with another scenario is set up anew, and its settings then ask for the
#               scenario's range (dense: RANGE 40 with AUTO_RANGE off; standard: the defaults).
#               A world set up anew starts without the program folder's learned airport files,
#               since the park airport's file carries the range of the world it was learned in.
#   --setup     options for tools/sample_world/setup.sh, e.g. "--minutes 10 --seed 3 --start EGLL"
#   --windows   runs the Windows program WINDOWS_BUILD/program/hmor.exe under Wine instead (the
#               tools and the local service stay this build's), with the emulated simulator's
#               WINDOWS_BUILD/emulated_simulator/SimConnect.dll beside it
#
# Only the sample world's settings (WORLD/config/HMOR/parameters.xml) are pointed at the local
# service; hmor runs with XDG_CONFIG_HOME=WORLD/config and XDG_DATA_HOME=WORLD/data. The exit
# code is hmor's.
#
# Under Wine everything the program sees is a Windows path in a Wine prefix of its own
# (WINDOWS_BUILD/sample-prefix): the program folder C:\HMOR (hmor.exe, Log.txt, docs, input and
# the world, default C:\HMOR\sample_world, and the emulated simulator's SimConnect.dll), the
# roaming folder %APPDATA% with HMOR\parameters.xml and the emulated simulator's settings, and
# the simulator installation C:\MSFS with its Community folder. Without a display the run gets
# a virtual one (Xvfb). The duration ends through the window's close message, as the close
# button does.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="" minutes="" world="" fresh=0 setup="" windows="" scenario=standard
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --world) world="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --scenario) scenario="$2"; shift 2 ;;
    --setup) setup="$2"; shift 2 ;;
    --windows) windows="$2"; shift 2 ;;
    *) echo "run_sample_world.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  echo "usage: run_sample_world.sh --build BUILD [--minutes N] [--world WORLD] [--fresh] [--scenario standard|dense] [--setup OPTIONS]" >&2
  exit 2
fi
if [ "$scenario" != standard ] && [ "$scenario" != dense ]; then
  echo "run_sample_world.sh: the scenario is standard or dense, not '$scenario'" >&2
  exit 2
fi
if [ -n "$minutes" ] && ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "run_sample_world.sh: the duration is a number of minutes, not '$minutes'" >&2
  exit 2
fi
build="$(cd "$build" && pwd)"
tools="$build/tools"

if [ -n "$windows" ]; then
  windows="$(cd "$windows" && pwd)"
  if [ ! -f "$windows/program/hmor.exe" ]; then
    echo "run_sample_world.sh: $windows/program/hmor.exe is missing; build it first" >&2
    exit 1
  fi
  # Wine shows its windows on an X display: a virtual one when there is none. No window manager
  # runs there (nor in the caller's, with HMOR_VIRTUAL_DISPLAY=1).
  if [ -z "${DISPLAY:-}" ]; then
    export HMOR_VIRTUAL_DISPLAY=1
    again=(--build "$build" --windows "$windows")
    if [ -n "$minutes" ]; then again+=(--minutes "$minutes"); fi
    if [ -n "$world" ]; then again+=(--world "$world"); fi
    if [ "$fresh" = 1 ]; then again+=(--fresh); fi
    again+=(--scenario "$scenario")
    if [ -n "$setup" ]; then again+=(--setup "$setup"); fi
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "${again[@]}"
  fi
  wine=/usr/lib/wine/wine64
  export WINEPREFIX="$windows/sample-prefix" WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then "$wine" wineboot -i >/dev/null 2>&1; fi
  # Wine's own fonts (Debian's fonts-wine: Marlett for the caption's buttons, the System font)
  # are found in the prefix's Fonts folder only.
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  if [ -d /usr/share/wine/fonts ] && [ -d "$fonts" ]; then cp -n /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true; fi
  # Without a window manager Wine draws the window's frame and caption itself; with one, the
  # window manager does.
  x11_driver='HKCU\Software\Wine\X11 Driver'
  if [ "${HMOR_VIRTUAL_DISPLAY:-}" = 1 ]; then
    "$wine" reg add "$x11_driver" /v Managed /d N /f >/dev/null 2>&1
  else
    "$wine" reg delete "$x11_driver" /v Managed /f >/dev/null 2>&1 || true
  fi
  windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
  roaming_text="$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')"
  roaming="$("$wine" winepath -u "$roaming_text" 2>/dev/null | tr -d '\r')"
  program="$WINEPREFIX/drive_c/HMOR"
  simulator="$WINEPREFIX/drive_c/MSFS"
  mkdir -p "$program/docs" "$roaming"
  cp "$windows/program/hmor.exe" "$program/"
  # The emulated simulator is a SimConnect.dll of its own, beside hmor.exe as the simulator's
  # would be. A build without it runs the program without any: it says so and waits.
  if [ -f "$windows/emulated_simulator/SimConnect.dll" ]; then
    cp "$windows/emulated_simulator/SimConnect.dll" "$program/"
  else
    rm -f "$program/SimConnect.dll"
    echo "run_sample_world.sh: no $windows/emulated_simulator/SimConnect.dll: hmor.exe runs without SimConnect.dll" >&2
  fi
else
  program="$build/program"
  roaming=""
fi
world="${world:-$program/sample_world}"

# One parameter of a settings file set, the rest kept; a missing file starts with only it.
set_parameter() {
  local file="$1" key="$2" value="$3"
  mkdir -p "$(dirname "$file")"
  if [ ! -f "$file" ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<root>\n  <parameters>\n  </parameters>\n</root>\n' > "$file"
  fi
  if grep -q "<parameter name=\"$key\" " "$file"; then
    sed -i "s|<parameter name=\"$key\" value=\"[^\"]*\"|<parameter name=\"$key\" value=\"$value\"|" "$file"
  else
    sed -i "s|</parameters>|  <parameter name=\"$key\" value=\"$value\" />\n  </parameters>|" "$file"
  fi
}

# The sample world, once per scenario: its last step leaves the stamp, which names the scenario
# (an empty stamp is a standard world).
stamp="$world/.set_up"
set_up="$fresh"
if [ ! -f "$stamp" ]; then
  set_up=1
else
  made="$(cat "$stamp")"
  if [ "${made:-standard}" != "$scenario" ]; then set_up=1; fi
fi
if [ "$set_up" = 1 ]; then
  rm -f "$stamp"
  # The learned airport files of earlier runs carry the range settings of their world's scenario,
  # which the park airport's file sets: a world set up anew starts from the archived files.
  rm -rf "$program/airports/learned"
  places=()
  if [ -n "$windows" ]; then
    mkdir -p "$world" "$simulator"
    places=(--roaming "$roaming" --sim "$simulator" --sim-path "$(windows_path "$simulator")"
            --track-file "$(windows_path "$world")\\tracks.csv")
  fi
  # shellcheck disable=SC2086  # the set-up options are words of their own
  bash "$repo/tools/sample_world/setup.sh" --tools "$tools" --world "$world" --program "$program" "${places[@]}" \
    --scenario "$scenario" $setup
fi
roaming="${roaming:-$world/config}"
settings="$roaming/HMOR/parameters.xml"
if [ "$set_up" = 1 ]; then
  if [ "$scenario" = dense ]; then
    set_parameter "$settings" AUTO_RANGE false
  else
    set_parameter "$settings" AUTO_RANGE true
  fi
  set_parameter "$settings" RANGE 40
  echo "$scenario" > "$stamp"
fi

service_pid="" hmor_pid=""
port_file="$(mktemp)"
# hmor ends as at its close button: SIGTERM here, the close message to its window under Wine.
close_hmor() {
  if [ -z "$hmor_pid" ] || ! kill -0 "$hmor_pid" 2>/dev/null; then return; fi
  if [ -n "$windows" ]; then
    "$wine" taskkill /im hmor.exe >/dev/null 2>&1 || true
  else
    kill -TERM "$hmor_pid" 2>/dev/null || true
  fi
}
stop_all() {
  close_hmor
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then kill -TERM "$service_pid" 2>/dev/null || true; fi
  for pid in "$hmor_pid" "$service_pid"; do
    if [ -n "$pid" ]; then wait "$pid" 2>/dev/null || true; fi
  done
  rm -f "$port_file"
}
trap stop_all EXIT
# Ctrl-C or a kill of this script closes hmor as its close button does (the trap above waits).
trap 'exit 130' INT
trap 'exit 143' TERM

"$tools/hmor_local_service" --replies "$world/replies" --site "$world/site" \
  --airports "$repo/tools/sample_world/airports.xml" --port-file "$port_file" > "$world/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  if [ -s "$port_file" ] || ! kill -0 "$service_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ ! -s "$port_file" ]; then
  echo "run_sample_world.sh: the local service did not start:" >&2
  cat "$world/service.log" >&2
  exit 1
fi
url="http://127.0.0.1:$(cat "$port_file")"

set_parameter "$settings" RT_API_HOST "$url"
set_parameter "$settings" DOWNLOAD_SITE "$url"
set_parameter "$settings" RT_LICENSE_KEY "sample-world"

if [ -n "$windows" ]; then
  echo "local service at $url; the run's log is $(windows_path "$program")\\Log.txt ($program/Log.txt)," \
    "its track file $world/tracks.csv"
  (cd "$program" && exec "$wine" hmor.exe) &
else
  echo "local service at $url; the run's log is $program/Log.txt, its track file $world/tracks.csv"
  XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data" "$program/hmor" &
fi
hmor_pid=$!
if [ -n "$minutes" ]; then
  deadline=$((SECONDS + $(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 0.5 }')))
  while kill -0 "$hmor_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 1; done
  close_hmor
fi
status=0
wait "$hmor_pid" || status=$?
hmor_pid=""
# Wine's own processes of the prefix leave before a virtual display goes away.
if [ -n "$windows" ] && [ "${HMOR_VIRTUAL_DISPLAY:-}" = 1 ]; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
exit "$status"
