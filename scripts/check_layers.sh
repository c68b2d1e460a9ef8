#!/usr/bin/env bash
# Checks the include arrows between the folders: a folder includes only headers of its own
# folder and of the folders below it, and the window layer's names stay in app/ and platform/.
# Prints every offending line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layering, lowest first; folders of one rank are siblings and do not include each other.
declare -A rank=(
  [platform]=0 [core]=1 [traffic_service]=2 [airports]=3 [simlink]=4 [liveries]=5
  [ai_traffic]=6 [airport_scan]=6 [app]=7
)
# The tools are below the subsystems: they make fixtures and draw pictures with core and platform.
# The fuzz targets (tools/fuzz/) drive any library, as the benchmarks do.
declare -A toolsMay=([platform]=1 [core]=1 [tools]=1)

failures=0
lf_fail() {
  echo "$1"
  failures=$((failures + 1))
}

# Every `#include "folder/..."` of the files below a folder, as "file:line:folder"; an include
# of a test folder's fixture ("tests/<folder>/...") counts as that folder.
lf_includes() {
  grep -rnE --include='*.h' --include='*.cpp' '^\s*#\s*include\s+"[a-z_]+/' "$1" |
    sed -E 's/^([^:]+:[0-9]+):\s*#\s*include\s+"(tests\/)?([a-z_]+)\/.*/\1:\3/' || true
}

# A subsystem, or the tests of one (these may also use the test support and the tools).
lf_checkFolder() {
  local folder=$1 own=$2
  local line target
  while IFS= read -r line; do
    target=${line##*:}
    [[ -n ${rank[$target]+x} ]] || continue
    if [[ $target != "$own" && ${rank[$target]} -ge ${rank[$own]} ]]; then
      lf_fail "${line%:*}: $folder includes $target/, which is not below it"
    fi
  done < <(lf_includes "$folder")
}

for folder in "${!rank[@]}"; do
  [[ -d $folder ]] && lf_checkFolder "$folder" "$folder"
  [[ -d tests/$folder ]] && lf_checkFolder "tests/$folder" "$folder"
done

while IFS= read -r line; do
  target=${line##*:}
  if [[ -n ${rank[$target]+x} && -z ${toolsMay[$target]+x} ]]; then
    lf_fail "${line%:*}: tools includes $target/"
  fi
done < <(lf_includes tools | grep -v '^tools/fuzz/')

# The window layer (user32/gdi32 names and headers) is used only by the shell and the platform;
# the subsystems reach the window through core/window_port.h.
windowHeaders='"(platform/emulation/(win32|win32_user|win32_internal|x11_display)\.h|app/win32_api\.h)"|<windows\.h>'
windowNames='\b(HWND|HDC|HBRUSH|HPEN|HFONT|HINSTANCE|WPARAM|LPARAM|LRESULT|WNDPROC|COLORREF|SendMessageW?|PostMessageW?|InvalidateRect)\b'
for folder in core traffic_service airports simlink liveries ai_traffic airport_scan; do
  for where in "$folder" "tests/$folder"; do
    [[ -d $where ]] || continue
    while IFS= read -r hit; do
      lf_fail "$hit: window layer used outside app/ and platform/"
    done < <(grep -rnE --include='*.h' --include='*.cpp' "^\s*#\s*include\s+($windowHeaders)" "$where" || true;
             grep -rnE --include='*.h' --include='*.cpp' "$windowNames" "$where" | grep -vE ':\s*//' || true)
  done
done

if ((failures > 0)); then
  echo "check_layers: $failures place(s) against the layering"
  exit 1
fi
echo "check_layers: every include follows the layering"
