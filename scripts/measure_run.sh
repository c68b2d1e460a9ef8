#!/usr/bin/env bash
# Measures a run of hmor in the sample world (Linux). Runs it for MINUTES with a scenario and
# prints:
#   - per thread of hmor (the program names its threads; the main thread is the GUI thread), the
#     CPU seconds of the measured time and their share of a core, and the whole process's;
#   - the resident memory (RSS), threads and open files at the start and the end of that time;
#   - the RSS at every minute and its growth from minute 10 on (MiB an hour);
#   - the live traffic batches the engine dropped (its log lines), the creations the simulator
#     link did not identify in time (its log lines: a link behind its messages) and the live
#     aircraft that the simulator moved in the run's last 10 s (its track file);
#   - beside it, over the same time, the CPU of a bare loop of 1 ms sleeps (BUILD/tools/sleep_loop):
#     what waking up costs on this machine, the yardstick for the simulator thread, which sleeps
#     1 ms between its dispatches; and the machine's load.
#
#   bash scripts/measure_run.sh --build BUILD [--minutes N] [--scenario standard|dense]
#        [--warm-up SECONDS] [--perf SECONDS] [--messages-per-dispatch all|1]
#
#   --build     a Release build with BUILD/program/hmor and the tools (scripts/run.sh builds one)
#   --minutes   how long hmor runs (default 15; whole minutes)
#   --scenario  the sample world's traffic (scripts/run_sample_world.sh): standard (default) or
#               dense, about 500 aircraft
#   --warm-up   seconds from hmor's start to the start of the measured time (default 120: the run
#               start, the buffered start and the first aircraft; 300 for the dense scenario,
#               whose 500 aircraft the engine creates two a second)
#   --perf      also samples hmor with perf for that many seconds from the middle of the measured
#               time and splits its CPU into the emulated simulator (the SimConnect calls it
#               answers and its track file), the waits (sleeps and wake-ups in the kernel) and the
#               program's own code; needs perf and the rights to trace the process
#   --messages-per-dispatch  what one SimConnect_CallDispatch of the emulated simulator delivers:
#               "all" it has queued (default) or "1", the next message only
#
# The world is set up anew for the run (BUILD/program/sample_world) with a scenario a few minutes
# longer than the run, so that live traffic never ends early; hmor's log is BUILD/program/Log.txt.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="" minutes=15 scenario=standard warmup="" perf_seconds=0 messages_per_dispatch=all
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --minutes) minutes="$2"; shift 2 ;;
    --scenario) scenario="$2"; shift 2 ;;
    --warm-up) warmup="$2"; shift 2 ;;
    --perf) perf_seconds="$2"; shift 2 ;;
    --messages-per-dispatch) messages_per_dispatch="$2"; shift 2 ;;
    *) echo "measure_run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  echo "usage: measure_run.sh --build BUILD [--minutes N] [--scenario standard|dense] [--warm-up SECONDS] [--perf SECONDS] [--messages-per-dispatch all|1]" >&2
  exit 2
fi
if [ -z "$warmup" ]; then
  if [ "$scenario" = dense ]; then warmup=300; else warmup=120; fi
fi
for number in "$minutes" "$warmup" "$perf_seconds"; do
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    echo "measure_run.sh: '$number' is not a whole number" >&2
    exit 2
  fi
done
if [ $((minutes * 60)) -le "$warmup" ]; then
  echo "measure_run.sh: the run ($minutes minutes) must last longer than the warm-up ($warmup s)" >&2
  exit 2
fi
build="$(cd "$build" && pwd)"
if [ ! -x "$build/tools/sleep_loop" ]; then
  echo "measure_run.sh: $build/tools/sleep_loop is missing; build it first" >&2
  exit 1
fi
if [ "$perf_seconds" -gt 0 ] && ! command -v perf >/dev/null; then
  echo "measure_run.sh: --perf needs perf" >&2
  exit 1
fi

work="$(mktemp -d)"
# A runtime folder of its own: the single-instance lock of another developer's run on this
# machine neither stops this one nor is held against it.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
world="$build/program/sample_world"
runner="" loop=""
finish() {
  if [ -n "$loop" ]; then kill "$loop" 2>/dev/null || true; fi
  # The runner closes hmor as its close button does and waits for it.
  if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then kill -TERM "$runner" 2>/dev/null || true; fi
  if [ -n "$runner" ]; then wait "$runner" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ticks="$(getconf CLK_TCK)"
now() { date +%s.%N; }
# CPU seconds of a process or a thread (its stat file): user and system time.
cpu_of() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / t }' "$1" 2>/dev/null || echo 0; }
status_kib() { awk -v k="$2" '$1 == k ":" { print $2 }' "/proc/$1/status"; }
# One line a thread: "tid<TAB>name<TAB>CPU seconds".
threads_of() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s\t%s\t%s\n' "${task##*/}" "$(cat "$task/comm" 2>/dev/null)" "$(cpu_of "$task/stat")"
  done
}
# The state of hmor: RSS (KiB), threads, open files, process CPU seconds.
snapshot() {
  printf '%s %s %s %s\n' "$(status_kib "$1" VmRSS)" "$(status_kib "$1" Threads)" \
    "$(find /proc/"$1"/fd -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)" "$(cpu_of "/proc/$1/stat")"
}

echo "== measure_run: $scenario scenario, $minutes minutes, warm-up $warmup s, messages per dispatch: $messages_per_dispatch; $(nproc) cores"
bash "$repo/scripts/run_sample_world.sh" --build "$build" --scenario "$scenario" --fresh \
  --setup "--minutes $((minutes + 5)) --messages-per-dispatch $messages_per_dispatch" > "$work/run.log" 2>&1 &
runner=$!
hmor=""
for _ in $(seq 600); do
  hmor="$(pgrep -P "$runner" -x hmor || true)"
  if [ -n "$hmor" ] || ! kill -0 "$runner" 2>/dev/null; then break; fi
  sleep 0.5
done
if [ -z "$hmor" ]; then
  echo "measure_run.sh: hmor did not start:" >&2
  cat "$work/run.log" >&2
  exit 1
fi
started="$(now)"
# Seconds since hmor started.
elapsed() { awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%d", b - a }'; }
wait_until() {
  while [ "$(elapsed)" -lt "$1" ]; do
    if ! kill -0 "$hmor" 2>/dev/null; then
      echo "measure_run.sh: hmor ended early:" >&2
      tail -n 20 "$build/program/Log.txt" >&2
      exit 1
    fi
    sleep 1
  done
}

# The RSS at every minute (a background sampler, ended with the run).
(
  for minute in $(seq 0 "$minutes"); do
    while [ "$(elapsed)" -lt $((minute * 60)) ]; do sleep 1; done
    kib="$(status_kib "$hmor" VmRSS 2>/dev/null || true)"
    [ -n "$kib" ] || break
    echo "$minute $kib" >> "$work/rss"
  done
) &

wait_until "$warmup"
read -r rss0 threads0 files0 cpu0 <<< "$(snapshot "$hmor")"
threads_of "$hmor" > "$work/threads0"
load0="$(cut -d' ' -f1-3 /proc/loadavg)"
begin="$(now)"
"$build/tools/sleep_loop" &
loop=$!

if [ "$perf_seconds" -gt 0 ]; then
  middle=$(( (warmup + minutes * 60) / 2 - perf_seconds / 2 ))
  wait_until "$(( middle > warmup ? middle : warmup ))"
  perf record -q -e cpu-clock -F 199 --call-graph dwarf,16384 -p "$hmor" -o "$work/perf.data" -- sleep "$perf_seconds" \
    > /dev/null 2>&1 || echo "measure_run.sh: perf record failed" >&2
fi

wait_until $((minutes * 60 - 2))
read -r rss1 threads1 files1 cpu1 <<< "$(snapshot "$hmor")"
threads_of "$hmor" > "$work/threads1"
load1="$(cut -d' ' -f1-3 /proc/loadavg)"
loop_cpu="$(cpu_of "/proc/$loop/stat")"
end="$(now)"
kill "$loop" 2>/dev/null || true
wait "$loop" 2>/dev/null || true
loop=""
span="$(awk -v a="$begin" -v b="$end" 'BEGIN { printf "%.1f", b - a }')"

# The live aircraft the simulator moved in the last 10 s of its track file (one line a second each).
# Its time is the eighth field from the end (the title before it may hold commas).
live="$(tail -n 100000 "$world/tracks.csv" 2>/dev/null | awk -F, '
  NF >= 11 && $(NF - 7) ~ /^[0-9.]+$/ { time[NR] = $(NF - 7); id[NR] = $1; if ($(NF - 7) > newest) newest = $(NF - 7) }
  END { for (n in time) if (time[n] >= newest - 10) seen[id[n]] = 1; count = 0; for (k in seen) ++count; print count }')"

kill -TERM "$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
runner=""
wait

echo
echo "== threads: CPU seconds over the measured $span s (and their share of a core)"
awk -F'\t' -v span="$span" '
  NR == FNR { before[$1] = $3; next }
  { name = ($2 == "hmor") ? "hmor (main, GUI)" : $2; used[name] += $3 - before[$1]; count[name]++ }
  END {
    for (n in used) printf "  %-20s %3d  %8.2f s  %6.2f %%\n", n, count[n], used[n], 100 * used[n] / span
  }' "$work/threads0" "$work/threads1" | sort -k1,1
awk -v a="$cpu0" -v b="$cpu1" -v span="$span" \
  'BEGIN { printf "  %-24s  %8.2f s  %6.2f %%  (threads that ended included)\n", "whole process", b - a, 100 * (b - a) / span }'
awk -v c="$loop_cpu" -v span="$span" \
  'BEGIN { printf "  %-24s  %8.2f s  %6.2f %%  (bare 1 ms sleep loop beside it)\n", "sleep_loop", c, 100 * c / span }'
echo "  load average: $load0 at the start, $load1 at the end"

echo
echo "== memory, threads and open files"
printf '  %-6s %10s %8s %11s\n' "" "RSS MiB" threads "open files"
awk -v r="$rss0" -v t="$threads0" -v f="$files0" 'BEGIN { printf "  %-6s %10.1f %8d %11d\n", "start", r / 1024, t, f }'
awk -v r="$rss1" -v t="$threads1" -v f="$files1" 'BEGIN { printf "  %-6s %10.1f %8d %11d\n", "end", r / 1024, t, f }'
if [ -s "$work/rss" ]; then
  echo "  RSS by minute (MiB):" $(awk '{ printf "%d:%.1f ", $1, $2 / 1024 }' "$work/rss")
  awk '$1 >= 10 { if (!seen) { m0 = $1; r0 = $2; seen = 1 } m1 = $1; r1 = $2 }
       END { if (seen && m1 > m0) printf "  RSS growth from minute %d to %d: %.2f MiB an hour\n", m0, m1, (r1 - r0) / 1024 * 60 / (m1 - m0);
             else print "  RSS growth after minute 10: the run is too short" }' "$work/rss"
fi

echo
echo "== traffic"
log="$build/program/Log.txt"
awk '/live traffic batch(es)? dropped/ { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+$/) { n += $i; break } ++lines }
     END { printf "  live traffic batches dropped: %d (%d log line%s)\n", n, lines, lines == 1 ? "" : "s" }' "$log"
echo "  live aircraft moved in the last 10 s: $live"
# A simulator link that falls behind its messages finds its creations late, then not at all.
echo "  creations not identified in time: $(grep -c 'not identified within' "$log" || true)"
echo "  creations never answered by the simulator: $(grep -c 'not answered by the simulator within' "$log" || true)"

if [ -s "$work/perf.data" ]; then
  echo
  echo "== perf: CPU over $perf_seconds s (cpu-clock samples at 199 Hz), by the innermost frame of hmor's own"
  # A sample is a wait when it lies in a sleeping call (the system's side of a wake-up) below the
  # program's innermost frame; else that frame decides: the emulated simulator's code (its class,
  # its SimConnect calls, its track file and its file-local helpers) or the program's own (with
  # the libraries it calls).
  perf script -i "$work/perf.data" -F comm,tid,ip,sym,dso 2>/dev/null | awk -v rate=199 -v span="$perf_seconds" '
    function classify(   kind) {
      if (!frames) return
      if (waiting) kind = "waits"
      else if (own ~ /SimEmulator|SimConnection|SimTrackFile|(^|[ :])SimConnect_|qdr::platform::\(anonymous namespace\)::lf_/) kind = "emulated simulator"
      else { kind = "own code"; top[own == "" ? "(libraries only)" : own]++ }
      count[kind]++; total++
      frames = 0; waiting = 0; own = ""
    }
    /^[^ \t]/ || /^[ \t]*$/ { classify(); next }
    {
      line = $0
      dso = line; sub(/^.*\(/, "", dso); sub(/\)[ \t]*$/, "", dso)
      sym = line; sub(/^[ \t]*[0-9a-f]+ /, "", sym); sub(/ \([^()]*\)[ \t]*$/, "", sym); sub(/\+0x[0-9a-f]+$/, "", sym)
      if (own == "" && sym ~ /nanosleep|futex_wait|futex_abstimed_wait|epoll_wait|sys_poll|do_select|sigtimedwait|__GI___poll/) waiting = 1
      if (own == "" && dso ~ /\/hmor$/) own = sym
      ++frames
    }
    END {
      classify()
      for (k in count) printf "  %-20s %6d samples  %6.2f %% of a core\n", k, count[k], 100 * count[k] / rate / span
      printf "  %-20s %6d samples  %6.2f %% of a core\n", "all", total, 100 * total / rate / span
      for (f in top) printf "%d\t%s\n", top[f], f > "/dev/stderr"
    }' 2> "$work/own"
  echo "  own code, by function (samples):"
  sort -rn "$work/own" | head -n 12 | awk -F'\t' '{ printf "    %6d  %.110s\n", $1, $2 }'
fi
