#!/usr/bin/env bash
# Sets up the Windows build: the cross compiler, Wine and Xvfb from Debian's packages, and the
# libraries HMOR uses, cross-built as static libraries from Debian's source packages of the very
# versions the Linux build uses, into a prefix kept once per machine.
# Idempotent: the prefix is built again only when a version or this script changes.
# Prints the prefix's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
script=$PWD/scripts/setup_windows.sh

bash scripts/setup.sh

packages=(
  g++-mingw-w64-x86-64-posix wine64 xvfb xauth
  dpkg-dev autoconf automake libtool make cmake ninja-build
  nlohmann-json3-dev libmsgsl-dev
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages: the suites of Debian's own entry, as deb-src, in a file of their own.
srcList=/etc/apt/sources.list.d/hmor-deb-src.sources
if [ ! -f "$srcList" ]; then
  sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$srcList" >/dev/null
  $SUDO apt-get update -qq
elif ! apt-cache showsrc zlib >/dev/null 2>&1; then
  $SUDO apt-get update -qq
fi

# The source package and version behind each library of the Linux build.
lf_sourceOf() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
declare -A sources=(
  [zlib]=$(lf_sourceOf zlib1g-dev)
  [sodium]=$(lf_sourceOf libsodium-dev)
  [zip]=$(lf_sourceOf libzip-dev)
  [curl]=$(lf_sourceOf libcurl4-openssl-dev)
  [pugixml]=$(lf_sourceOf libpugixml-dev)
  [fmt]=$(lf_sourceOf libfmt-dev)
  [gtest]=$(lf_sourceOf libgtest-dev)
)

# One prefix per key (the versions and this script), so that a build using an older prefix
# never sees it removed or rebuilt under it; the key file is written last, when all is in place.
cache=${HMOR_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hmor}
key=$( (for k in zlib sodium zip curl pugixml fmt gtest; do echo "${sources[$k]}"; done; sha256sum <"$script") | sha256sum | cut -c1-16)
prefix=$cache/windows-deps/$key
lf_ready() { [ "$(cat "$prefix/.key" 2>/dev/null)" = "$key" ]; }
if lf_ready; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache/windows-deps"
exec 9>"$cache/windows-deps.lock"
flock 9
if lf_ready; then
  echo "$prefix"
  exit 0
fi

echo "Building the Windows libraries into $prefix" >&2
start=$SECONDS
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
jobs=$(nproc)
work=$cache/windows-src-$key
rm -rf "$prefix" "$work"
mkdir -p "$prefix"/{include,lib} "$work"
log=$work/build.log

lf_fetch() {  # source package=version -> extracted folder
  local spec=$1 name=${1%%=*}
  (cd "$work" && apt-get source -qq "$spec" >>"$log" 2>&1)
  find "$work" -maxdepth 1 -mindepth 1 -type d -name "${name}-*" | head -n1
}
cmakeArgs=(
  -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX
  -DCMAKE_RC_COMPILER=$host-windres -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
)
lf_cmake() {  # source folder, options...
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-win" "${cmakeArgs[@]}" "$@" >>"$log" 2>&1
  cmake --build "$dir/build-win" -j "$jobs" >>"$log" 2>&1
  cmake --install "$dir/build-win" >>"$log" 2>&1
}
lf_autotools() {  # source folder, subfolders to build and install (quoted, blank-separated), configure options...
  local dir=$1 parts=$2
  shift 2
  (cd "$dir" && ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --disable-dependency-tracking CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" "$@" >>"$log" 2>&1 &&
    for part in $parts; do
      make -C "$part" -j "$jobs" >>"$log" 2>&1 && make -C "$part" install >>"$log" 2>&1 || exit 1
    done)
}
trap 'echo "setup_windows: a library failed to build; see $log" >&2' ERR

dir=$(lf_fetch "${sources[zlib]}")
(cd "$dir" && CHOST=$host ./configure --static --prefix="$prefix" >>"$log" 2>&1 &&
  make -j "$jobs" libz.a >>"$log" 2>&1 && make install >>"$log" 2>&1)

dir=$(lf_fetch "${sources[sodium]}")
(cd "$dir" && autoreconf -fi >>"$log" 2>&1)
lf_autotools "$dir" . --disable-pie --disable-ssp

dir=$(lf_fetch "${sources[zip]}")
lf_cmake "$dir" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

dir=$(lf_fetch "${sources[curl]}")
# Only the library and its headers: the program never runs the curl tool.
lf_autotools "$dir" "lib include" --with-schannel --with-zlib="$prefix" --without-brotli --without-zstd --without-libpsl \
  --without-libidn2 --without-libssh2 --without-nghttp2 --without-librtmp --disable-ldap --disable-ldaps \
  --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
  --disable-smtp --disable-gopher --disable-mqtt --disable-smb --disable-ftp --disable-file \
  --disable-manual --disable-docs --without-ca-bundle --without-ca-path

dir=$(lf_fetch "${sources[pugixml]}")
lf_cmake "$dir" -DPUGIXML_BUILD_TESTS=OFF

dir=$(lf_fetch "${sources[fmt]}")
lf_cmake "$dir" -DFMT_DOC=OFF -DFMT_TEST=OFF

dir=$(lf_fetch "${sources[gtest]}")
lf_cmake "$dir" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# Header-only: the installed -dev packages' headers and CMake files (they find their headers
# relative to themselves).
cp -r /usr/include/nlohmann /usr/include/gsl "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/Microsoft.GSL "$prefix/share/cmake/"

rm -rf "$work"
echo "$key" >"$prefix/.key"
echo "Windows libraries built in $((SECONDS - start)) s" >&2
echo "$prefix"
