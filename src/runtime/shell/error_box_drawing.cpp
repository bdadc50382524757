// The error box's drawing hooks over the layer's graphics and default font.
#include <algorithm>
#include <cstdio>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"

// alloc-ok-file: box texts and their log line; the box is itself the report and has no failure of its own

namespace {

constexpr int kErrorBandBlendAlpha = 1;
constexpr int kErrorBandBlendNone = 0;
constexpr int kErrorBandAlpha = 240;
constexpr int kErrorBoxFontCharSetDefault = 0;
constexpr int kErrorBoxFontSize = 11;
constexpr int kErrorBoxFontThickness = 5;

// What the band drawn last covered, kept until the box closes.
struct ErrorBoxCovered {
    MxLib::HANDLE_ID graph = -1;
    MxLib::HANDLE_ID screen = -1;
    int32_t top = 0;
};

ErrorBoxCovered& ErrorBoxCoveredArea() {
    static ErrorBoxCovered covered;
    return covered;
}

void ErrorBoxKeepCovered(const ErrorBoxBand& band) {
    ErrorBoxCovered& covered = ErrorBoxCoveredArea();
    if (covered.graph != -1) MxLib::GraphDelete(covered.graph);
    covered = ErrorBoxCovered();
    if (band.width <= 0 || band.bandBottom <= band.bandTop) return;
    const MxLib::HANDLE_ID graph = MxLib::ScreenGraphCreate(band.width, band.bandBottom - band.bandTop, 0);
    if (graph == -1) return;
    if (MxLib::DrawScreenToGraphCopy(0, band.bandTop, band.width, band.bandBottom, graph) != 0) {
        MxLib::GraphDelete(graph);
        return;
    }
    covered = {graph, MxLib::DrawScreenGet(), band.bandTop};
}

void ErrorBoxPutBackCovered() {
    ErrorBoxCovered& covered = ErrorBoxCoveredArea();
    if (covered.graph == -1) return;
    if (MxLib::DrawScreenGet() == covered.screen) {
        MxLib::BlendModeSet(kErrorBandBlendNone, 255);
        MxLib::GraphDraw(0, covered.top, covered.graph, 0);
    }
    MxLib::GraphDelete(covered.graph);
    covered = ErrorBoxCovered();
}

void ErrorBoxDrawBand(const ErrorBoxBand& band) {
    ErrorBoxKeepCovered(band);
    MxLib::BlendModeSet(kErrorBandBlendAlpha, kErrorBandAlpha);
    MxLib::FillBoxDraw(0, band.bandTop, band.width, band.bandBottom, MxLib::ScreenColorFromRgb(0, 50, 0));
    MxLib::BlendModeSet(kErrorBandBlendNone, 255);
    MxLib::DrawBrightnessSet(255, 255, 255);
    const uint32_t white = MxLib::ScreenColorFromRgb(255, 255, 255);
    const uint32_t black = MxLib::ScreenColorFromRgb(0, 0, 0);
    for (const ErrorBoxLine& line : band.lines)
        MxLib::DefaultFontDrawString(line.x, line.y, line.text.c_str(), white, black);
    MxLib::FramePresent();
}

// Standard error, as the platform's message boxes write it: "title: text", carriage returns
// dropped. An empty title leaves the text alone.
void ErrorBoxReportToTerminal(const std::string& title, const std::string& text) {
    std::string line = title.empty() ? text : title + ": " + text;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void InstallDrawingErrorBoxHooks() {
    ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
    hooks.windowShown = [] {
        const MxLib::LIB_SYSTEM_STATE& state = MxLib::LibSystemStateGet();
        return state.initialised && !state.noWindow && !state.noGraphics;
    };
    // The box waits without spinning a core.
    hooks.wait = [](int32_t ms) { MxLib::ClockWaitMs(ms); };
    hooks.maskScreenOff = [] {
        const MxLib::WINDOW_PART_HOOKS& window = MxLib::WindowPartHooksGet();
        if (window.MaskScreenUseSet) window.MaskScreenUseSet(0);
    };
    // A box raised while the window is closing would wait for a player who has left.
    hooks.windowClosing = [] { return MxLib::WindowCloseRequested() != 0; };
    hooks.setErrorBoxFont = [] {
        MxLib::DefaultFontNameSet(GetMessageText(u"Meiryo"), kErrorBoxFontCharSetDefault);
        MxLib::DefaultFontSizeSet(kErrorBoxFontSize);
        MxLib::DefaultFontTypeSet(MxLib::MX_FONTTYPE_ANTIALIASING);
        MxLib::DefaultFontThicknessSet(kErrorBoxFontThickness);
    };
    // Closing the box gives the default font back the message font size.
    hooks.restoreFontSize = [] { MxLib::DefaultFontSizeSet(SystemState.defaultFontSize); };
    hooks.textWidth = [](std::string_view text) {
        // The layer reads up to the count but wants a terminated string.
        const std::string terminated(text);
        return int32_t(MxLib::DefaultFontStringWidth(terminated.c_str(), int(terminated.size()), 0));
    };
    hooks.drawBand = ErrorBoxDrawBand;
    hooks.clearBand = ErrorBoxPutBackCovered;
    hooks.reportToTerminal = ErrorBoxReportToTerminal;
}
