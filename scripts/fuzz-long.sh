#!/usr/bin/env bash
# A long run of one fuzz target with the limits of the long runs (10 s a run, 2 GB resident,
# 512 MB in one allocation), seeded from the test fixtures: the data files of the demo game,
# which the test writers build, and the image, sound and movie files the tests' oracles made.
# The corpus, the log and what the run finds stay in build/fuzz-long/TARGET.
#   scripts/fuzz-long.sh TARGET MINUTES
# Needs the fuzz preset built, and the linux preset for the seeds (its demo builder, built here
# when missing, and the oracle files the test build generates); without them the run starts
# from its corpus alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib.sh

if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]] || [ "$2" -eq 0 ]; then
  echo "usage: scripts/fuzz-long.sh TARGET MINUTES" >&2
  exit 2
fi
target=$1
minutes=$2
bin="$root/build/fuzz/bin/$target"
if [ ! -x "$bin" ]; then
  echo "no fuzz target $bin: build the fuzz preset first (cmake --preset fuzz && cmake --build build/fuzz)" >&2
  exit 2
fi
work="$root/build/fuzz-long/$target"
seeds="$root/build/fuzz-long/seeds"
mkdir -p "$work/corpus" "$work/findings"

# Seeds, made once for every target: the demo game's files, and the arrays the oracles wrote.
if [ ! -f "$seeds/.made" ] || [ ! -d "$seeds/movie" ]; then  # seeds made before a kind existed are made again
  rm -rf "$seeds"
  mkdir -p "$seeds/data" "$seeds/image" "$seeds/sound" "$seeds/movie"
  # The test command does not build the sanitized demo builder: it is built here, brought up
  # to date each time (one left from an older tree fails on today's demo sources).
  if [ -f build/linux/build.ninja ]; then
    cmake --build build/linux --target demo_builder >/dev/null || true
  fi
  if [ -x build/linux/bin/demo_builder ]; then
    build/linux/bin/demo_builder demo "$seeds/demo/Data" >/dev/null
    find "$seeds/demo" -type f \( -name '*.dat' -o -name '*.mps' -o -name '*.project' \) -exec cp {} "$seeds/data/" \;
    find "$seeds/demo" -type f \( -name '*.png' -o -name '*.bmp' \) -exec cp {} "$seeds/image/" \;
    find "$seeds/demo" -type f -name '*.wav' -exec cp {} "$seeds/sound/" \;
  else
    log "no build/linux/bin/demo_builder: no data seeds"
  fi
  if [ -d build/linux/tests/generated ]; then
    /usr/bin/python3 - "$root/build/linux/tests/generated" "$seeds" <<'EOF'
import pathlib, re, sys
generated, seeds = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
# The encoded files among the oracles' arrays (their decoded samples and pixels are not).
kinds = [(re.compile(r"kImageOracleFile\d+$"), "image"),
         (re.compile(r"kOracle_\w+_file$|kAdpcm_\w+$|kMp3_\w+$|kLoopOgg_\w+$"), "sound"),
         (re.compile(r"kMovieOracle\w+File$"), "movie")]
array = re.compile(r"const unsigned char (\w+)\[\] = \{([^}]*)\}", re.S)
for inc in sorted(generated.glob("*.inc")):
    for name, body in array.findall(inc.read_text()):
        for pattern, kind in kinds:
            if pattern.match(name):
                data = bytes(int(v, 0) for v in body.replace("\n", " ").split(",") if v.strip())
                (seeds / kind / name).write_bytes(data)
EOF
  else
    log "no build/linux/tests/generated: no oracle seeds"
  fi
  touch "$seeds/.made"
fi
case "$target" in
  *image* | png_* | raw_* | dib_* | dds_* | tga_* | tiff_* | jpeg_* | bmp_*) kind=image ;;
  sound_* | mp3_*) kind=sound ;;
  theora_*) kind=movie ;;
  *) kind=data ;;
esac

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# Allocation stacks are walked whole, not by frame pointers: the system's decoder libraries
# keep none, so a walk by them stops inside the library that allocated (libvorbis under
# vorbisfile) and never reaches the library lsan.supp names for its leaks. The slower walk
# stays out of the test command's short fuzz step, where it cost too much.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
log "fuzz $target for $minutes min, seeded with the $kind fixtures; log in $work/run.log"
status=0
started=$SECONDS
touch "$work/.started"
# New inputs go to the first folder; the seeds are only read. The run stops at its first
# finding, which -artifact_prefix keeps.
"$bin" -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" "$seeds/$kind" >"$work/run.log" 2>&1 ||
  status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
# Findings of earlier runs stay beside the new ones, but only this run's count.
findings=$(find "$work/findings" -type f -newer "$work/.started" | wc -l)
ran=$(((SECONDS - started + 30) / 60))
printf '%s: %d of %d min, %s runs, %d findings%s\n' "$target" "$ran" "$minutes" "${runs:-?}" "$findings" \
  "$([ "$findings" -eq 0 ] || echo " (in $work/findings)")"
if [ $status -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|Test unit written' "$work/run.log" | head -5 >&2 || true
fi
exit $status
