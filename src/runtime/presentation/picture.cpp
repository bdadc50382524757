// The picture record: the transition tick and the picture's save record.
#include "runtime/presentation/picture.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/handle.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/data/save_stream.h"
#include "runtime/data/text_encoding.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

namespace {

// Serves as the layer's graph count hook: the count the handle manager keeps for the graph handle
// type, read fresh on each call.
int PicRecordGraphCount() {
    return MxLib::g_HandleManageArray[MxLib::kHandleTypeGraph].count;
}

// The layer's filter with the values each kind the pictures use takes: 1 blur (width,
// strength), 5 hue, saturation and brightness (mode, hue, saturation, brightness), 6
// inversion (none), 7 level (input low, input high, gamma, output low, output high).
int PicRecordGraphFilter(int source, int target, int kind, const std::vector<int>& params) {
    // A missing parameter reads as 0, so a blur list of just {3} runs as (3, 0) rather than
    // reading past the vector.
    const auto v = [&params](size_t i) { return i < params.size() ? params[i] : 0; };
    // Equal source and target filter the graph in place; otherwise the result goes into the target
    // graph. The pack lets each kind below pass its own fixed number of values to either call.
    const auto run = [source, target, kind](auto... values) {
        return source == target ? MxLib::GraphFilterApply(source, kind, values...)
                                : MxLib::GraphFilterToGraph(source, target, kind, values...);
    };
    switch (kind) {
        case MxLib::kFilterGauss: return run(v(0), v(1));
        case MxLib::kFilterHsb: return run(v(0), v(1), v(2), v(3));
        case MxLib::kFilterInvert: return run();
        case MxLib::kFilterLevel: return run(v(0), v(1), v(2), v(3), v(4));
        // An unknown kind answers -1, which the hook's contract counts as a failure.
        default: return -1;
    }
}

// The layer's own graph count and filter are always there; the other hooks come with their
// parts. Made at compile time, so parts that install their hooks while the program starts
// never find them overwritten, whatever the order the files start in.
constexpr Game_PictureLayer PicRecordDefaultLayer() {
    // Only the graph count and filter hooks are filled; every movie, snapshot and mask hook stays
    // null until its part installs it.
    Game_PictureLayer layer;
    layer.graphCount = PicRecordGraphCount;
    layer.graphFilter = PicRecordGraphFilter;
    return layer;
}

}  // namespace

// constinit forces this to be constant-initialised, so it is in place before any file's dynamic
// start-up code runs and writes its hooks into it.
constinit Game_PictureLayer PictureLayer = PicRecordDefaultLayer();

// Builds a fresh layer rather than copying PictureLayer, so the hooks installed since start-up are
// not in the result.
Game_PictureLayer DefaultPictureLayer() {
    return PicRecordDefaultLayer();
}

namespace {

// Writes the values in the order listed, each as a 32-bit integer; Load must read them back in the
// same order.
void PicRecordWriteInts(Game_SaveStream& s, std::initializer_list<int32_t> values) {
    for (int32_t v : values) s.WriteInt32(v);
}

// Doubles go out as 32-bit integers truncated toward zero; values outside the range
// saturate instead of being undefined.
int32_t PicRecordSavedDouble(double v) {
    // Only NaN fails v == v, so NaN saves as 0. For example, 3.9 saves as 3, -3.9 as -3, and 3e9
    // as INT32_MAX.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Reads `n` ints into the fields; false once the stream has run out.
bool PicRecordReadInts(Game_SaveStream& s, std::initializer_list<int32_t*> fields) {
    // Each field is written only after its own read succeeded, so on a short stream the earlier
    // fields hold new values while the failing field and the later ones keep theirs.
    for (int32_t* f : fields) {
        const int32_t v = s.ReadInt32();
        if (s.overrun) return false;
        *f = v;
    }
    return true;
}

bool PicRecordReadDouble(Game_SaveStream& s, double& field) {
    const int32_t v = s.ReadInt32();
    if (s.overrun) return false;
    // The value was saved truncated to an integer, so any fraction is already gone.
    field = double(v);
    return true;
}

bool PicRecordReadBool(Game_SaveStream& s, bool& field) {
    const uint8_t v = s.ReadByte();
    if (s.overrun) return false;
    // Any non-zero byte reads as true.
    field = v != 0;
    return true;
}

}  // namespace

// For example, left 2 with a frame step of 5 gives max(-3, -1) = -1, and left stays at -1 on every
// later tick.
void Game_Picture::TickTransition() {
    // Computed wide so a huge frame step cannot overflow below -1.
    transitionLeft = int32_t(std::max<int64_t>(int64_t(transitionLeft) - FrameStep, -1));
}

bool Game_Picture::Save() const {
    // The one shared save stream; Load reads from the same object.
    Game_SaveStream& s = SaveStream;
    s.WriteInt32(number);
    s.WriteByte(erasing ? 1 : 0);
    s.WriteByte(erased ? 1 : 0);
    s.WriteInt16(anchorTarget);
    s.WriteByte(isString ? 1 : 0);
    s.WriteByte(isShape ? 1 : 0);
    // A text too long for the 16-bit count refuses the save, never saved cut.
    s.WriteShortString(isString ? textRenderer.text : fileName);
    // The record layout is positional: Save writes every section unconditionally, and Load reads
    // them in this order, skipping those its data version lacks. Any reordering here must be
    // mirrored in Load.
    PicRecordWriteInts(s, {PicRecordSavedDouble(xTarget), PicRecordSavedDouble(yTarget), divX, divY, patternTarget,
                           opacityTarget, blendTarget, transitionLeft, transitionTotal,
                           PicRecordSavedDouble(zoomXTarget), PicRecordSavedDouble(zoomYTarget), angleTarget});
    PicRecordWriteInts(
        s, {colourTarget[0], colourTarget[1], colourTarget[2], colourStart[0], colourStart[1], colourStart[2]});
    PicRecordWriteInts(s, {toneTarget, toneStart, toneLeft, toneTotal});
    PicRecordWriteInts(s, {shiftXTarget, shiftYTarget, shiftXStart, shiftYStart, shiftLeft, shiftTotal});
    PicRecordWriteInts(s, {zoomPointXTarget, zoomPointXStart, zoomPointYTarget, zoomPointYStart, zoomPointLeft,
                           zoomPointTotal, zoomPointRateTarget, zoomPointRateStart});
    s.WriteByte(followsMap ? 1 : 0);
    s.WriteByte(tileFrame ? 1 : 0);
    s.WriteByte(freeTransform ? 1 : 0);
    for (double v : cornerXTarget) s.WriteInt32(PicRecordSavedDouble(v));
    for (double v : cornerYTarget) s.WriteInt32(PicRecordSavedDouble(v));
    PicRecordWriteInts(s, {flash3Colour, flash3Total, flash3Left, flash3Mode});
    PicRecordWriteInts(s, {pulseX, pulseY, pulseLeft, pulseHalf, pulseRepeat});
    for (int32_t v : effectExtra) s.WriteInt32(v);
    PicRecordWriteInts(s,
                       {shownByEvent, shownByCommonEvent, shownByLine, movedByEvent, movedByCommonEvent, movedByLine});
    PicRecordWriteInts(s, {shapeKind, shapeParam, shapeFilled});
    PicRecordWriteInts(s, {offsetXTarget, offsetXStart, offsetYTarget, offsetYStart, offsetTotal, offsetLeft});
    PicRecordWriteInts(s,
                       {zoomRateXTarget, zoomRateXStart, zoomRateYTarget, zoomRateYStart, zoomRateTotal, zoomRateLeft});
    PicRecordWriteInts(s, {angleAddTarget, angleAddStart, angleAddTotal, angleAddLeft});
    s.WriteInt32(pixelExact);
    PicRecordWriteInts(s, {opacityAddTarget, opacityAddStart, opacityAddTotal, opacityAddLeft});
    PicRecordWriteInts(s, {moviePosition, moviePlaying, movieLoop, movieVolume, movieSpeed});
    // The outer count comes first, then each list's length and values; Load's damage check relies
    // on every list taking at least 4 bytes.
    s.WriteInt32(int32_t(filters.size()));
    for (const auto& filter : filters) {
        s.WriteInt32(int32_t(filter.size()));
        for (int32_t v : filter) s.WriteInt32(v);
    }
    PicRecordWriteInts(s, {maskMode, snapshotKind, cut, cutX, cutWidth, cutY, cutHeight});
    s.lastWidth = 4;
    return true;
}

void Game_Picture::RefitCut() {
    // A picture without a cut keeps whatever cell size the load gave.
    if (cut == 0) return;
    // Clamps start and target alike, so no size transition follows. For example, a cut width of 32
    // over a 64-wide cell gives 32 for both, while a 16-wide cell stays 16.
    cellWidthTarget = cellWidthStart = std::min(cutWidth, cellWidthTarget);
    cellHeightTarget = cellHeightStart = std::min(cutHeight, cellHeightTarget);
}

bool Game_Picture::Load(bool reload) {
    Game_SaveStream& s = SaveStream;
    // The data version decides which later sections are present in the stream.
    const int version = s.dataVersion;
    if (!PicRecordReadInts(s, {&number})) return false;
    if (!PicRecordReadBool(s, erasing) || !PicRecordReadBool(s, erased)) return false;
    const int16_t anchor = s.ReadInt16();
    if (s.overrun) return false;
    anchorTarget = anchor;
    if (!PicRecordReadBool(s, isString) || !PicRecordReadBool(s, isShape)) return false;
    const int16_t length = s.ReadInt16();
    if (s.overrun) return false;
    // A negative or oversized length is damage, judged like a stream that ran out.
    if (length < 0 || int64_t(s.position) + length > int64_t(s.size)) {
        s.overrun = 1;
        return false;
    }
    const char* bytes = reinterpret_cast<const char*>(s.buffer + s.position);
    // The text ends at its first zero byte: five bytes "ab", 0, "cd" give "ab". The position still
    // advances by all five, so the next field is read at the right place.
    const void* zero = length > 0 ? std::memchr(bytes, 0, size_t(length)) : nullptr;
    // alloc-ok: a 16-bit length, 32767 bytes at most
    std::string text(bytes, zero ? size_t(static_cast<const char*>(zero) - bytes) : size_t(length));
    s.position += length;
    s.lastWidth = length;
    // alloc-ok: a 16-bit length, 32767 bytes at most
    if (!s.textIsUtf8) text = EscapedCodePageToUtf8(DataLocaleName(), text);
    if (isString) {
        // Texts saved before version 125 have their escape codes upgraded before the renderer sees
        // them.
        textRenderer.text = version < 125 ? UpgradeEscapeCodes(text) : text;
    } else {
        // alloc-ok: a 16-bit length, 32767 bytes at most
        fileName = text;
    }
    if (!PicRecordReadDouble(s, xTarget) || !PicRecordReadDouble(s, yTarget) || !PicRecordReadInts(s, {&divX, &divY}))
        return false;

    // Without reload, only the fields are restored; the text metrics, image handle, cell size and
    // hidden flag are left as they are.
    if (reload) {
        if (isString) {
            hidden = false;
            textRenderer.speed = double(SystemState.defaultTextSpeed);
            int width = 0, height = 0;
            // The measured text size becomes the cell size, with start equal to target so no size
            // transition runs.
            textRenderer.Measure(&width, &height);
            cellWidthTarget = cellWidthStart = width;
            cellHeightTarget = cellHeightStart = height;
        } else if (!fileName.empty()) {
            if (isShape) {
                // A shape name starting with '<' needs no image file and is shown at once.
                if (fileName[0] == '<') {
                    hidden = false;
                } else {
                    // The shape's frame image loads as 3 by 3 cells; the saved divisions are put
                    // back after the load.
                    const int32_t keepX = divX, keepY = divY;
                    LoadImage(3, 3, fileName);
                    divX = keepX;
                    divY = keepY;
                    // A failed load leaves handle 0, and the picture stays hidden.
                    if (handle != 0) hidden = false;
                }
            } else {
                LoadImage(divX, divY, fileName);
                if (handle != 0) {
                    hidden = false;
                    int width = 0, height = 0;
                    MxLib::GraphSizeGet(handle, &width, &height);
                    // Divisions from a damaged save may be 0 or negative.
                    cellWidthStart = width / std::max(divX, 1);
                    cellHeightStart = height / std::max(divY, 1);
                }
            }
        }
    }

    // Zoom is read into locals seeded with the current targets and stored only after both reads
    // succeed.
    double zoomX = zoomXTarget, zoomY = zoomYTarget;
    if (!PicRecordReadInts(s, {&patternTarget, &opacityTarget, &blendTarget, &transitionLeft, &transitionTotal}))
        return false;
    // A running transition always starts with total = left; a damaged save that breaks this
    // would divide by zero in every interpolation.
    if (transitionLeft >= 1 && transitionTotal < transitionLeft) transitionTotal = transitionLeft;
    if (!PicRecordReadDouble(s, zoomX) || !PicRecordReadDouble(s, zoomY)) return false;
    zoomXTarget = zoomX;
    zoomYTarget = zoomY;
    if (!PicRecordReadInts(s, {&angleTarget, &colourTarget[0], &colourTarget[1], &colourTarget[2], &colourStart[0],
                               &colourStart[1], &colourStart[2]}))
        return false;
    // Each later section exists only from the data version that gates it; when a section is
    // absent, its fields keep their current values.
    if (version >= 105) {
        if (!PicRecordReadInts(
                s, {&toneTarget, &toneStart, &toneLeft, &toneTotal, &shiftXTarget, &shiftYTarget, &shiftXStart,
                    &shiftYStart, &shiftLeft, &shiftTotal, &zoomPointXTarget, &zoomPointXStart, &zoomPointYTarget,
                    &zoomPointYStart, &zoomPointLeft, &zoomPointTotal, &zoomPointRateTarget, &zoomPointRateStart}))
            return false;
    }
    if (version >= 107 && !PicRecordReadBool(s, followsMap)) return false;
    if (version >= 114) {
        if (!PicRecordReadBool(s, tileFrame) || !PicRecordReadBool(s, freeTransform)) return false;
        for (double& v : cornerXTarget)
            if (!PicRecordReadDouble(s, v)) return false;
        for (double& v : cornerYTarget)
            if (!PicRecordReadDouble(s, v)) return false;
    }
    if (version >= 115 && !PicRecordReadInts(s, {&flash3Colour, &flash3Total, &flash3Left, &flash3Mode})) return false;
    if (version >= 116 && !PicRecordReadInts(s, {&pulseX, &pulseY, &pulseLeft, &pulseHalf, &pulseRepeat})) return false;
    if (version >= 117) {
        for (int32_t& v : effectExtra)
            if (!PicRecordReadInts(s, {&v})) return false;
    }
    // Gated by 115 but read after the 117 section, because that is where Save writes it.
    if (version >= 115 && !PicRecordReadInts(s, {&shownByEvent, &shownByCommonEvent, &shownByLine, &movedByEvent,
                                                 &movedByCommonEvent, &movedByLine}))
        return false;
    if (version >= 118 && !PicRecordReadInts(s, {&shapeKind, &shapeParam, &shapeFilled})) return false;
    if (version >= 129) {
        if (!PicRecordReadInts(s,
                               {&offsetXTarget, &offsetXStart,    &offsetYTarget,    &offsetYStart,    &offsetTotal,
                                &offsetLeft,    &zoomRateXTarget, &zoomRateXStart,   &zoomRateYTarget, &zoomRateYStart,
                                &zoomRateTotal, &zoomRateLeft,    &angleAddTarget,   &angleAddStart,   &angleAddTotal,
                                &angleAddLeft,  &pixelExact,      &opacityAddTarget, &opacityAddStart, &opacityAddTotal,
                                &opacityAddLeft}))
            return false;
    }
    if (version >= 135) {
        if (!PicRecordReadInts(s, {&moviePosition, &moviePlaying, &movieLoop, &movieVolume, &movieSpeed})) return false;
        // Marks that the movie fields came from the save.
        movieRestored = 1;
    }
    if (version >= 137) {
        int32_t filterCount = 0;
        if (!PicRecordReadInts(s, {&filterCount})) return false;
        // Each list needs at least its 4-byte count: a count the bytes cannot hold is damage.
        if (filterCount < 0 || int64_t(filterCount) * 4 > int64_t(s.size) - s.position) {
            s.overrun = 1;
            return false;
        }
        // Loaded filters replace any the picture held before.
        filters.clear();
        if (!MxLib::TryReserve(filters, size_t(filterCount))) return s.RefuseForMemory();
        for (int32_t i = 0; i < filterCount; ++i) {
            int32_t values = 0;
            if (!PicRecordReadInts(s, {&values})) return false;
            // The same bound is applied to each list's length before it is allocated.
            if (values < 0 || int64_t(values) * 4 > int64_t(s.size) - s.position) {
                s.overrun = 1;
                return false;
            }
            std::vector<int32_t> filter;
            if (!MxLib::TryResize(filter, size_t(values))) return s.RefuseForMemory();
            for (int32_t& v : filter)
                if (!PicRecordReadInts(s, {&v})) return false;
            // alloc-ok: room reserved above through TryReserve
            filters.push_back(std::move(filter));
            // A filter is applied straight away only when the picture has a usable graph (not 0 or
            // -1); otherwise it is just kept in the list.
            if (handle != 0 && handle != -1) ApplyFilter(filters.back());
        }
        if (!PicRecordReadInts(s, {&maskMode, &snapshotKind, &cut, &cutX, &cutWidth, &cutY, &cutHeight})) return false;
        // Must follow the read of the cut fields just above, since it clamps to them.
        RefitCut();
        // Only saves from version 137 on reset the anchor start, so that no anchor transition runs
        // after the load.
        anchorStart = anchorTarget;
    }
    // An image picture with no file name, or any snapshot picture, is erased at once instead of
    // being shown.
    if ((!isString && fileName.empty()) || snapshotKind >= 1) EraseNow();
    return true;
}
