#!/usr/bin/env bash
# Runs hmor against the sample world on this machine: sets the world up in the program folder
# (once), starts the local service, points the sample world's settings at it, runs hmor and
# stops the service when hmor ends.
#
#   bash scripts/run_sample_world.sh --build BUILD [--minutes N] [--world WORLD] [--fresh]
#        [--setup "SET-UP OPTIONS"]
#
#   --build     a build folder with BUILD/program/hmor and the tools in BUILD/tools
#   --minutes   ends the run after N minutes (decimals allowed) through the close request
#   --world     where the sample world lives (default BUILD/program/sample_world)
#   --fresh     sets the world up anew even when it exists
#   --setup     options for tools/sample_world/setup.sh, e.g. "--minutes 10 --seed 3 --start EGLL"
#
# Only the sample world's settings (WORLD/config/HMOR/parameters.xml) are pointed at the local
# service; hmor runs with XDG_CONFIG_HOME=WORLD/config and XDG_DATA_HOME=WORLD/data. The exit
# code is hmor's.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="" minutes="" world="" fresh=0 setup=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --world) world="$2"; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --setup) setup="$2"; shift 2 ;;
    *) echo "run_sample_world.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  echo "usage: run_sample_world.sh --build BUILD [--minutes N] [--world WORLD] [--fresh] [--setup OPTIONS]" >&2
  exit 2
fi
build="$(cd "$build" && pwd)"
program="$build/program"
tools="$build/tools"
world="${world:-$program/sample_world}"
if [ -n "$minutes" ] && ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "run_sample_world.sh: the duration is a number of minutes, not '$minutes'" >&2
  exit 2
fi

# The sample world, once: its last step leaves the stamp.
stamp="$world/.set_up"
if [ "$fresh" = 1 ] || [ ! -f "$stamp" ]; then
  rm -f "$stamp"
  # shellcheck disable=SC2086  # the set-up options are words of their own
  bash "$repo/tools/sample_world/setup.sh" --tools "$tools" --world "$world" --program "$program" $setup
  touch "$stamp"
fi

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

service_pid="" hmor_pid=""
port_file="$(mktemp)"
stop_all() {
  for pid in "$hmor_pid" "$service_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
  done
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

settings="$world/config/HMOR/parameters.xml"
set_parameter "$settings" RT_API_HOST "$url"
set_parameter "$settings" DOWNLOAD_SITE "$url"
set_parameter "$settings" RT_LICENSE_KEY "sample-world"
echo "local service at $url; the run's log is $program/Log.txt, its track file $world/tracks.csv"

XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data" "$program/hmor" &
hmor_pid=$!
if [ -n "$minutes" ]; then
  deadline=$((SECONDS + $(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 0.5 }')))
  while kill -0 "$hmor_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 1; done
  kill -TERM "$hmor_pid" 2>/dev/null || true
fi
status=0
wait "$hmor_pid" || status=$?
hmor_pid=""
exit "$status"
