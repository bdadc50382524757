#!/usr/bin/env bash
# Cross-builds the outside libraries of the Windows target from the upstream
# tarballs of Debian's source packages, into one prefix under the cache folder.
# Usage: cross-build-deps.sh <cache-root> <host-triplet> <package>...
# Prints the prefix on the last line of standard output. A finished prefix is
# reused: its key covers this script, the toolchain and every package version.
set -euo pipefail
cache_root=$1; host=$2; shift 2
packages=("$@")
cc=${host}-gcc-posix
cxx=${host}-g++-posix

log() { echo "[cross-deps] $*" >&2; }

version_of() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V | tail -1
}

key_text="$(sha256sum "$0" | cut -c1-16) $($cc --version | head -1) "
for p in "${packages[@]}"; do
  v=$(version_of "$p")
  if [ -z "$v" ]; then
    echo "no source package '$p' (is a deb-src entry present? run scripts/setup-windows.sh)" >&2
    exit 1
  fi
  key_text+="$p=$v "
done
key=$(echo "$key_text" | sha256sum | cut -c1-20)
prefix="$cache_root/cross-$host-$key"
# Two configures of one architecture (the test run starts them early, in the background)
# wait for each other here instead of building the same prefix twice.
mkdir -p "$cache_root"
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${cache_root}/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/prefix"
mkdir -p "$stage"
export PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig"
export PKG_CONFIG_PATH=
common_flags="-O2 -msse2 -mfpmath=sse"

fetch_source() { # package -> prints the unpacked source folder
  local p=$1 dir="$work/src-$1"
  mkdir -p "$dir"
  # The newest .dsc may be missing from the mirror even when the upstream
  # tarball is there, so only the tarball counts.
  (cd "$dir" && apt-get source --download-only -qq "$p" >/dev/null 2>&1) || true
  local tarball
  tarball=$(ls "$dir"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)
  if [ -z "$tarball" ]; then
    echo "could not download the source of '$p'" >&2
    exit 1
  fi
  mkdir -p "$dir/unpacked"
  tar -xf "$tarball" -C "$dir/unpacked"
  local top
  top=$(find "$dir/unpacked" -mindepth 1 -maxdepth 1 -type d | head -1)
  echo "$top"
}

# The packages share one configure cache: one compiler and one set of flags answer the
# common checks once (a fifth less CPU here, same libraries). A recipe that needs other
# compiler flags makes configure stop with "changed since the previous run".
autotools_build() { # source-dir, extra configure arguments...
  local src=$1; shift
  (
    cd "$src"
    if [ ! -x configure ]; then autoreconf -fi >/dev/null 2>&1; fi
    ./configure -q --host="$host" --prefix="$stage" --disable-shared --enable-static \
      --disable-dependency-tracking --cache-file="$work/config.cache" \
      CC="$cc" CXX="$cxx" CFLAGS="$common_flags" CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib" "$@" >/dev/null
    # Only the libraries: no program is built (the packages' tools, examples and self-tests;
    # libpng builds its test programs with the library unless told otherwise). MAKE_DIRS limits
    # the build to some folders (a tarball without its documentation), MAKE_VARS overrides
    # more of the package's lists (the libraries of a package whose other ones go unused).
    local only_libraries=(bin_PROGRAMS= noinst_PROGRAMS= check_PROGRAMS= ${MAKE_VARS:-})
    for dir in ${MAKE_DIRS:-.}; do
      make -C "$dir" -s -j"${TARQ_JOBS:-$(nproc)}" "${only_libraries[@]}" >/dev/null 2>&1 ||
        make -C "$dir" -j1 "${only_libraries[@]}" >&2
      make -C "$dir" -s install "${only_libraries[@]}" >/dev/null 2>&1 || make -C "$dir" install "${only_libraries[@]}" >&2
    done
  )
}

# Compiles C sources side by side into one static library, without the package's configure:
# on two cores a configure took most of a small package's time (libogg: 47 CPU s, of which its
# two compiles 5), and the settings these packages need are few and given here.
# Usage: c_library <library.a> <compiler flags...> -- <sources...>
c_library() {
  local lib=$1 flags=()
  shift
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  local objects="$work/objects-$(basename "$lib" .a)"
  mkdir -p "$objects" "$(dirname "$lib")"
  printf '%s\n' "$@" | xargs -P "${TARQ_JOBS:-$(nproc)}" -I{} sh -c '
      src=$1; out=$2; shift 2
      object="$out/$(basename "$src" .c).o"
      "$@" -c "$src" -o "$object" 2>"$object.log" || { cat "$object.log" >&2; exit 1; }
    ' sh {} "$objects" "$cc" $common_flags "${flags[@]}"
  "${host}-ar" rcs "$lib" "$objects"/*.o
}

# libogg: its two sources; the types header as its configure writes it on this target.
ogg_build() { # source-dir
  local src=$1
  mkdir -p "$stage/include/ogg" "$stage/lib/pkgconfig"
  sed -e 's/@INCLUDE_INTTYPES_H@/1/; s/@INCLUDE_STDINT_H@/1/; s/@INCLUDE_SYS_TYPES_H@/1/' \
    -e 's/@SIZE16@/int16_t/; s/@USIZE16@/uint16_t/; s/@SIZE32@/int32_t/; s/@USIZE32@/uint32_t/' \
    -e 's/@SIZE64@/int64_t/; s/@USIZE64@/uint64_t/' "$src/include/ogg/config_types.h.in" >"$stage/include/ogg/config_types.h"
  cp "$src/include/ogg/ogg.h" "$src/include/ogg/os_types.h" "$stage/include/ogg/"
  # The flags its configure adds for GCC.
  c_library "$stage/lib/libogg.a" -I"$stage/include" -ffast-math -fsigned-char -- "$src/src/framing.c" "$src/src/bitwise.c"
  # For the configure of libvorbis.
  cat >"$stage/lib/pkgconfig/ogg.pc" <<PC
prefix=$stage
Name: ogg
Description: ogg
Version: $(sed -n 's/^AC_INIT(\[libogg\],\[\([0-9.]*\)\].*/\1/p' "$src/configure.ac")
Libs: -L$stage/lib -logg
Cflags: -I$stage/include
PC
}

# libpng: the library's sources with the prebuilt settings header (what its configure writes
# here, the zlib version aside); no hardware-specific filters, as its configure chooses on x86.
png_build() { # source-dir
  local src=$1 vernum f sources=()
  vernum=$(awk '$1 == "#define" && $2 == "ZLIB_VERNUM" { print $3 }' "/usr/$host/include/zlib.h")
  mkdir -p "$stage/include/libpng16" "$stage/lib"
  sed "s|^#define PNG_ZLIB_VERNUM 0 .*|#define PNG_ZLIB_VERNUM $vernum|" "$src/scripts/pnglibconf.h.prebuilt" \
    >"$stage/include/pnglibconf.h"
  cp "$src/png.h" "$src/pngconf.h" "$stage/include/"
  cp "$stage/include/png.h" "$stage/include/pngconf.h" "$stage/include/pnglibconf.h" "$stage/include/libpng16/"
  for f in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite \
    pngwtran pngwutil; do sources+=("$src/$f.c"); done
  c_library "$stage/lib/libpng16.a" -I"$stage/include" -I"/usr/$host/include" -- "${sources[@]}"
}

# libtheora: the decoder library only, plain C (no assembly); its sources read no settings header.
theora_build() { # source-dir
  local src=$1 f sources=()
  mkdir -p "$stage/include/theora"
  cp "$src"/include/theora/*.h "$stage/include/theora/"
  for f in apiwrapper bitpack decapiwrapper decinfo decode dequant fragment huffdec idct info internal quant state; do
    sources+=("$src/lib/$f.c")
  done
  c_library "$stage/lib/libtheoradec.a" -I"$src/include" -I"$stage/include" -- "${sources[@]}"
}

# opusfile: its reader without the URL part, with the settings its configure makes here.
opusfile_build() { # source-dir
  local src=$1 f sources=()
  mkdir -p "$stage/include/opus"
  cp "$src/include/opusfile.h" "$stage/include/opus/"
  for f in info internal opusfile stream; do sources+=("$src/src/$f.c"); done
  c_library "$stage/lib/libopusfile.a" -I"$src/include" -I"$stage/include" -I"$stage/include/opus" \
    -DOP_HAVE_LRINTF=1 -D_WIN32_WINNT=0x501 -- "${sources[@]}"
}

# libjpeg-turbo: its static library alone, not its programs and tests, installed by hand (an
# install would build those first).
jpeg_build() { # source-dir
  local src=$1 build=$1/build-cross
  cmake -S "$src" -B "$build" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="${host%%-*}" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_RC_COMPILER="${host}-windres" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$common_flags" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
  cmake --build "$build" --target jpeg-static -j"${TARQ_JOBS:-$(nproc)}" >/dev/null 2>&1 ||
    cmake --build "$build" --target jpeg-static -j1 >&2
  mkdir -p "$stage/lib" "$stage/include"
  cp "$build/libjpeg.a" "$stage/lib/"
  cp "$build/jconfig.h" "$src/jerror.h" "$src/jmorecfg.h" "$src/jpeglib.h" "$stage/include/"
}

# minizip's tarball is bare sources: only the reader and its file interface are needed.
minizip_build() { # source-dir
  local src=$1
  mkdir -p "$stage/lib" "$stage/include/minizip"
  (
    cd "$src"
    for f in ioapi unzip; do "$cc" $common_flags -I"/usr/$host/include" -c "$f.c" -o "$f.o"; done
    "${host}-ar" rcs "$stage/lib/libminizip.a" ioapi.o unzip.o
  )
  cp "$src/ioapi.h" "$src/unzip.h" "$src/crypt.h" "$stage/include/minizip/"
}

# Bullet: only its maths, collision and rigid-body dynamics, each compiled from the
# single source that joins the library's files (half the CPU of compiling file by file);
# no extras, demos or tests. Single precision, as Debian's Linux libraries. The project's
# float and stack flags hold here too: our code hands it vectors on the stack.
bullet_build() { # source-dir
  local src=$1/src unit
  mkdir -p "$stage/lib" "$stage/include/bullet"
  for unit in LinearMath BulletCollision BulletDynamics; do echo "$unit"; done |
    xargs -P "${TARQ_JOBS:-$(nproc)}" -I{} sh -c '
      unit=$1; src=$2; out=$3; shift 3
      "$@" -I"$src" -c "$src/bt${unit}All.cpp" -o "$out/$unit.o" 2>"$out/$unit.log" || { cat "$out/$unit.log" >&2; exit 1; }
    ' sh {} "$src" "$work" "$cxx" $common_flags -ffp-contract=off -mstackrealign
  for unit in LinearMath BulletCollision BulletDynamics; do
    "${host}-ar" rcs "$stage/lib/lib$unit.a" "$work/$unit.o"
    (cd "$src" && find "$unit" -name '*.h' -exec cp --parents {} "$stage/include/bullet/" \;)
  done
  cp "$src/btBulletCollisionCommon.h" "$src/btBulletDynamicsCommon.h" "$stage/include/bullet/"
}

log "cross-building ${packages[*]} for $host, once per machine and version: about 5 minutes on 8 cores, 10 on 2"
for p in "${packages[@]}"; do
  log "building $p"
  src=$(fetch_source "$p")
  case "$p" in
    libogg) ogg_build "$src" ;;
    libvorbis) autotools_build "$src" --with-ogg="$stage" --disable-docs --disable-examples --disable-oggtest ;;
    libpng1.6) png_build "$src" ;;
    # The decoder only (the legacy calls live in libtheoradec): not the encoder library nor the
    # old all-in-one library, which compiles the decoder again.
    libtheora) theora_build "$src" ;;
    # MinGW has no libssp; no programs, documentation or HTTP client are needed.
    opus) autotools_build "$src" --disable-stack-protector --disable-doc --disable-extra-programs ;;
    # Not its URL library: the player opens files only.
    opusfile) opusfile_build "$src" ;;
    libjpeg-turbo) jpeg_build "$src" ;;
    # Strips, LZW and Deflate (zlib from libz-mingw-w64-dev) only: no other codecs, no tools.
    tiff) autotools_build "$src" --disable-cxx --disable-jpeg --disable-old-jpeg --disable-jbig --disable-lzma \
      --disable-zstd --disable-webp --disable-lerc --disable-libdeflate --disable-pixarlog --disable-tools \
      --disable-tests --disable-contrib --disable-docs --with-zlib-include-dir=/usr/$host/include \
      --with-zlib-lib-dir=/usr/$host/lib ;;
    minizip) minizip_build "$src" ;;
    bullet) bullet_build "$src" ;;
    *) echo "no build recipe for '$p'" >&2; exit 1 ;;
  esac
done

mkdir -p "$(dirname "$prefix")"
rm -rf "$prefix"
mv "$stage" "$prefix"
touch "$prefix/.complete"
log "built $prefix"
echo "$prefix"
