// String pictures, erasing, the delayed-command queue and the per-frame update.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/text_encoding.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_delay_queue.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_values.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: one delayed record per delayed command, a text a command gives, and trace texts of at most 511 bytes
// and a location; these steps have no failure of their own

namespace {

// Record lengths by kind: delay, kind and the arguments (the relative flag last).
constexpr size_t kQueuedShowRecord = 16;
constexpr size_t kQueuedShowStringRecord = 14;
constexpr size_t kQueuedMoveRecord = 13;
constexpr size_t kQueuedEraseRecord = 4;
constexpr size_t kQueuedShowFreeTransformRecord = 22;
constexpr size_t kQueuedMoveFreeTransformRecord = 19;

// Runs one due record; a record of an unknown kind, or one too short for its kind, runs
// nothing.
void RunDelayedCommand(Game_Picture& p, const std::vector<int32_t>& r, const std::string& text) {
    if (r.size() < 2) return;
    const auto has = [&r](size_t n) { return r.size() >= n; };
    switch (r[1]) {
        case kPictureQueueShow:
        case kPictureQueueShowShape:
            if (has(kQueuedShowRecord))
                p.Show(r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], 0, r[15] != 0,
                       r[1], text);
            break;
        case kPictureQueueShowString:
            if (has(kQueuedShowStringRecord))
                p.ShowString(r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], 0, r[13] != 0, text);
            break;
        case kPictureQueueMove:
            if (has(kQueuedMoveRecord))
                p.Move(r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], 0, r[12] != 0);
            break;
        case kPictureQueueErase:
            if (has(kQueuedEraseRecord)) p.Erase(r[2], 0, r[3]);
            break;
        case kPictureQueueShowFreeTransform:
            if (has(kQueuedShowFreeTransformRecord))
                p.ShowFreeTransform(r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14],
                                    r[15], r[16], r[17], r[18], r[19], r[20], 0, r[21] != 0, r[1], text);
            break;
        case kPictureQueueMoveFreeTransform:
            if (has(kQueuedMoveFreeTransformRecord))
                p.MoveFreeTransform(r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14],
                                    r[15], r[16], r[17], 0, r[18] != 0);
            break;
        default: break;
    }
}

}  // namespace

int PictureWatchLevel() {
    // Traces go to the debug window's text, which takes them only while the window is open.
    return DebugWindowOpen == 1 && !PictureWatchList.empty() ? 1 : 0;
}

void QueueDelayedPictureCommand(Game_Picture& picture, std::vector<int32_t> ints, const std::string& text, int action) {
    std::vector<std::string> strings{text};
    if (TestPlayFlag != 0 && PictureWatchLevel() >= 1) strings.push_back(picture.FormatWatchTrace(action));
    // Both queues take the record or neither does: they keep one length whatever the memory.
    auto& queued = picture.delayedStrings;
    if (queued.size() == queued.capacity()) queued.reserve(std::max<size_t>(4, 2 * queued.size()));
    picture.delayedInts.push_back(std::move(ints));
    queued.push_back(std::move(strings));  // alloc-ok: a move into room reserved above
}

std::string Game_Picture::FormatWatchTrace(int action) const {
    if (PictureWatchLevel() < 1 || PictureWatchList.empty() || PictureWatchList.count(number) == 0)
        return std::string();
    std::string word = GetMessageText(action == 0 ? u"New" : action == 1 ? u"Move" : u"Delete");
    word += "/";
    word += GetMessageText(u"D");
    std::string out = FormatMessageText(GetMessageText(u"# PictureWatch=> %d <%s>"), int(number), word.c_str());
    if (out.size() > 511) out.resize(511);  // the tag is formatted into 512 bytes
    out += "\r\n    ";
    out += " -->[";
    if (CurrentMapEventId != -1) out += FormatMessageText("MapEv%d/", int(CurrentMapEventId));
    if (CurrentCommonEventId != -1) out += FormatMessageText(GetMessageText(u"ｺﾓﾝ%d/"), int(CurrentCommonEventId));
    out += FormatMessageText(GetMessageText(u"%d行]"), int(CurrentLineIndex));
    return out;
}

void Game_Picture::ShowString(int x, int y, int pattern, int opacity, int blendAndFlags, int frames, int zoomX,
                              int zoomY, int angle, int anchor, int colour, int delay, bool relative,
                              const std::string& text) {
    if (delay >= 1) {
        QueueDelayedPictureCommand(*this,
                                   {delay, kPictureQueueShowString, x, y, pattern, opacity, blendAndFlags, frames,
                                    zoomX, zoomY, angle, anchor, colour, relative ? 1 : 0},
                                   text, kPictureWatchShow);
        return;
    }
    // The picture's own copy of the text: one the memory cannot hold fails the step that showed
    // it (a line, or the frame's net) before the picture changes.
    if (text.size() > MxLib::ContainerGrowthLimit() / 3) throw std::bad_alloc();
    erased = hidden = erasing = false;
    isString = true;
    isShape = false;
    shapeKind = -1;
    shapeFilled = 1;
    DropPrivateCopy();
    snapshotKind = -1;
    cut = 0;
    pixelExact = SystemState.pixelExactPictures;

    // Following the map: the arguments are screen positions.
    const int originX = MapState.displayX / 4, originY = MapState.displayY / 4;
    if (blendAndFlags & 0x100) {
        if (!(relative && followsMap)) {
            x = PictureWrapAdd(x, originX);
            y = PictureWrapAdd(y, originY);
        }
        followsMap = true;
    } else if (followsMap) {
        followsMap = false;
        if (relative) {
            x = PictureWrapAdd(x, -originX);
            y = PictureWrapAdd(y, -originY);
        }
    }
    const int blend = blendAndFlags & 15;

    textRenderer.instant = 0;
    textRenderer.text = text;
    textRenderer.startedText.clear();
    textRenderer.nearestNeighbour = pixelExact;
    textRenderer.SetErrorLocation();

    if (!registeredName.empty()) MarkImageForRelease(registeredName, 1, -1);
    registeredName.clear();
    fileName.clear();
    handle = previousHandle = 0;

    CapturePictureValues(*this, freeTransform);
    xTarget = relative ? xStart + x : x;
    yTarget = relative ? yStart + y : y;
    if (pattern != kKeep) patternTarget = pattern;
    if (opacity != kKeep) opacityTarget = opacity;
    if (blend != 15) blendTarget = blend;
    if (zoomX != kKeep) zoomXTarget = zoomX;
    if (zoomY != kKeep) zoomYTarget = zoomY;
    if (angle != kKeep) angleTarget = angle;
    anchorTarget = int16_t(anchor);
    std::array<int32_t, 3> shift{};
    const bool newColour = PictureColourWordShift(colour, shift);
    if (newColour) colourTarget = shift;

    // A string picture fades in where it stands, whatever was shown before.
    xStart = x;
    yStart = y;
    angleStart = angleTarget;
    zoomXStart = zoomXTarget;
    zoomYStart = zoomYTarget;
    opacityStart = 0;
    anchorStart = int16_t(anchor);
    if (newColour) colourStart = shift;
    transitionLeft = transitionTotal = frames;

    textRenderer.baseX = float(xStart);
    textRenderer.baseY = float(yStart);
    cellWidthStart = cellWidthTarget;
    cellHeightStart = cellHeightTarget;
    textRenderer.speed = double(SystemState.defaultTextSpeed);
    int width = 0, height = 0;
    textRenderer.Measure(&width, &height);
    cellWidthTarget = cellWidthStart = width;
    cellHeightTarget = cellHeightStart = height;
    drawOffsetX = drawOffsetY = 0;
}

void Game_Picture::Erase(int frames, int delay, int colour) {
    if (delay >= 1) {
        QueueDelayedPictureCommand(*this, {delay, kPictureQueueErase, frames, colour}, std::string(),
                                   kPictureWatchErase);
        return;
    }
    if (erasing) return;
    transitionLeft = transitionTotal = frames;
    colourStart = colourTarget;
    PictureColourWordShift(colour, colourTarget);
    erasing = true;
    if (frames <= 0) {
        DropPrivateCopy();
        erased = true;
        handle = previousHandle = 0;
    }
}

void Game_Picture::EraseNow() {
    MarkImageForRelease(fileName, 0, number);
    DropPrivateCopy();
    erased = hidden = true;
    handle = previousHandle = 0;
}

void Game_Picture::Update() {
    for (size_t i = 0; i < delayedInts.size();) {
        if (!delayedInts[i].empty() && delayedInts[i][0] >= 1) {
            delayedInts[i][0] -= FrameStep;
            ++i;
            continue;
        }
        // The command may queue again or be erased meanwhile: it runs from the record taken
        // out of the queue (a move, never a copy of a text the game made), whose place goes after.
        const std::vector<int32_t> record = std::move(delayedInts[i]);
        const std::vector<std::string> strings =
            i < delayedStrings.size() ? std::move(delayedStrings[i]) : std::vector<std::string>();
        RunDelayedCommand(*this, record, strings.empty() ? std::string() : strings[0]);
        if (TestPlayFlag != 0 && PictureWatchLevel() >= 1 && strings.size() >= 2 && !strings[1].empty()) {
            const char* converted = Utf8ToCodePage(DataLocaleName(), strings[1].c_str());
            DebugText += converted ? converted : strings[1].c_str();
            DebugText += "\r\n";
            DebugTextChanged = 1;
        }
        delayedInts.erase(delayedInts.begin() + std::ptrdiff_t(i));
        if (i < delayedStrings.size()) delayedStrings.erase(delayedStrings.begin() + std::ptrdiff_t(i));
    }

    if (isString) textRenderer.Advance();
    StepEffects();

    if (movieRestored == 1) {
        movieRestored = 0;
        if (PictureLayer.movieSeek) PictureLayer.movieSeek(handle, moviePosition);
        if (PictureLayer.movieSpeedSet) PictureLayer.movieSpeedSet(handle, double(movieSpeed) * 0.01);
        if (PictureLayer.movieVolumeSet) PictureLayer.movieVolumeSet(handle, PictureMovieVolumeOf(movieVolume));
        if (moviePlaying == 1) {
            if (PictureLayer.moviePlay) PictureLayer.moviePlay(handle, 1);
        } else if (PictureLayer.moviePause) {
            PictureLayer.moviePause(handle);
        }
    }
    if (isMovie != 0) {
        const int32_t before = moviePlaying;
        moviePosition = PictureLayer.movieTell ? PictureLayer.movieTell(handle) : -1;
        moviePlaying = (PictureLayer.movieState ? PictureLayer.movieState(handle) : -1) == 1 ? 1 : 0;
        if (movieLoop == 1 && before == 1 && moviePlaying == 0) {
            if (PictureLayer.movieSeek) PictureLayer.movieSeek(handle, 0);
            moviePosition = 0;
            if (PictureLayer.moviePlay) PictureLayer.moviePlay(handle, 1);
            moviePlaying = 1;
        }
    }

    if (erasing) {
        // An erase of -2147483648 frames counts on from there: no wrap to a long fade.
        transitionLeft = int32_t(std::clamp<int64_t>(int64_t(transitionLeft) - FrameStep, INT32_MIN, INT32_MAX));
        if (transitionLeft <= 0) EraseNow();
    } else {
        TickTransition();
    }
}
