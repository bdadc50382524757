#!/usr/bin/env bash
# bench-table.sh [cpu] [build-dir]
# Measures the README's speed table: every benchmark program of it pinned to one core
# (default 3) with taskset, each benchmark three times (the median's CPU time counts), from the
# linux-release build (default build/linux-release, built first). Prints the machine's load before and after,
# each program's checks (both sides compared before the timing) and the table's ratios, peer time
# over ours (above 1 ours is faster). The JSON of each program stays in <build-dir>/bench-table/.
set -euo pipefail
cpu=${1:-3}
build=${2:-build/linux-release}
if [ $# -lt 2 ]; then
  # The default build is made here: the test command does not build it.
  (cd "$(dirname "$0")/.." && cmake --preset linux-release >/dev/null && cmake --build build/linux-release)
fi
out="$build/bench-table"
mkdir -p "$out"
programs=(memimg_blit_bench picture_draw_bench memimg_rotate_bench archive_bench archive_codec_bench
  small_files_bench variable_operation_bench message_pump_bench)
echo "load before: $(uptime)"
for p in "${programs[@]}"; do
  echo "== $p (cpu $cpu)"
  taskset -c "$cpu" "$build/bin/$p" --benchmark_repetitions=3 --benchmark_format=console \
    --benchmark_out="$out/$p.json" --benchmark_out_format=json | grep '^check '
done
echo "== demo_bench (cpu $cpu)"
taskset -c "$cpu" "$build/bin/demo_bench" 2>&1 | tail -n 5
echo "load after: $(uptime)"
/usr/bin/python3 - "$out" <<'EOF'
import json, os, sys

out = sys.argv[1]
median = {}
for name in os.listdir(out):
    if not name.endswith(".json"):
        continue
    with open(os.path.join(out, name)) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                median[b["run_name"]] = b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]

def ratio(ours, peer):
    if ours not in median or peer not in median:
        return "missing " + (ours if ours not in median else peer)
    return "%.2f" % (median[peer] / median[ours])

rows = [
    ("alpha sprite at opacity 200 (mode 1), 48 x 48 / 480 x 480",
     [("MemImg_Opacity/side:48/form:2", "Pixman_Opacity/48"), ("MemImg_Opacity/side:480/form:2", "Pixman_Opacity/480")]),
    ("the same, SSE2 form",
     [("MemImg_Opacity/side:48/form:1", "Pixman_Opacity/48"), ("MemImg_Opacity/side:480/form:1", "Pixman_Opacity/480")]),
    ("the same sprite stretched 1.5 times", [("MemImg_OpacityStretch", "Pixman_OpacityStretch")]),
    ("alpha blend 640 x 480 (mode 0); SSE2 form",
     [("MemImg_AlphaBlend/form:2", "Pixman_AlphaBlend"), ("MemImg_AlphaBlend/form:1", "Pixman_AlphaBlend")]),
    ("additive blend 640 x 480", [("MemImg_Additive", "Pixman_Additive")]),
    ("opaque copy 640 x 480", [("MemImg_OpaqueCopy", "Pixman_OpaqueCopy")]),
    ("2x stretch 640 x 480", [("MemImg_Stretch2x", "Pixman_Stretch2x")]),
    ("solid fill 640 x 480; MemImgClear", [("MemImg_SolidFill", "Pixman_SolidFill"), ("MemImg_Clear", "Fill_Clear")]),
    ("1:1 picture draw, 48 x 48 at opacity 200", [("BM_PictureDraw/kind:0", "Pixman_PlainSprite")]),
    ("rotated blit 256 x 256 at 30 degrees, scale 1; 2 (pixman)",
     [("MemImg_Rotate/0/1", "Pixman_Rotate/0/1"), ("MemImg_Rotate/0/2", "Pixman_Rotate/0/2")]),
    ("full-screen textured quad", [("MemImg_FullScreenQuad", "Pixman_FullScreenQuad")]),
    ("keyed archive reads: memory; file; file, SSE2 form",
     [("KeyedPlainKeepKeyed", "MemoryCopy"), ("KeyedPlainFromFile/0", "MemoryCopy"),
      ("KeyedPlainFromFile/1", "MemoryCopy")]),
    ("LZ-coded entries (zlib inflate of the same content)", [("LzEntries", "ZlibInflateEntries")]),
    ("Huffman-coded entries (raw inflate, Huffman only)", [("HuffmanDecodeBench", "ZlibInflateHuffmanOnlyBench")]),
    ("5,000 archived small files by path", [("ArchivedByPath", "LooseWithFopen")]),
    ("event lines: pre-compiled; bound; general (Lua 5.4)",
     [("BM_CommonEventLoopPrecompiled", "BM_LuaLoop"), ("BM_MapEventLoopBound", "BM_LuaLoop"),
      ("BM_CommonEventLoopGeneral", "BM_LuaLoop")]),
    ("conflict guard enter/leave: never started; library running (the player's state)",
     [("BM_ConflictGuardEnterLeave/library_running:0", "BM_MutexLockUnlock/library_running:0"),
      ("BM_ConflictGuardEnterLeave/library_running:1", "BM_MutexLockUnlock/library_running:1")]),
]
for title, pairs in rows:
    print("%-84s %s" % (title, "; ".join(ratio(o, p) for o, p in pairs)))
EOF
