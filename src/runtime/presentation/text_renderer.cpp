#include "runtime/presentation/text_renderer.h"

#include <algorithm>
#include <new>

#include "mxlib/core/container_growth.h"
#include "mxlib/font/default_font.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"

namespace {

// The three bytes that begin a speed span.
constexpr char kSpeedSpanHeader[] = {1, 6, 12};

}  // namespace

Game_TextRenderer::Game_TextRenderer() {
    MxLib::DefaultFontTypeSet(34);
    MxLib::DefaultFontThicknessSet(5);
    rubySize = SystemState.rubySize;
}

void Game_TextRenderer::Start() {
    // Starting a text has no failure of its own: copies the memory cannot hold fail the step
    // that started it (a line, or the frame's net), the renderer as it was.
    if (text.size() > MxLib::ContainerGrowthLimit() / 2) throw std::bad_alloc();
    std::string started = text;  // alloc-ok: see above
    workingText = text;          // alloc-ok: see above
    startedText = std::move(started);  // alloc-ok: a move
    lineWidths.clear();
    lineTops.clear();
    lineHeights.clear();
    lineLayoutWidths.clear();
    widestLine = 0;
    widestLineLayout = 0;
    if (instant) {
        shownUnits = 1000000.0;
    } else {
        previousShownUnits = 0.0;
        shownUnits = 0.0;
    }
    waitPosition = 0;
    waitCounter = 0;
    pausePosition = 0;
    skippedBytes = 0;
    paused = 0;
    autoClose = 0;
    reportedFailures.clear();
    // The first frame's advance never runs past the first speed span before it was read.
    // alloc-ok: three bytes
    const size_t b = workingText.find(std::string(kSpeedSpanHeader, 3));
    if (b != std::string::npos) {
        const double step = FrameStep > 0 ? double(FrameStep) : 1.0;
        speed = std::max(std::min(speed, double(b + 1) * 30.0 / step), 1.0);
    }
    rubySize = SystemState.rubySize;
}

void Game_TextRenderer::Advance() {
    previousShownUnits = shownUnits;
    if (!paused && waitCounter <= 0) shownUnits = std::min(50000000.0, shownUnits + double(FrameStep) * speed / 30.0);
    if (waitCounter > 0) waitCounter -= FrameStep;
}

bool Game_TextRenderer::IsFinished() const {
    return int64_t(shownUnits) + skippedBytes >= int64_t(workingText.size());
}

bool Game_TextRenderer::WasFinished() const {
    const double n = double(workingText.size());
    return double(int64_t(shownUnits) + skippedBytes) - double(FrameStep) * speed / 30.0 + 1.0 >= n;
}

void Game_TextRenderer::Measure(int* width, int* height) {
    Render(false, 0.0, 1.0, 1.0);
    int w = 0;
    int h = 0;
    for (size_t i = 0; i < lineWidths.size(); ++i) {
        w = std::max(w, lineWidths[i]);
        const int top = i < lineTops.size() ? lineTops[i] : 0;
        const int lh = i < lineHeights.size() ? lineHeights[i] : 0;
        h = std::max(h, lh + top);
    }
    if (width) *width = w;
    if (height) *height = h;
}

int Game_TextRenderer::FontThickness() {
    return SystemState.fontThickness;
}

int Game_TextRenderer::TableColor(int index) const {
    if (index >= 0 && size_t(index) < colorTable.size()) return colorTable[size_t(index)];
    return int(MxLib::ScreenColorFromRgb(0, 0, 0));
}

int Game_TextRenderer::ClampFontSize(int size) {
    // The size replacements of systems without the NT kernel never apply on a current one.
    const int s = ScreenScale;
    const int v = BasicDataVersion();
    if (s < 2) {
        int lower = 4;
        if (v < 220) {
            size = std::min(size, 128);
            lower = 7;
        }
        size = std::max(size, lower);
        return std::min(size, 128);
    }
    if (v < 220) size = std::min(size, 80);
    size = std::max(size, 2);
    return std::min(size, 128 / s);
}

void Game_TextRenderer::RecordLineMetrics(int lineHeight) {
    if (lineIndex < 0) return;
    const size_t need = size_t(lineIndex) + 1;
    for (auto* list : {&lineWidths, &lineTops, &lineHeights, &lineLayoutWidths})
        if (list->size() < need) list->resize(need, 0);
    const size_t i = size_t(lineIndex);
    const int scale = layoutScale != 0 ? layoutScale : 2;
    const int w = penX * 2 / scale;
    if (lineWidths[i] < w) {
        lineWidths[i] = w;
        lineLayoutWidths[i] = penX;
        widestLine = std::max(widestLine, w);
        widestLineLayout = std::max(widestLineLayout, penX);
    }
    lineTops[i] = penY * 2 / scale;
    lineHeights[i] = lineHeight;
}

void Game_TextRenderer::SetErrorLocation() {
    errorMapEvent = CurrentMapEventId;
    errorCommonEvent = CurrentCommonEventId;
    errorLine = CurrentLineIndex;
}

void Game_TextRenderer::RebuildColorTable() {
    colorTableDirty = 0;
    colorTable.clear();
    const int32_t count = EventHost.SystemDb().DataCount(12);
    for (int32_t i = 0; i < count; ++i) {
        const int r = std::max(0, int(EventHost.SystemDb().GetInt(12, i, 0)));
        const int g = std::max(0, int(EventHost.SystemDb().GetInt(12, i, 1)));
        const int b = std::max(0, int(EventHost.SystemDb().GetInt(12, i, 2)));
        // alloc-ok: one colour per row of the loaded system database's colour type
        colorTable.push_back(int32_t(MxLib::ScreenColorFromRgb(r, g, b)));
    }
}
