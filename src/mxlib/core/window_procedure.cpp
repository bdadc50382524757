// What the main window does with each event of the platform's window.
#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/network.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"

namespace MxLib {

namespace {

using Type = Platform::WindowEvent::Type;

void DestroyedProcess() {
    WINDOW_STATE& w = WindowStateGet();
    LogPutUtf16(u"ウインドウが破棄されようとしています\n");
    w.windowDestroyed = 1;
    w.windowClosing = 1;
    EndRequestSet();
    LogPutUtf16(u"ソフトを終了する準備が整いました\n");
}

void SizeProcess(const Platform::WindowEvent& event) {
    WINDOW_STATE& w = WindowStateGet();
    const WindowRect before = w.windowRect;
    w.windowSizeChanged = 1;
    WindowRectsRefresh();
    const bool maximising = event.sizeKind == Platform::WindowEvent::SizeKind::Maximised;
    const int wasMinimised = w.minimised;
    if (!maximising) w.maximised = 0;
    w.minimised = event.sizeKind == Platform::WindowEvent::SizeKind::Minimised ? 1 : 0;
    if (maximising) {
        if (!w.maximised && !wasMinimised) {
            w.maximisedClientRect = w.clientRect;
            w.maximisedWindowRect = w.windowRect;
            w.restoreWindowRect = before;
        }
        w.maximised = 1;
    }
    WindowSizeApply();
}

// The system's cursor over the window: hidden while the application hides it and the
// pointer is where hiding applies.
void CursorRule() {
    const WINDOW_STATE& w = WindowStateGet();
    if (!w.mainWindow || w.windowDestroyed) return;
    Platform::WindowService& window = Platform::Window();
    if (w.cursorApplied == 0 && (w.windowMode == 0 || window.CursorInClientArea())) {
        window.SetNoCursor();
        window.ShowCursor(false);
    } else {
        window.ShowCursor(true);
    }
}

void MouseProcess(const Platform::WindowEvent& event) {
    const WINDOW_STATE& w = WindowStateGet();
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    int x = event.x, y = event.y;
    if (WindowIsWindowLike()) {
        x += w.clientRect.left;
        y += w.clientRect.top;
    }
    WindowPosToDrawPos(x, y, &x, &y);
    if (event.type == Type::MouseDown) {
        if (hooks.MouseInputLogStock) hooks.MouseInputLogStock(event.button, x, y);
        if (hooks.MouseClickLogStock) hooks.MouseClickLogStock(event.button, x, y, 0, 0);
    } else if (event.type == Type::MouseUp) {
        if (hooks.MouseClickLogStock) hooks.MouseClickLogStock(event.button, x, y, 1, 0);
    }
    CursorRule();
}

// A turn against the direction the accumulator holds starts it afresh.
void WheelAdd(int& accumulator, int delta) {
    if ((delta > 0 && accumulator < 0) || (delta < 0 && accumulator > 0))
        accumulator = delta;
    else
        accumulator += delta;
}

void TouchProcess(const Platform::WindowEvent& event) {
    const auto add = WindowPartHooksGet().TouchInputAdd;
    if (!add) return;
    TOUCH_INPUT_RECORD record;
    record.timeUs = event.time;
    const int count = event.touchCount < 0 ? 0 : event.touchCount;
    for (int i = 0; i < count && i < Platform::kTouchPointMax && record.pointCount < kTouchRecordPointMax; ++i) {
        TOUCH_INPUT_POINT& point = record.points[record.pointCount++];
        point.id = event.touches[i].id;
        point.device = 0;
        WindowPosToDrawPos(event.touches[i].x, event.touches[i].y, &point.x, &point.y);
    }
    add(record);
}

void DisplayChangeProcess(int bits) {
    const WINDOW_STATE& w = WindowStateGet();
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    if (!WindowIsWindowLike() || w.changingMode) return;
    const int current = hooks.ScreenColorBitsGet ? hooks.ScreenColorBitsGet() : 32;
    if (bits == current) return;
    const bool handler = hooks.GraphRestoreHandlerIsSet && hooks.GraphRestoreHandlerIsSet();
    if (!handler || bits == 24 || bits == 8) {
        LogPutUtf16(
            u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
        WindowClosePost();
    } else if (hooks.MoviesResume) {
        hooks.MoviesResume();
    }
}

// A composition under way takes the keys itself (the typed-character rules drop what still
// comes as characters and editing keys).
bool ImeComposing() {
    return ImeStateGet().compositionActive != 0;
}

// The input method on and open: what it types comes as its result, so a character above a
// space that still arrives as a character message is a second copy of it.
bool ImeOnAndOpen() {
    return ImeWantedGet() != 0 && ImeStateGet().openStatus != 0;
}

void CharProcess(const Platform::WindowEvent& event) {
    WINDOW_STATE& w = WindowStateGet();
    const bool composing = ImeComposing();
    const bool open = ImeOnAndOpen();
    // A code point beyond the basic plane reaches the buffer as its surrogate pair, each half
    // taken as the system sends it, one character message each: a half never repeats the
    // unit before it, so the repeat rule keeps both.
    const uint32_t code = event.ch;
    const int now = ClockMs();
    if (code >= 0x10000 && code <= 0x10FFFF) {
        const uint32_t halves[2] = {0xD800 + ((code - 0x10000) >> 10), 0xDC00 + ((code - 0x10000) & 0x3FF)};
        for (uint32_t half : halves) {
            const int unit = w.typedChars.OnChar(half, now, w.osVersionCode, open, composing);
            if (unit >= 0) CharBufferStockTyped(char16_t(unit));
        }
        return;
    }
    const int unit = w.typedChars.OnChar(code, now, w.osVersionCode, open, composing);
    if (unit >= 0) CharBufferStockTyped(char16_t(unit));
}

}  // namespace

void WindowPaint(int x, int y, int width, int height) {
    WINDOW_STATE& w = WindowStateGet();
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    w.paintNoted = 1;
    // Before start-up the area is filled black; once started the frame is shown again instead
    // (filling then would blank a partly covered area until the next present).
    if (!LibSystemStateGet().initialised) {
        Platform::Window().PaintAreaFill(x, y, width, height);
        return;
    }
    const int screen = hooks.DrawScreenGet ? hooks.DrawScreenGet() : kScreenBack;
    if (screen != kScreenBack) return;
    const int vsync = hooks.VSyncWaitGet ? hooks.VSyncWaitGet() : 0;
    if (hooks.VSyncWaitSet) hooks.VSyncWaitSet(0);
    const bool whole = x <= 0 && y <= 0 && x + width >= w.clientWidth && y + height >= w.clientHeight;
    if (whole) {
        if (hooks.FramePresentForWindow) hooks.FramePresentForWindow();
    } else {
        const int now = ClockMs();
        if (!w.repaintPending) {
            w.repaintPending = 1;
            w.repaintTime = now;
        } else if (now - w.repaintTime > kRepaintIntervalMs) {
            if (hooks.FramePresentForWindow) hooks.FramePresentForWindow();
            w.repaintTime = now;
            w.repaintPending = 0;
        }
    }
    if (hooks.VSyncWaitSet) hooks.VSyncWaitSet(vsync);
}

bool WindowEventSink(const Platform::WindowEvent& event, void*) {
    WINDOW_STATE& w = WindowStateGet();
    // The end of the window is handled whenever it comes (it may come from inside Close).
    if (event.type == Type::Destroyed) {
        WindowEventProcess(event);
        return false;
    }
    if (w.windowClosing) return false;
    if (event.type == Type::Quit) {
        w.windowClosing = 1;
        EndRequestSet();
        return false;
    }
    WindowEventProcess(event);
    return !w.windowClosing;
}

bool WindowEventTake(const Platform::WindowEvent& event) {
    // An application (de)activation the pump takes from the queue itself sets the active
    // flag at once; the sink's events come from the window procedure, where it is not
    // applied, so a stocked deactivation still finds the window active and pauses.
    if ((event.type == Type::AppActivate || event.type == Type::AppDeactivate) && WindowIsWindowLike())
        WindowStateGet().active = event.type == Type::AppActivate ? 1 : 0;
    return WindowEventSink(event, nullptr);
}

void WindowEventProcess(const Platform::WindowEvent& event) {
    WINDOW_STATE& w = WindowStateGet();
    const bool windowLike = WindowIsWindowLike() != 0;
    switch (event.type) {
        case Type::Close: WindowCloseProcess(); break;
        case Type::Destroyed: DestroyedProcess(); break;
        case Type::Quit:
            w.windowClosing = 1;
            EndRequestSet();
            break;
        case Type::Activate: ActivationStock(uintptr_t(event.minimised ? 0x10001 : 1), 0, 0, 0); break;
        case Type::Deactivate: ActivationStock(0, 0, 0, 0); break;
        case Type::AppDeactivate: ActivationStock(0, 0, 1, 0); break;
        case Type::AppActivate: break;
        case Type::Resize: SizeProcess(event); break;
        case Type::Move:
            WindowRectsRefresh();
            if (windowLike && !w.changingMode) WindowMoveApply(event.x, event.y);
            break;
        case Type::Paint:
            if (windowLike) {
                w.inPaint = 1;
                WindowPaint(event.x, event.y, event.width, event.height);
                w.inPaint = 0;
            }
            break;
        case Type::HoldEnter:
            if (windowLike && !w.activationHeldBack) {
                w.activationHeldBack = 1;
                WindowActivateProcess(0, 0, 0, 1);
            }
            break;
        case Type::HoldLeave:
            if (w.activationHeldBack) {
                w.activationHeldBack = 0;
                ActivationStock(1, 0, 0, 1);
            }
            break;
        case Type::SetCursor:
            if (w.activationHeldBack) {
                w.activationHeldBack = 0;
                ActivationStock(1, 0, 0, 1);
            }
            CursorRule();
            break;
        case Type::MouseMove:
        case Type::MouseDown:
        case Type::MouseUp: MouseProcess(event); break;
        case Type::Wheel: WheelAdd(w.wheel, event.delta); break;
        case Type::HWheel: WheelAdd(w.hWheel, event.delta); break;
        case Type::DisplayChange: DisplayChangeProcess(event.bits); break;
        case Type::DeviceChange:
            if (const auto reinit = WindowPartHooksGet().JoypadReinit) reinit();
            break;
        case Type::Touch: TouchProcess(event); break;
        case Type::Char: CharProcess(event); break;
        case Type::Composition: ImeCompositionSet(event.text.c_str(), event.x); break;
        case Type::ImeStart:
        case Type::ImeChange:
        case Type::ImeEnd:
        case Type::ImeCandidates:
        case Type::ImeOpenStatus: ImeEventProcess(event); break;
        case Type::KeyDown: {
            const int unit =
                w.typedChars.OnKeyDown(event.key, ClockMs(), w.osVersionCode, CharBufferIsFull() != 0, ImeComposing());
            if (unit >= 0) CharBufferStockTyped(char16_t(unit));
            break;
        }
        case Type::KeyUp: break;
        case Type::InputNotify:
            if (event.key == 1 && event.x == 1)
                InputNotifyFlag1Set();
            else if (event.key == 1)
                InputNotifyFlag1Clear();
            else if (event.key == 2 && event.x == 1)
                InputNotifyFlag2Set();
            else if (event.key == 2)
                InputNotifyFlag2Clear();
            break;
        case Type::MciNotify:
            if (const auto notify = WindowPartHooksGet().MciNotify) notify();
            break;
        case Type::SocketMessage:
            NetSocketMessage(reinterpret_cast<void*>(Platform::Window().NativeHandle()), kNetSocketMessage,
                             uintptr_t(uint32_t(event.x)), intptr_t(event.y));
            break;
    }
}

}  // namespace MxLib
