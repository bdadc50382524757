#!/usr/bin/env bash
# Cross-builds the outside libraries of the Windows target from the upstream
# tarballs of Debian's source packages, into one prefix under the cache folder.
# Usage: cross-build-deps.sh <cache-root> <host-triplet> <package>...
# Prints the prefix on the last line of standard output. A finished prefix is
# reused: its key covers this script, the toolchain and every package version.
set -euo pipefail
cache_root=$(realpath -m "$1"); host=$2; shift 2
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

# Writes a settings header from its template as configure's config.status does: the NAME=VALUE
# pairs given are defined, every other #undef is commented out.
config_header() { # template output title NAME=VALUE...
  local template=$1 out=$2 title=$3
  shift 3
  {
    echo "/* $title.  Generated from $(basename "$template") by configure.  */"
    printf '%s\n' "$@" | awk 'NR == FNR { i = index($0, "="); value[substr($0, 1, i - 1)] = substr($0, i + 1); next }
      /^[\t ]*#[\t ]*(define|undef)[\t ]+[_A-Za-z][_A-Za-z0-9]*([\t (]|$)/ {
        split($0, arg, " ")
        if (arg[1] == "#") { du = arg[2]; name = arg[3] } else { du = substr(arg[1], 2); name = arg[2] }
        split(name, bare, "("); name = bare[1]
        lead = substr($0, 1, index($0, du) - 1)
        if (name in value) { print lead "define", name " " value[name]; next }
        if (du == "undef") { print "/*", lead du, name, "*/"; next }
      }
      { print }' - "$template"
  } >"$out"
}

# libogg: its two sources; the types header as its configure writes it on this target.
ogg_build() { # source-dir
  local src=$1
  mkdir -p "$stage/include/ogg"
  sed -e 's/@INCLUDE_INTTYPES_H@/1/; s/@INCLUDE_STDINT_H@/1/; s/@INCLUDE_SYS_TYPES_H@/1/' \
    -e 's/@SIZE16@/int16_t/; s/@USIZE16@/uint16_t/; s/@SIZE32@/int32_t/; s/@USIZE32@/uint32_t/' \
    -e 's/@SIZE64@/int64_t/; s/@USIZE64@/uint64_t/' "$src/include/ogg/config_types.h.in" >"$stage/include/ogg/config_types.h"
  cp "$src/include/ogg/ogg.h" "$src/include/ogg/os_types.h" "$stage/include/ogg/"
  # The flags its configure adds for GCC.
  c_library "$stage/lib/libogg.a" -I"$stage/include" -ffast-math -fsigned-char -- "$src/src/framing.c" "$src/src/bitwise.c"
}

# libvorbis: its three libraries, with those of the flags its configure adds for GCC here that
# change code (its -O3 comes before our -O2, which wins). Its config.h sets nothing they read.
vorbis_build() { # source-dir
  local src=$1 f sources=()
  mkdir -p "$stage/include/vorbis"
  cp "$src/include/vorbis/codec.h" "$src/include/vorbis/vorbisfile.h" "$src/include/vorbis/vorbisenc.h" \
    "$stage/include/vorbis/"
  for f in mdct smallft block envelope window lsp lpc analysis synthesis psy info floor1 floor0 res0 mapping0 \
    registry codebook sharedbook lookup bitrate; do sources+=("$src/lib/$f.c"); done
  local flags=(-I"$src/lib" -I"$src/include" -I"$stage/include" -D__NO_MATH_INLINES -fsigned-char -DUSE_MEMORY_H)
  c_library "$stage/lib/libvorbis.a" "${flags[@]}" -- "${sources[@]}"
  c_library "$stage/lib/libvorbisfile.a" "${flags[@]}" -- "$src/lib/vorbisfile.c"
  c_library "$stage/lib/libvorbisenc.a" "${flags[@]}" -- "$src/lib/vorbisenc.c"
}

# libtiff: strips, LZW and Deflate (zlib from libz-mingw-w64-dev) and its other built-in codecs;
# no JPEG, JBIG, LZMA, ZSTD, WebP, LERC or PixarLog, no C++ stream, no tools. Every tif_*.c but the
# POSIX file layer (its configure picks the Win32 one here), with the two settings headers that
# configure writes for these options.
tiff_build() { # source-dir
  local src=$1 f sources=() size=4 ssize=int32_t version
  version=$(cat "$src/VERSION")
  case "$host" in x86_64-*) size=8 ssize=int64_t ;; esac
  mkdir -p "$stage/include" "$stage/lib"
  config_header "$src/libtiff/tiffconf.h.in" "$src/libtiff/tiffconf.h" libtiff/tiffconf.h \
    TIFF_SSIZE_T=$ssize HAVE_IEEEFP=1 HOST_FILLORDER=FILLORDER_LSB2MSB HOST_BIGENDIAN=0 CCITT_SUPPORT=1 \
    LOGLUV_SUPPORT=1 LZW_SUPPORT=1 NEXT_SUPPORT=1 PACKBITS_SUPPORT=1 THUNDER_SUPPORT=1 ZIP_SUPPORT=1 \
    STRIPCHOP_DEFAULT=TIFF_STRIPCHOP SUBIFD_SUPPORT=1 DEFAULT_EXTRASAMPLE_AS_ALPHA=1 CHECK_JPEG_YCBCR_SUBSAMPLING=1 \
    MDI_SUPPORT=1
  config_header "$src/libtiff/tif_config.h.in" "$src/libtiff/tif_config.h" libtiff/tif_config.h \
    CCITT_SUPPORT=1 CHECK_JPEG_YCBCR_SUBSAMPLING=1 HAVE_ASSERT_H=1 HAVE_DECL_OPTARG=1 HAVE_FCNTL_H=1 HAVE_FSEEKO=1 \
    HAVE_GETOPT=1 HAVE_GL_GLU_H=1 HAVE_GL_GL_H=1 HAVE_IO_H=1 HAVE_SETMODE=1 HAVE_STRINGS_H=1 HAVE_SYS_TYPES_H=1 \
    HAVE_UNISTD_H=1 PACKAGE='"tiff"' PACKAGE_BUGREPORT='"tiff@lists.maptools.org"' \
    PACKAGE_NAME='"LibTIFF Software"' PACKAGE_STRING="\"LibTIFF Software $version\"" PACKAGE_TARNAME='"tiff"' \
    PACKAGE_URL='""' PACKAGE_VERSION="\"$version\"" SIZEOF_SIZE_T=$size STRIP_SIZE_DEFAULT=8192 \
    TIFF_MAX_DIR_COUNT=1048576 USE_WIN32_FILEIO=1 VERSION="\"$version\"" _FILE_OFFSET_BITS=64
  cp "$src/libtiff/tiff.h" "$src/libtiff/tiffconf.h" "$src/libtiff/tiffio.h" "$src/libtiff/tiffvers.h" "$stage/include/"
  # Compiled from its folder, as its make does: the file names its assertions quote stay the same.
  (
    cd "$src/libtiff"
    for f in tif_*.c; do [ "$f" = tif_unix.c ] || sources+=("$f"); done
    c_library "$stage/lib/libtiff.a" -DHAVE_CONFIG_H -I. -I"/usr/$host/include" -- "${sources[@]}"
  )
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

# The files that automake lists name, one a line.
automake_list() { # makefile-fragment variable...
  local v
  for v in "${@:2}"; do
    awk -v v="$v" '$1 == v && $2 == "=" { on = 1; next }
      on { for (i = 1; i <= NF; i++) if ($i != "\\") print $i; if ($NF != "\\") on = 0 }' "$1"
  done
}

# opus: floating point, with the x86 intrinsics its configure enables here: SSE and SSE2 assumed
# (our -msse2), SSE4.1 chosen at run time, its sources alone built with -msse4.1. Its hardening
# without the stack protector (MinGW has no libssp by default), as its configure was told.
opus_build() { # source-dir
  local src=$1 version sources=() sse4_sources=()
  version=$(sed -n 's/^PACKAGE_VERSION="\(.*\)"$/\1/p' "$src/package_version")
  mkdir -p "$stage/include/opus"
  config_header "$src/config.h.in" "$src/config.h" config.h CPU_INFO_BY_ASM=1 ENABLE_HARDENING=1 HAVE_INTTYPES_H=1 \
    HAVE_LRINT=1 HAVE_LRINTF=1 HAVE_MEMORY_H=1 HAVE_STDINT_H=1 HAVE_STDLIB_H=1 HAVE_STRINGS_H=1 HAVE_STRING_H=1 \
    HAVE_SYS_STAT_H=1 HAVE_SYS_TYPES_H=1 HAVE_UNISTD_H=1 LT_OBJDIR='".libs/"' OPUS_BUILD='/**/' OPUS_HAVE_RTCD=1 \
    OPUS_X86_MAY_HAVE_AVX=1 OPUS_X86_MAY_HAVE_SSE=1 OPUS_X86_MAY_HAVE_SSE2=1 OPUS_X86_MAY_HAVE_SSE4_1=1 \
    OPUS_X86_PRESUME_SSE=1 OPUS_X86_PRESUME_SSE2=1 PACKAGE_BUGREPORT='"opus@xiph.org"' PACKAGE_NAME='"opus"' \
    PACKAGE_STRING="\"opus $version\"" PACKAGE_TARNAME='"opus"' PACKAGE_URL='""' PACKAGE_VERSION="\"$version\"" \
    STDC_HEADERS=1 VAR_ARRAYS=1 restrict=__restrict
  cp "$src"/include/opus{,_defines,_multistream,_projection,_types}.h "$stage/include/opus/"
  mapfile -t sources < <(automake_list "$src/celt_sources.mk" CELT_SOURCES CELT_SOURCES_SSE CELT_SOURCES_SSE2
    automake_list "$src/silk_sources.mk" SILK_SOURCES SILK_SOURCES_FLOAT
    automake_list "$src/opus_sources.mk" OPUS_SOURCES OPUS_SOURCES_FLOAT)
  mapfile -t sse4_sources < <(automake_list "$src/celt_sources.mk" CELT_SOURCES_SSE4_1
    automake_list "$src/silk_sources.mk" SILK_SOURCES_SSE4_1)
  # Paths as its make gives them, from the top folder: the file names its assertions quote stay the same.
  local flags=(-DHAVE_CONFIG_H -I. -I./include -I./celt -I./silk -I./silk/float -I./silk/fixed -fvisibility=hidden
    -D_FORTIFY_SOURCE=2)
  (
    cd "$src"
    # Two passes into one archive: the second adds the SSE4.1 objects.
    c_library "$stage/lib/libopus.a" "${flags[@]}" -- "${sources[@]}"
    c_library "$stage/lib/libopus.a" "${flags[@]}" -msse4.1 -- "${sse4_sources[@]}"
  )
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

log "cross-building ${packages[*]} for $host, once per machine and version: about 5 minutes on 2 cores"
for p in "${packages[@]}"; do
  log "building $p"
  src=$(fetch_source "$p")
  case "$p" in
    libogg) ogg_build "$src" ;;
    libvorbis) vorbis_build "$src" ;;
    libpng1.6) png_build "$src" ;;
    # The decoder only (the legacy calls live in libtheoradec): not the encoder library nor the
    # old all-in-one library, which compiles the decoder again.
    libtheora) theora_build "$src" ;;
    opus) opus_build "$src" ;;
    # Not its URL library: the player opens files only.
    opusfile) opusfile_build "$src" ;;
    libjpeg-turbo) jpeg_build "$src" ;;
    tiff) tiff_build "$src" ;;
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
