#!/usr/bin/env bash
# Builds the third-party picture libraries the host links (libjpeg-turbo, libdeflate) from
# Debian's source packages, with our tool chains, and prints the folder that holds them
# (include/ and lib/). Debian ships neither for mingw-w64. native-sanitized also builds zlib,
# the release the Windows builds link (Debian's zlib for mingw-w64). The result is kept in a
# cache folder keyed by this script's contents, so a second run only prints the folder.
# Usage: tools/third-party.sh x86|x64|native-sanitized
#   native-sanitized: clang with AddressSanitizer, UBSan and fuzzer coverage, for the fuzz targets.
# VELLOWAY_THIRD_PARTY_CACHE moves the cache (default /var/cache/velloway-third-party).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arch="${1:?usage: third-party.sh x86|x64|native-sanitized}"

# The exact source versions: the same sources give the same libraries.
jpeg_version=1:2.1.5-2
deflate_version=1.14-1
zlib_version=1:1.2.13.dfsg-1

cache="${VELLOWAY_THIRD_PARTY_CACHE:-/var/cache/velloway-third-party}"
key="$(sha256sum "$0" | cut -c1-12)"
prefix="$cache/$arch-$key"
if [ -f "$prefix/done" ]; then
  echo "$prefix"
  exit 0
fi

case "$arch" in
  x86) toolchain="$root/cmake/mingw-i686.cmake"; cc=i686-w64-mingw32-gcc-posix
       ar=i686-w64-mingw32-ar; cflags="-O2 -march=i686" ;;
  x64) toolchain="$root/cmake/mingw-x86_64.cmake"; cc=x86_64-w64-mingw32-gcc-posix
       ar=x86_64-w64-mingw32-ar; cflags="-O2" ;;
  native-sanitized) toolchain=""; cc=clang-15; ar=llvm-ar-15
       cflags="-O1 -g -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all" ;;
  *) echo "third-party.sh: the architecture must be x86, x64 or native-sanitized" >&2; exit 2 ;;
esac

mkdir -p "$cache"
# Built in a fixed folder, whose name the assembler writes into its objects, one build of an
# architecture at a time (a second caller finds it done).
work="/tmp/velloway-third-party-$arch"
exec 9>"$work.lock"
flock 9
if [ -f "$prefix/done" ]; then
  echo "$prefix"
  exit 0
fi

# The sources, fetched once with apt's own client from the archive the machine installs from.
sources="$cache/sources"
mkdir -p "$sources"
# apt downloads as its own user where it can.
if id _apt >/dev/null 2>&1; then chown _apt "$sources"; fi
fetch() {  # PACKAGE VERSION
  local dsc="$sources/${1}_${2#*:}.dsc"
  [ -f "$dsc" ] && return
  if ! apt-cache showsrc "$1" 2>/dev/null | grep -q "^Version: $2\$"; then
    # A deb-src entry for the archive the machine's own sources name (its mirror, its key).
    local list=/etc/apt/sources.list.d/velloway-sources.sources entry
    if [ ! -f "$list" ]; then
      entry=$(python3 "$root/tools/debian_archive.py" deb-src bookworm) ||
        { echo "third-party.sh: the sources of $1 $2 come from the Debian archive apt uses" >&2; exit 1; }
      printf '%s\n' "$entry" >"$list"
    fi
    apt-get update -qq
  fi
  (cd "$sources" && apt-get source --download-only -qq "$1=$2" >/dev/null)
}
fetch libjpeg-turbo "$jpeg_version"
fetch libdeflate "$deflate_version"
[ "$arch" != native-sanitized ] || fetch zlib "$zlib_version"

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
# Unpacked with Debian's patches applied, into a path that does not depend on the cache folder.
dpkg-source -q -x "$sources/libjpeg-turbo_${jpeg_version#*:}.dsc" "$work/jpeg" >/dev/null 2>&1
dpkg-source -q -x "$sources/libdeflate_${deflate_version#*:}.dsc" "$work/deflate" >/dev/null 2>&1
out="$work/out"
mkdir -p "$out/include" "$out/lib"
# No build path in the objects: the libraries are the same bytes wherever they are built.
cflags="$cflags -ffile-prefix-map=$work=."

# libjpeg-turbo: the static libjpeg with its SIMD code, no programs, no TurboJPEG.
jpeg_args=(-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
  -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=$cflags -DNDEBUG"
  -DCMAKE_INSTALL_PREFIX="$work/jpeg-install")
# The SIMD routines the host runs, natively too: only our C around them is instrumented.
jpeg_args+=(-DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_ASM_NASM_FLAGS=--reproducible -DREQUIRE_SIMD=ON)
if [ -n "$toolchain" ]; then
  jpeg_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
else
  jpeg_args+=(-DCMAKE_C_COMPILER="$cc")
fi
cmake -S "$work/jpeg" -B "$work/jpeg-build" "${jpeg_args[@]}" >"$work/jpeg.log" 2>&1 ||
  { cat "$work/jpeg.log" >&2; exit 1; }
cmake --build "$work/jpeg-build" -j"$(nproc)" --target jpeg-static >>"$work/jpeg.log" 2>&1 ||
  { cat "$work/jpeg.log" >&2; exit 1; }
cp "$work/jpeg-build/libjpeg.a" "$out/lib/libjpeg.a"
cp "$work/jpeg/jpeglib.h" "$work/jpeg/jmorecfg.h" "$work/jpeg/jerror.h" "$work/jpeg-build/jconfig.h" \
  "$out/include/"

# libdeflate: its library sources compiled as they are; the library picks its x86 code at run time.
(
  cd "$work/deflate"
  objects=()
  for c in lib/*.c lib/x86/*.c; do
    o="$work/deflate-$(basename "${c%.c}").o"
    # shellcheck disable=SC2086
    $cc $cflags -std=c99 -I. -c "$c" -o "$o"
    objects+=("$o")
  done
  rm -f "$out/lib/libdeflate.a"
  $ar rcsD "$out/lib/libdeflate.a" "${objects[@]}"
)
cp "$work/deflate/libdeflate.h" "$out/include/"

# zlib, instrumented, so the fuzz targets reach into the inflater and the sanitizers watch it.
if [ "$arch" = native-sanitized ]; then
  dpkg-source -q -x "$sources/zlib_${zlib_version#*:}.dsc" "$work/zlib" >/dev/null 2>&1
  (
    cd "$work/zlib"
    objects=()
    for c in adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil; do
      # Its old-style definitions warn in clang; not ours to change.
      # shellcheck disable=SC2086
      $cc $cflags -w -DHAVE_HIDDEN -I. -c "$c.c" -o "$work/zlib-$c.o"
      objects+=("$work/zlib-$c.o")
    done
    rm -f "$out/lib/libz.a"
    $ar rcsD "$out/lib/libz.a" "${objects[@]}"
  )
  cp "$work/zlib/zlib.h" "$work/zlib/zconf.h" "$out/include/"
fi

printf 'libjpeg-turbo %s\nlibdeflate %s\n' "$jpeg_version" "$deflate_version" >"$out/versions"
[ "$arch" != native-sanitized ] || echo "zlib $zlib_version" >>"$out/versions"
rm -rf "$prefix"
mv "$out" "$prefix"
touch "$prefix/done"
echo "$prefix"
