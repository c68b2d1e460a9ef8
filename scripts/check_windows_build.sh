#!/usr/bin/env bash
# Compile-only check with the MinGW-w64 cross compiler: the shell's sources build against the
# real Win32 headers, and the window layer's constants, structures and calls match them.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=x86_64-w64-mingw32-g++-posix

# The header-only parts of the libraries the shell includes, without the rest of /usr/include.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for name in pugixml.hpp pugiconfig.hpp zip.h zipconf.h sodium.h sodium fmt gsl nlohmann curl; do
  for base in /usr/include /usr/include/x86_64-linux-gnu; do
    if [ -e "$base/$name" ]; then
      ln -s "$base/$name" "$stage/$name"
      break
    fi
  done
done

sources=(app/*.cpp tests/windows/*.cpp)
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -I. -isystem "$stage" -DUNICODE -D_UNICODE {}
echo "Windows compile check: ${#sources[@]} files compiled against the Win32 headers"
