// The input method on the Windows window: its messages sent to the real window procedure,
// with the input-context calls answered from a script, reach the layer's composition,
// candidate list and character ring, and the text field draws them. Wine's own input context
// is driven as far as it goes, and the text services' sink is fed stand-in UI elements.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/typed_char_filter.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_fixture.h"
#include "mxlib/input/candidate_block.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/ime_string_draw.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/headless.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/window_probe.h"
// Last: the system's headers define names the layer's headers use.
#include "platform/windows/win32_text_services.h"
#include "platform/windows/win_api_table.h"

namespace WinImeTests {

using namespace MxLib;
using FontTest::Box;
using InputTest::CandidateBlock;
using Platform::Native::g_WinApi;
using Platform::Native::WinApi;

// What the stand-in input context hands over, and what it was told.
struct ScriptedIme {
    std::u16string composition, result;
    LONG cursor = 0;
    std::vector<uint32_t> clauses;
    std::vector<uint8_t> attributes;
    std::vector<uint8_t> candidates;
    bool candidatesFail = false;       // the size is given, the list is not
    DWORD candidatesClaimed = 0;       // a size to give in place of the list's own
    std::vector<DWORD> notifications;  // action, index, value of each ImmNotifyIME
    BOOL open = FALSE;
    int openReads = 0;          // each ImmGetOpenStatus
    std::vector<int> openSets;  // each ImmSetOpenStatus
    std::vector<std::u16string> compositionsSet;
    int contextsHeld = 0;
    // Reconversion: each block seen (text, offsets) and what the input method answers.
    std::vector<std::string> reconvertSeen;
    DWORD narrowOffset = ~0u, narrowLength = 0;  // the query narrows the span taken
    BOOL reconvertAccepted = TRUE;
};
ScriptedIme g_ime;
const HIMC kContext = reinterpret_cast<HIMC>(uintptr_t(0x4D43));

HIMC WINAPI GetContext(HWND) {
    ++g_ime.contextsHeld;
    return kContext;
}
BOOL WINAPI ReleaseContext(HWND, HIMC context) {
    if (context == kContext) --g_ime.contextsHeld;
    return TRUE;
}
LONG Copy(const void* data, size_t bytes, void* out, DWORD capacity) {
    if (capacity == 0) return LONG(bytes);
    const size_t n = std::min(bytes, size_t(capacity));
    std::memcpy(out, data, n);
    return LONG(n);
}
LONG WINAPI GetCompositionString(HIMC, DWORD part, void* out, DWORD capacity) {
    switch (part) {
        case GCS_COMPSTR: return Copy(g_ime.composition.data(), g_ime.composition.size() * 2, out, capacity);
        case GCS_RESULTSTR: return Copy(g_ime.result.data(), g_ime.result.size() * 2, out, capacity);
        case GCS_CURSORPOS: return g_ime.cursor;
        case GCS_COMPCLAUSE: return Copy(g_ime.clauses.data(), g_ime.clauses.size() * 4, out, capacity);
        case GCS_COMPATTR: return Copy(g_ime.attributes.data(), g_ime.attributes.size(), out, capacity);
        default: return IMM_ERROR_GENERAL;
    }
}
DWORD WINAPI GetCandidateList(HIMC, DWORD index, CANDIDATELIST* out, DWORD capacity) {
    if (index != 0 || g_ime.candidates.empty()) return 0;
    if (capacity == 0) return g_ime.candidatesClaimed ? g_ime.candidatesClaimed : DWORD(g_ime.candidates.size());
    if (g_ime.candidatesFail) return 0;
    return DWORD(Copy(g_ime.candidates.data(), g_ime.candidates.size(), out, capacity));
}
BOOL WINAPI GetOpenStatus(HIMC) {
    ++g_ime.openReads;
    return g_ime.open;
}
BOOL WINAPI SetOpenStatus(HIMC, BOOL open) {
    g_ime.openSets.push_back(open);
    g_ime.open = open;
    return TRUE;
}
BOOL WINAPI SetCompositionString(HIMC, DWORD index, void* text, DWORD bytes, void*, DWORD) {
    if (index == SCS_QUERYRECONVERTSTRING || index == SCS_SETRECONVERTSTRING) {
        auto* r = static_cast<RECONVERTSTRING*>(text);
        const auto* units = reinterpret_cast<const char16_t*>(static_cast<const char*>(text) + r->dwStrOffset);
        std::string seen = index == SCS_QUERYRECONVERTSTRING ? "query" : "set";
        seen += " size " + std::to_string(bytes) + " str " + std::to_string(r->dwStrLen) + "@" +
                std::to_string(r->dwStrOffset) + " comp " + std::to_string(r->dwCompStrLen) + "@" +
                std::to_string(r->dwCompStrOffset) + " target " + std::to_string(r->dwTargetStrLen) + "@" +
                std::to_string(r->dwTargetStrOffset) + (units[r->dwStrLen] == 0 ? " ended" : " unended");
        g_ime.reconvertSeen.push_back(seen);
        g_ime.compositionsSet.push_back(std::u16string(units, r->dwStrLen));
        if (index == SCS_QUERYRECONVERTSTRING && g_ime.narrowOffset != ~0u) {
            r->dwCompStrOffset = g_ime.narrowOffset;
            r->dwCompStrLen = g_ime.narrowLength;
        }
        return index == SCS_QUERYRECONVERTSTRING ? TRUE : g_ime.reconvertAccepted;
    }
    if (index != SCS_SETSTR) return FALSE;
    std::u16string set(static_cast<const char16_t*>(text), bytes / 2);
    while (!set.empty() && set.back() == 0) set.pop_back();  // the terminator may be counted
    g_ime.compositionsSet.push_back(set);
    return TRUE;
}
BOOL WINAPI NotifyIme(HIMC, DWORD action, DWORD index, DWORD value) {
    g_ime.notifications.insert(g_ime.notifications.end(), {action, index, value});
    return TRUE;
}

// The two switches of the input method, recorded: the old enable call and the input context
// taken from the window and given back. The stand-in window holds kContext at first.
struct ScriptedSwitch {
    std::vector<std::string> calls;
    HIMC associated = kContext;
};
ScriptedSwitch g_switch;

BOOL WINAPI EnableIme(HWND, BOOL enable) {
    g_switch.calls.push_back(enable ? "enable" : "disable");
    return TRUE;
}
HIMC WINAPI AssociateContext(HWND, HIMC context) {
    g_switch.calls.push_back(context == kContext ? "give back" : context ? "give other" : "take away");
    const HIMC previous = g_switch.associated;
    g_switch.associated = context;
    return previous;
}

class WinImeGuiTest : public FontTest::FontFixture {
protected:
    void SetUp() override {
        if (!probe_.Connected()) {
            if (std::getenv("TARQ_REQUIRE_DISPLAY")) FAIL() << "no display although the test run requires one";
            GTEST_SKIP() << "no display";
        }
        savedHooks_ = WindowPartHooksGet();
        hooksSaved_ = true;
        ASSERT_TRUE(folder_.Enter("win_ime_test_"));
        StartFonts(32);
        // The scripted clock, files and fonts stay; the window is the system's.
        Platform::Services services = Platform::Installed();
        beforeWindow_ = services;
        window_ = Platform::NativeServices().window;
        services.window = window_;
        Platform::Install(services);
        Platform::WindowDesc desc;
        desc.title = "Tarq input method";
        desc.clientWidth = 320;
        desc.clientHeight = 240;
        ASSERT_TRUE(window_->Open(desc));
        window_->SetEventSink(&WindowEventSink, nullptr);
        hwnd_ = reinterpret_cast<HWND>(window_->NativeHandle());
        WindowStateGet().windowThreadId = CoreThreadId();
        WindowStateGet().mainWindow = 1;
        WindowStateGet().active = 1;
    }
    void TearDown() override {
        RealImm();
        if (hooksSaved_) WindowPartHooksGet() = savedHooks_;
        KeyInputReset();
        ImeStateGet() = IME_STATE{};
        CharBufferReset();
        if (window_) {
            window_->SetEventSink(nullptr, nullptr);
            window_->Close();
            window_->PumpMessages();
            Platform::Install(beforeWindow_);
        }
        FontFixture::TearDown();
        InputSystemTerm();
        InputSystemReset();
        WindowStateReset();
        folder_.Leave();
        g_ime = ScriptedIme{};
        g_switch = ScriptedSwitch{};
    }
    void ScriptedImm() {
        savedApi_ = g_WinApi;
        g_WinApi.ImmGetContext = &GetContext;
        g_WinApi.ImmReleaseContext = &ReleaseContext;
        g_WinApi.ImmGetCompositionStringW = &GetCompositionString;
        g_WinApi.ImmGetCandidateListW = &GetCandidateList;
        g_WinApi.ImmNotifyIME = &NotifyIme;
        g_WinApi.ImmGetOpenStatus = &GetOpenStatus;
        g_WinApi.ImmSetOpenStatus = &SetOpenStatus;
        g_WinApi.ImmSetCompositionStringW = &SetCompositionString;
        scripted_ = true;
    }
    void RealImm() {
        if (!scripted_) return;
        g_WinApi = savedApi_;
        scripted_ = false;
    }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageW(hwnd_, message, wParam, lParam); }
    static std::u16string Composition() { return ImeStateGet().composition; }

    Platform::Native::WIN_API_TABLE savedApi_{};  // the input-context calls go back after a script
    bool scripted_ = false;
    WINDOW_PART_HOOKS savedHooks_{};
    bool hooksSaved_ = false;
    TestSupport::WindowProbe probe_;
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
    Platform::Services beforeWindow_{};
    Platform::WindowService* window_ = nullptr;
    HWND hwnd_ = nullptr;
};

TEST_F(WinImeGuiTest, MessagesFillTheCompositionCandidatesAndRingAndTheFieldDrawsThem) {
    constexpr uint32_t kConverting = 0xC00000, kBack = 0x0000FF, kFrame = 0x00FF80;
    uint64_t colors[17];
    for (uint64_t& c : colors) c = kKeyInputColorKeep;
    colors[2] = ScreenColorFromRgb(0, 0, 255);     // composition background
    colors[5] = ScreenColorFromRgb(192, 0, 0);     // converting clause background (and selected candidate)
    colors[10] = ScreenColorFromRgb(0, 255, 128);  // candidate window frame
    ASSERT_EQ(KeyInputColorSet(colors), 0);
    ScriptedImm();
    const int field = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    g_ime.notifications.clear();  // the activation cancelled any composition

    EXPECT_EQ(Send(WM_IME_STARTCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(ImeStateGet().compositionActive, 1);
    g_ime.composition = u"漢字へんかん";
    g_ime.cursor = 2;
    g_ime.clauses = {0, 2, 6};
    g_ime.attributes = {1, 1, 0, 0, 0, 0};
    EXPECT_EQ(Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPCLAUSE | GCS_COMPATTR), 0);
    EXPECT_EQ(Composition(), g_ime.composition);
    EXPECT_EQ(ImeStateGet().compositionCursor, 2);
    EXPECT_EQ(ImeStateGet().clauseCount, 3);
    EXPECT_EQ(ImeStateGet().attributeCount, 6);

    std::vector<std::u16string> candidates;
    for (int i = 0; i < 12; ++i) candidates.push_back(std::u16string(size_t(i + 1), u'字'));
    g_ime.candidates = CandidateBlock(candidates, 7);
    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), 0);
    EXPECT_EQ(ImeCandidateCount(), 12u);
    EXPECT_EQ(ImeCandidateSelection(), 7u);
    EXPECT_EQ(ImeCandidateGet(11), candidates[11]);

    // Drawn at the field's cursor (10, 20), 8 pixels a character: the converting clause's two
    // characters on red, the rest on blue; then the candidate page below the composition cursor.
    ASSERT_EQ(DrawScreenClearAll(), 0);
    ASSERT_EQ(DrawAreaSet(0, 0, 320, 240), 0);
    ASSERT_EQ(KeyInputDraw(10, 20, field, 0), 0);
    EXPECT_EQ(ColorBox(kConverting), (Box{10, 20, 25, 35}));
    EXPECT_EQ(ColorBox(kBack), (Box{28, 20, 57, 35})) << "behind the composition cursor at 26";
    EXPECT_TRUE(g_ime.notifications.empty());
    ASSERT_EQ(KeyInputDraw(10, 20, field, 1), 0);
    EXPECT_EQ(ColorBox(kFrame).left, 26) << "at the composition cursor";
    EXPECT_EQ(ColorBox(kFrame).top, 20 + 16 + 8);
    // The input method was told the page shown: 5 from the 6th.
    EXPECT_EQ(g_ime.notifications,
              (std::vector<DWORD>{NI_SETCANDIDATE_PAGESIZE, 0, 5, NI_SETCANDIDATE_PAGESTART, 0, 5}));

    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1), 0);
    EXPECT_EQ(ImeCandidateCount(), 0u);
    // A list whose size is given but whose reading fails leaves none.
    g_ime.candidatesFail = true;
    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1), 0);
    EXPECT_EQ(ImeCandidateCount(), 0u);
    g_ime.candidatesFail = false;
    // One too large to hold fails the notice and leaves none.
    g_ime.candidatesClaimed = Platform::kImeCandidateBlockMaxBytes + 1;
    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1), -1);
    EXPECT_EQ(ImeCandidateCount(), 0u);
    g_ime.candidatesClaimed = 0;
    LogPutUtf16(u"next\n");
    const std::string log = folder_.ReadLog();
    EXPECT_EQ(TestSupport::LogLineAfter(
                  log, "漢字変換候補の取得に失敗しました  BufSize:" + std::to_string(g_ime.candidates.size())),
              "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ 1048577 バイト )");
    EXPECT_EQ(TestSupport::LogLineAfter(
                  log, "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ 1048577 バイト )"),
              "next");
    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_SETCANDIDATEPOS, 1), 0);
    EXPECT_EQ(ImeCandidateCount(), 12u);

    // The first clause is taken: it is typed into the field ahead of a key typed after it, and
    // the list goes.
    g_ime.result = u"漢字";
    g_ime.composition = u"へんかん";
    EXPECT_EQ(Send(WM_IME_COMPOSITION, 0, GCS_RESULTSTR | GCS_COMPSTR), 0);
    EXPECT_EQ(Composition(), u"へんかん");
    EXPECT_EQ(ImeCandidateCount(), 0u);
    Send(WM_CHAR, 'x', 1);
    ASSERT_EQ(MessagePump(), 0);
    EXPECT_EQ(std::u16string(KeyInputTextGet(field)), u"漢字x");

    EXPECT_EQ(Send(WM_IME_ENDCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(ImeStateGet().compositionActive, 0);
    EXPECT_EQ(Composition(), u"");
    EXPECT_EQ(KeyInputDraw(10, 20, field, 1), 0);
    EXPECT_EQ(ImeStringDraw(0, 0, 0, 1, 1, 5, 1), -1);
    EXPECT_EQ(g_ime.contextsHeld, 0) << "every context taken is released";
}

// A reconversion request takes the active field's text: its size first, then the block; the
// span the input method takes back (narrowed while answering the query) leaves the field.
// The input method is on while it is allowed or while the field last created or activated
// takes more than single-byte text. Each switch calls the old enable function and then
// moves the input context, each where the system has it: the old function alone does
// nothing on later systems, so a single-byte field must still lose the context.
TEST_F(WinImeGuiTest, TheSwitchCallsBothFunctionsTheSystemHas) {
    const struct {
        bool enableCall, associateCall;
        std::vector<std::string> singleByte, allowed, stillAllowed, forbidden, wideField;
    } cases[] = {
        {true,
         true,
         {"disable", "take away"},
         {"enable", "give back"},
         {},
         {"disable", "take away"},
         {"enable", "give back"}},
        {false, true, {"take away"}, {"give back"}, {}, {"take away"}, {"give back"}},
        {true, false, {"disable"}, {"enable"}, {}, {"disable"}, {"enable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.enableCall ? "enable call" : "") + (c.associateCall ? " associate call" : ""));
        const auto savedApi = g_WinApi;
        g_WinApi.WINNLSEnableIME = c.enableCall ? &EnableIme : nullptr;
        g_WinApi.ImmAssociateContext = c.associateCall ? &AssociateContext : nullptr;
        g_switch = ScriptedSwitch{};
        const auto step = [](const std::vector<std::string>& expected) {
            EXPECT_EQ(g_switch.calls, expected);
            g_switch.calls.clear();
        };
        const int narrow = KeyInputCreate(16, 1, 1, 0, 0, 0);
        ASSERT_NE(narrow, -1);
        step(c.singleByte);
        EXPECT_EQ(ImeWantedGet(), 0);
        EXPECT_EQ(ImeEnableSet(1), 0);
        step(c.allowed);
        EXPECT_EQ(ImeWantedGet(), 1);
        if (c.associateCall) {
            EXPECT_EQ(g_switch.associated, kContext) << "the context taken is the one given back";
        }
        ASSERT_EQ(KeyInputActivate(KeyInputCreate(16, 1, 1, 0, 0, 0)), 0);
        step(c.stillAllowed);
        EXPECT_EQ(ImeEnableSet(0), 0);
        step(c.forbidden);
        if (c.associateCall) {
            EXPECT_EQ(g_switch.associated, nullptr);
        }
        ASSERT_EQ(KeyInputActivate(KeyInputCreate(16, 1, 0, 0, 0, 0)), 0);
        step(c.wideField);
        EXPECT_EQ(KeyInputDeleteAll(), 0);
        step(c.forbidden);
        // The allowed setting outlives the character ring's start.
        EXPECT_EQ(ImeEnableSet(1), 0);
        EXPECT_EQ(CharBufferInit(), 0);
        EXPECT_EQ(ImeWantedGet(), 1);
        EXPECT_EQ(CharBufferTerm(), 0);  // the text services it started end with it
        EXPECT_EQ(ImeEnableSet(0), 0);
        g_switch.calls.clear();
        KeyInputReset();
        g_WinApi = savedApi;
    }
}

TEST_F(WinImeGuiTest, ReconversionOffersTheFieldsTextAndGivesUpThePartTaken) {
    ScriptedImm();
    EXPECT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0) << "no field is active";
    const int field = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    ASSERT_EQ(KeyInputStringSetW(u"今日は晴れ", field), 0);  // the cursor at its end, 5
    constexpr LRESULT kNeeded = 5 * 2 + 34;
    {
        TestSupport::ContainerGrowthLimited limited(4);
        EXPECT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0) << "a text that cannot be copied is not offered";
    }
    EXPECT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), kNeeded);
    EXPECT_EQ(Send(WM_IME_REQUEST, 99, 0), 0) << "other requests go to the system";

    struct Case {
        const char* name;
        DWORD size;
        BOOL accepted;
        std::vector<std::string> seen;
        std::u16string after;
        int cursor;
    } cases[] = {
        {"a block smaller than asked for is left alone", DWORD(kNeeded - 1), TRUE, {}, u"今日は晴れ", 5},
        {"a refused reconversion keeps the text", DWORD(kNeeded), FALSE,
         {"query size 44 str 5@32 comp 5@10 target 0@0 ended", "set size 44 str 5@32 comp 2@6 target 0@0 ended"},
         u"今日は晴れ", 5},
        {"the span taken leaves the field", DWORD(kNeeded), TRUE,
         {"query size 44 str 5@32 comp 5@10 target 0@0 ended", "set size 44 str 5@32 comp 2@6 target 0@0 ended"},
         u"今日は", 3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(KeyInputStringSetW(u"今日は晴れ", field), 0);
        g_ime.reconvertSeen.clear();
        g_ime.narrowOffset = 6;  // "晴れ"
        g_ime.narrowLength = 2;
        g_ime.reconvertAccepted = c.accepted;
        std::vector<uint8_t> block(size_t(kNeeded) + 8, 0xEE);
        reinterpret_cast<RECONVERTSTRING*>(block.data())->dwSize = c.size;
        EXPECT_EQ(Send(WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(block.data())), 0) << c.name;
        EXPECT_EQ(g_ime.reconvertSeen, c.seen) << c.name;
        EXPECT_EQ(std::u16string(KeyInputTextGet(field)), c.after) << c.name;
        KEY_INPUT_VIEW view{};
        ASSERT_EQ(KeyInputViewGet(field, &view), 0);
        EXPECT_EQ(view.cursor, c.cursor) << c.name;
        EXPECT_EQ(view.selectionStart, -1) << c.name;
        EXPECT_EQ(block[size_t(kNeeded)], 0xEE) << c.name << ": nothing written past the block";
    }
    EXPECT_EQ(g_ime.contextsHeld, 0);
}

// Activating a field cancels the composition when the input method is open or composes (one
// may report closed while it composes); a closed one that composes nothing is left alone.
TEST_F(WinImeGuiTest, ActivatingAFieldCancelsTheCompositionUnderWay) {
    ScriptedImm();
    struct Row {
        const char* name;
        BOOL open;
        std::u16string composition;
        bool cancels;
    };
    const Row rows[] = {
        {"composing, reported closed", FALSE, u"かな", true},
        {"composing and open", TRUE, u"かな", true},
        {"open, nothing composed", TRUE, u"", true},
        {"closed, nothing composed", FALSE, u"", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int first = KeyInputCreate(64, 1, 0, 0, 0, 0);
        const int second = KeyInputCreate(64, 1, 0, 0, 0, 0);
        ASSERT_EQ(KeyInputActivate(first), 0);
        g_ime.open = r.open;
        if (!r.composition.empty()) {
            Send(WM_IME_STARTCOMPOSITION, 0, 0);
            g_ime.composition = r.composition;
            Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
            ASSERT_EQ(Composition(), r.composition);
        }
        g_ime.notifications.clear();
        ASSERT_EQ(KeyInputActivate(second), 0);
        EXPECT_EQ(g_ime.notifications,
                  r.cancels ? (std::vector<DWORD>{NI_COMPOSITIONSTR, CPS_CANCEL, 0}) : std::vector<DWORD>{});
        EXPECT_EQ(Composition(), u"");
        EXPECT_EQ(g_ime.contextsHeld, 0);
        EXPECT_EQ(KeyInputDeleteAll(), 0);
        Send(WM_IME_ENDCOMPOSITION, 0, 0);
        g_ime.composition.clear();
    }
}

// A character beyond the basic plane comes as two character messages and reaches the ring as
// its pair, even the same one twice within the repeat rule's 40 ms; a half without its partner
// is dropped rather than paired with the next unit.
// The text being composed is read up to 512 units, no half of a pair kept at the cut, also
// when it is read again after a result; a result of more reaches the ring whole.
TEST_F(WinImeGuiTest, ALongCompositionIsReadUpToItsLimit) {
    ScriptedImm();
    CharBufferClear();
    const std::u16string kana(600, u'か');
    const std::u16string paired = std::u16string(511, u'か') + u"😀" + std::u16string(88, u'か');
    const std::u16string result = std::u16string(700, u'字');
    const struct {
        const char* name;
        const std::u16string& composition;
        LPARAM parts;
        const std::u16string* result;
        size_t kept;
    } rows[] = {
        {"composition", kana, GCS_COMPSTR, nullptr, 512},
        {"a pair at the cut", paired, GCS_COMPSTR, nullptr, 511},
        {"after a result", kana, GCS_RESULTSTR | GCS_COMPSTR, &result, 512},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Send(WM_IME_STARTCOMPOSITION, 0, 0), 0);
        g_ime.composition = row.composition;
        g_ime.result = row.result ? *row.result : u"";
        EXPECT_EQ(Send(WM_IME_COMPOSITION, 0, row.parts), 0);
        EXPECT_EQ(Composition(), row.composition.substr(0, row.kept));
        std::u16string ring;
        char16_t unit[2];
        for (int n; (n = CharBufferGet(unit, 1)) > 0;) ring.append(unit, size_t(n));
        EXPECT_EQ(ring, row.result ? *row.result : u"");
        ASSERT_EQ(Send(WM_IME_ENDCOMPOSITION, 0, 0), 0);
    }
    EXPECT_EQ(g_ime.contextsHeld, 0);
}

TEST_F(WinImeGuiTest, PairsTypedAsTwoMessagesReachTheRingWhole) {
    WindowStateGet().osVersionCode = kTypedCharRulesVersion;
    CharBufferClear();
    const WPARAM units[] = {0xD83D, 0xDE00, 0xD83D, 0xDE00, 0xDE03, 0xD83D, 'x'};
    for (WPARAM unit : units) Send(WM_CHAR, unit, 1);
    ASSERT_EQ(MessagePump(), 0);
    std::u16string ring;
    char16_t unit[2];
    for (int n; (n = CharBufferGet(unit, 1)) > 0;) ring.append(unit, size_t(n));
    EXPECT_EQ(ring, u"😀😀x");
    WindowStateGet().osVersionCode = 0;
}

// A notice of the open status lets the input method settle first: the messages waiting are
// taken, a notice among them is left to the first, and the status is then read once.
TEST_F(WinImeGuiTest, TheOpenStatusIsReadOnceTheWaitingMessagesAreTaken) {
    ScriptedImm();
    ASSERT_TRUE(PostMessageW(hwnd_, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0));
    g_ime.open = TRUE;
    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0), 0);
    EXPECT_EQ(g_ime.openReads, 1);
    EXPECT_EQ(ImeStateGet().openStatus, 1);
    window_->PumpMessages();
    EXPECT_EQ(g_ime.openReads, 1) << "the waiting notice was taken while the first settled";
    g_ime.open = FALSE;
    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0), 0);
    EXPECT_EQ(g_ime.openReads, 2) << "the guard is down again";
    EXPECT_EQ(ImeStateGet().openStatus, 0);
}

// An input method left open when the window lost the foreground is closed and reopened with
// its composition when the window is active again, before typed text is taken.
TEST_F(WinImeGuiTest, ReactivationReopensAnOpenInputMethodWithItsComposition) {
    ScriptedImm();
    const int field = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    g_ime.open = TRUE;
    EXPECT_EQ(Send(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0), 0);
    EXPECT_EQ(ImeStateGet().openStatus, 1);
    Send(WM_IME_STARTCOMPOSITION, 0, 0);
    g_ime.composition = u"かな";
    Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    g_ime.notifications.clear();

    InputHooksInstall();
    ASSERT_NE(WindowPartHooksGet().ImeRefresh, nullptr);
    WindowPartHooksGet().ImeRefresh();
    EXPECT_TRUE(g_ime.openSets.empty()) << "nothing before the next typed text is taken";
    ASSERT_EQ(MessagePump(), 0);
    EXPECT_EQ(g_ime.notifications, (std::vector<DWORD>{NI_COMPOSITIONSTR, CPS_CANCEL, 0}));
    EXPECT_EQ(g_ime.openSets, (std::vector<int>{FALSE, TRUE, TRUE}));
    EXPECT_EQ(g_ime.compositionsSet, (std::vector<std::u16string>{u"かな"}));
    ASSERT_EQ(MessagePump(), 0);
    EXPECT_EQ(g_ime.openSets.size(), 3u) << "once";

    // A closed input method is left alone.
    g_ime.open = FALSE;
    Send(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    EXPECT_EQ(ImeStateGet().openStatus, 0);
    WindowPartHooksGet().ImeRefresh();
    ASSERT_EQ(MessagePump(), 0);
    EXPECT_EQ(g_ime.openSets.size(), 3u);
}

// The window procedure reads a composition into buffers of its own: with the large blocks
// refused it still arrives, and with no memory at all the update is dropped, as when the
// input method gives nothing, without an exception leaving the procedure.
TEST_F(WinImeGuiTest, ACompositionWithoutMemoryArrivesOrIsDroppedWithoutThrowing) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    ScriptedImm();
    const int field = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    Send(WM_IME_STARTCOMPOSITION, 0, 0);
    g_ime.composition = u"かな";
    Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    ASSERT_EQ(Composition(), u"かな");
    const LPARAM parts = GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPCLAUSE | GCS_COMPATTR;
    g_ime.composition = u"漢字へんかんちゅうです";
    g_ime.cursor = 2;
    g_ime.clauses = {0, 2, 11};
    g_ime.attributes.assign(11, 0);
    const struct {
        size_t refusedAbove;
        std::u16string composition;
        int clauseCount;
    } cases[] = {
        {1000, u"漢字へんかんちゅうです", 3},
        {0, u"かな", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusedAbove);
        ImeStateGet().clauseCount = 0;
        if (c.refusedAbove == 0) {
            g_ime.composition = u"かな";
            Send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
            g_ime.composition = u"漢字へんかんちゅうです";
        }
        LRESULT answer = -1;
        bool threw = false;
        {
            TestSupport::AllocationsRefusedAbove refused(c.refusedAbove);
            try {
                answer = Send(WM_IME_COMPOSITION, 0, parts);
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(Composition(), c.composition);
        EXPECT_EQ(ImeStateGet().clauseCount, c.clauseCount);
        EXPECT_EQ(g_ime.contextsHeld, 0) << "the context is released";
    }
    // With the memory back the update arrives.
    Send(WM_IME_COMPOSITION, 0, parts);
    EXPECT_EQ(Composition(), u"漢字へんかんちゅうです");
}

// Reopening the input method keeps its composition in a buffer of its own: with no memory it
// still closes, reopens and gives the composition back.
TEST_F(WinImeGuiTest, ReopeningWithoutMemoryGivesTheCompositionBack) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    ScriptedImm();
    g_ime.composition = u"かな";
    g_ime.openSets.reserve(8);
    g_ime.notifications.reserve(8);
    g_ime.compositionsSet.reserve(8);
    bool threw = false;
    {
        TestSupport::AllocationsRefusedAbove refused(0);
        try {
            window_->ImeReopen();
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(g_ime.notifications, (std::vector<DWORD>{NI_COMPOSITIONSTR, CPS_CANCEL, 0}));
    EXPECT_EQ(g_ime.openSets, (std::vector<int>{FALSE, TRUE, TRUE}));
    EXPECT_EQ(g_ime.compositionsSet, (std::vector<std::u16string>{u"かな"}));
    EXPECT_EQ(g_ime.contextsHeld, 0);
}

// The system's own input context: a composition set through it reaches the field, completing
// it types its text, and activating another field cancels the next one.
TEST_F(WinImeGuiTest, TheSystemsInputContextComposesCompletesAndCancels) {
    if (!g_WinApi.ImmGetContext || !g_WinApi.ImmSetCompositionStringW) GTEST_SKIP() << "no input contexts";
    constexpr uint32_t kBack = 0x0000FF;
    uint64_t colors[17];
    for (uint64_t& c : colors) c = kKeyInputColorKeep;
    colors[2] = ScreenColorFromRgb(0, 0, 255);  // composition background
    ASSERT_EQ(KeyInputColorSet(colors), 0);
    const int field = KeyInputCreate(64, 1, 0, 0, 0, 0);
    const int other = KeyInputCreate(64, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    const HIMC context = g_WinApi.ImmGetContext(hwnd_);
    ASSERT_NE(context, nullptr);
    g_WinApi.ImmSetOpenStatus(context, TRUE);
    auto compose = [&](std::wstring text) {
        ASSERT_TRUE(
            g_WinApi.ImmSetCompositionStringW(context, SCS_SETSTR, text.data(), DWORD(text.size() * 2), nullptr, 0));
        window_->PumpMessages();
    };

    compose(L"かな");
    EXPECT_EQ(ImeStateGet().compositionActive, 1);
    EXPECT_EQ(Composition(), u"かな");
    ASSERT_EQ(DrawScreenClearAll(), 0);
    ASSERT_EQ(KeyInputDraw(10, 20, field, 1), 0);
    EXPECT_EQ(ColorBox(kBack).top, 20);
    EXPECT_EQ(ColorBox(kBack).bottom, 35);

    EXPECT_TRUE(g_WinApi.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
    ASSERT_EQ(MessagePump(), 0);
    EXPECT_EQ(ImeStateGet().compositionActive, 0);
    EXPECT_EQ(std::u16string(KeyInputTextGet(field)), u"かな");

    compose(L"かんじ");
    EXPECT_EQ(Composition(), u"かんじ");
    ASSERT_EQ(KeyInputActivate(other), 0);
    ASSERT_EQ(MessagePump(), 0);
    EXPECT_EQ(Composition(), u"");
    EXPECT_EQ(ImeStateGet().compositionActive, 0);
    EXPECT_EQ(std::u16string(KeyInputTextGet(other)), u"") << "a cancelled composition types nothing";
    g_WinApi.ImmReleaseContext(hwnd_, context);
}

// ---- the text services' candidate lists

// A candidate list element whose strings come from the test; a null entry cannot be had.
class FakeCandidates final : public Platform::Native::ITfCandidateListUIElement {
public:
    std::vector<const wchar_t*> strings;
    UINT selection = 0;
    bool countFails = false;
    bool candidateList = true;  // false: an element of another kind

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(ITfUIElement)) ||
            (candidateList && IsEqualIID(iid, Platform::Native::kIidCandidateListUIElement))) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Show(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsShown(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        *count = UINT(strings.size());
        return countFails ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) override {
        *index = selection;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) override {
        if (index >= strings.size() || !strings[index]) return E_FAIL;
        *text = WinApi().SysAllocString(strings[index]);  // ensured: this test may run first
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageIndex(UINT*, UINT, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPageIndex(UINT*, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT*) override { return E_NOTIMPL; }

    int references = 1;
};

// Element 1 is the candidate list; any other id is unknown.
class FakeElements final : public ITfUIElementMgr {
public:
    explicit FakeElements(FakeCandidates& element) : element_(element) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
    HRESULT STDMETHODCALLTYPE BeginUIElement(ITfUIElement*, BOOL*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndUIElement(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUIElement(DWORD id, ITfUIElement** out) override {
        *out = nullptr;
        if (id != 1) return E_INVALIDARG;
        element_.AddRef();
        *out = &element_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumUIElements(IEnumTfUIElements**) override { return E_NOTIMPL; }

    int references = 1;

private:
    FakeCandidates& element_;
};

TEST(WinTextServices, TheSinkHidesTheSystemsCandidateWindowAndHandsOnEachList) {
    FakeCandidates candidates;
    candidates.strings = {L"漢字", nullptr, L"感じ"};
    candidates.selection = 2;
    FakeElements elements(candidates);
    Platform::WindowEventRoute route;
    auto* sink = new Platform::Native::MX_UIElementSink(&elements, route);
    auto lists = [&] {
        std::vector<Platform::WindowEvent> events;
        route.TakeKept(events);
        return events;
    };

    BOOL show = TRUE;
    EXPECT_EQ(sink->BeginUIElement(1, &show), S_OK);
    EXPECT_EQ(show, FALSE);
    EXPECT_EQ(sink->OpenCount(), 1);
    std::vector<Platform::WindowEvent> events = lists();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Platform::WindowEvent::Type::ImeCandidates);
    // The block reads as the system's own: three strings, the one that cannot be had empty.
    ImeCandidateListSet(events[0].candidates.data(), events[0].candidates.size());
    EXPECT_EQ(ImeCandidateCount(), 3u);
    EXPECT_EQ(ImeCandidateSelection(), 2u);
    EXPECT_EQ(ImeCandidateGet(0), u"漢字");
    EXPECT_EQ(ImeCandidateGet(1), u"");
    EXPECT_EQ(ImeCandidateGet(2), u"感じ");

    candidates.strings = {L"幹事"};
    candidates.selection = 0;
    EXPECT_EQ(sink->UpdateUIElement(1), S_OK);
    events = lists();
    ASSERT_EQ(events.size(), 1u);
    ImeCandidateListSet(events[0].candidates.data(), events[0].candidates.size());
    EXPECT_EQ(ImeCandidateGet(0), u"幹事");
    // A count that cannot be had gives a bare header: no candidates.
    candidates.countFails = true;
    EXPECT_EQ(sink->UpdateUIElement(1), S_OK);
    events = lists();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].candidates.size(), 24u);
    candidates.countFails = false;
    // A list too large to hold is handed on as lost, with its size.
    const std::wstring longest(600000, L'字');
    candidates.strings = {longest.c_str()};
    EXPECT_EQ(sink->UpdateUIElement(1), S_OK);
    events = lists();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].candidates.empty());
    EXPECT_EQ(events[0].candidateLoss, Platform::ImeCandidateLoss::NoMemory);
    EXPECT_TRUE(events[0].fromTextServices);
    EXPECT_EQ(events[0].x, 24 + 4 + 600001 * 2);
    candidates.strings = {L"幹事"};
    EXPECT_EQ(sink->UpdateUIElement(1), S_OK);
    events = lists();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].candidateLoss, Platform::ImeCandidateLoss::None);
    EXPECT_EQ(events[0].candidates.size(), 24u + 4 + 3 * 2);

    // Unknown elements are refused; elements of another kind are hidden and hand on nothing.
    EXPECT_EQ(sink->BeginUIElement(7, &show), E_INVALIDARG);
    EXPECT_EQ(sink->EndUIElement(7), E_INVALIDARG);
    candidates.candidateList = false;
    show = TRUE;
    EXPECT_EQ(sink->BeginUIElement(1, &show), S_OK);
    EXPECT_EQ(show, FALSE);
    EXPECT_EQ(sink->OpenCount(), 1);
    EXPECT_TRUE(lists().empty());
    candidates.candidateList = true;

    // Two lists open: the list closes with the last.
    EXPECT_EQ(sink->BeginUIElement(1, &show), S_OK);
    lists();
    EXPECT_EQ(sink->EndUIElement(1), S_OK);
    EXPECT_TRUE(lists().empty());
    EXPECT_EQ(sink->EndUIElement(1), S_OK);
    events = lists();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].candidates.empty()) << "closed";
    EXPECT_EQ(sink->OpenCount(), 0);

    void* asked = nullptr;
    EXPECT_EQ(sink->QueryInterface(__uuidof(ITfUIElementSink), &asked), S_OK);
    EXPECT_EQ(asked, static_cast<ITfUIElementSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(__uuidof(ITfSource), &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);
    EXPECT_EQ(sink->QueryInterface(__uuidof(IUnknown), nullptr), E_INVALIDARG);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(sink->Release(), 0u);
    EXPECT_EQ(elements.references, 1) << "the sink let go of the element manager";
    EXPECT_EQ(candidates.references, 1) << "every element taken was released";
    ImeCompositionClear();
}

// A bare header that finds no memory leaves no list, with the size asked for, as any block
// that cannot be had; nothing is thrown back into the text services.
TEST(WinTextServices, ABareHeaderWithoutMemoryLeavesNoList) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    FakeCandidates candidates;
    candidates.countFails = true;
    std::vector<uint8_t> block;
    size_t unheld = 0;
    bool threw = false;
    {
        TestSupport::AllocationsRefusedAbove refused(0);
        try {
            block = Platform::Native::TsfCandidateListBuild(&candidates, &unheld);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(unheld, 24u);
    block = Platform::Native::TsfCandidateListBuild(&candidates, &unheld);
    EXPECT_EQ(block.size(), 24u);
    EXPECT_EQ(unheld, 0u);
}

TEST_F(WinImeGuiTest, WithTheTextServicesRunningTheInputMethodsCandidateMessagesAreLeftAlone) {
    const HRESULT com = g_WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(com));
    // Wine's thread manager takes the sink as the system's does.
    ASSERT_TRUE(window_->TextServicesStart());
    ScriptedImm();
    std::vector<std::u16string> candidates{u"一", u"二"};
    g_ime.candidates = CandidateBlock(candidates, 0);
    Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    EXPECT_EQ(ImeCandidateCount(), 0u);
    window_->TextServicesEnd();
    ImeCompositionClear();
    Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    EXPECT_EQ(ImeCandidateCount(), 2u) << "without them the messages carry the list again";
    g_WinApi.CoUninitialize();
}

// A start that finds no memory for the text services' record or for their sink fails as any
// other step does: nothing is thrown, and the input method's messages carry the lists.
TEST_F(WinImeGuiTest, TextServicesWithoutMemoryLeaveTheListsToTheMessages) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    // Refused above the record's size, the sink alone finds no memory.
    static_assert(sizeof(Platform::Native::MX_UIElementSink) > sizeof(Platform::Native::TextServices));
    const HRESULT com = g_WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(com));
    ScriptedImm();
    std::vector<std::u16string> candidates{u"一", u"二"};
    g_ime.candidates = CandidateBlock(candidates, 0);
    const struct {
        const char* name;
        size_t refusedAbove;
    } cases[] = {{"the record", 0}, {"the sink", sizeof(Platform::Native::TextServices)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool started = true, threw = false;
        {
            TestSupport::AllocationsRefusedAbove refused(c.refusedAbove);
            try {
                started = window_->TextServicesStart();
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw);
        EXPECT_FALSE(started);
        Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
        EXPECT_EQ(ImeCandidateCount(), 2u) << "the messages carry the list";
        ImeCompositionClear();
    }
    // With the memory back they start.
    EXPECT_TRUE(window_->TextServicesStart());
    window_->TextServicesEnd();
    g_WinApi.CoUninitialize();
}

// The text services carry the candidate lists from Windows 7 on; older systems keep the
// input method's own messages.
TEST_F(WinImeGuiTest, TheTextServicesStartOnlyFromWindows7On) {
    const HRESULT com = g_WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(com));
    ScriptedImm();
    std::vector<std::u16string> candidates{u"一", u"二"};
    g_ime.candidates = CandidateBlock(candidates, 0);
    struct Case {
        const char* system;
        int versionCode;
        uint32_t fromMessages;
    } cases[] = {{"XP", 263, 2u}, {"Vista", 264, 2u}, {"7", 265, 0u}, {"10", 268, 0u}};
    for (const Case& c : cases) {
        WindowStateGet().osVersionCode = c.versionCode;
        ASSERT_EQ(CharBufferInit(), 0);
        Send(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
        EXPECT_EQ(ImeCandidateCount(), c.fromMessages) << c.system;
        EXPECT_EQ(CharBufferTerm(), 0);
        ImeCompositionClear();
    }
    WindowStateGet().osVersionCode = 0;
    g_WinApi.CoUninitialize();
}

}  // namespace WinImeTests
#endif
