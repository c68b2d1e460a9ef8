#!/usr/bin/env bash
# Builds the Windows program and its test programs with MinGW-w64 (build-windows/) and runs the
# tests under Wine on a virtual X display. The libraries come from scripts/setup_windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build_windows.sh
build=build-windows

# One Wine prefix per build folder, started once for the whole suite. The Wine server is made
# persistent before the first Wine process: that process starts Wine's own services, which
# inherit its output and live as long as the server. Started by wineboot with its output
# discarded they hold no test's output open (CTest would wait for it until the time-out).
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  /usr/lib/wine/wineserver -p
  '"$wine"' wineboot -i >/dev/null 2>&1
  # No window manager runs here: Wine draws its windows whole and does not wait for one when
  # a window goes (a managed window waits two seconds for a withdrawal that never comes).
  '"$wine"' reg add "HKCU\Software\Wine\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  ctest --test-dir '"$build"' --output-on-failure -j "$(nproc)"
  status=$?
  /usr/lib/wine/wineserver -k
  exit $status'
