#pragma once
// The Win32 functions the Windows seam calls, filled by name at run time so that a function
// an older system lacks leaves a null pointer instead of stopping the program at load.
#include "platform/windows/native.h"

// After windows.h: these need its types. winsock2 must not follow the old winsock.h, which
// WIN32_LEAN_AND_MEAN keeps out.
#include <commctrl.h>
#include <dwmapi.h>
#include <imm.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mmsystem.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <usp10.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <cstdint>

namespace Platform::Native {

// Functions whose declaration the headers lack (ntdll's, the IME switch) or turn into a macro on 32-bit
// (the Ptr forms become the plain ones there, and 32-bit user32 does not export them).
using WinApiPtr_RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
using WinApiPtr_WINNLSEnableIME = BOOL(WINAPI*)(HWND, BOOL);
using WinApiPtr_SetWindowLongPtrA = LONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
using WinApiPtr_SetWindowLongPtrW = LONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
using WinApiPtr_GetWindowLongPtrA = LONG_PTR(WINAPI*)(HWND, int);
using WinApiPtr_GetWindowLongPtrW = LONG_PTR(WINAPI*)(HWND, int);
using WinApiPtr_SetClassLongPtrA = ULONG_PTR(WINAPI*)(HWND, int, LONG_PTR);
using WinApiPtr_SetClassLongPtrW = ULONG_PTR(WINAPI*)(HWND, int, LONG_PTR);

// The modules and their functions in load order. MODULE(field, "file name") opens a module;
// D(name) is a function typed from its declaration, T(name) one typed by WinApiPtr_name above.
// "ole32.dll" and "Ole32.dll" are two entries with handles of their own.
// clang-format off
#define TARQ_WIN_API_LIST(MODULE, D, T)                                                                               \
    MODULE(hws2_32, "ws2_32.dll")                                                                                     \
    D(WSAGetLastError) D(WSAStartup) D(WSACleanup) D(WSAAsyncSelect) D(getaddrinfo) D(freeaddrinfo)                   \
    D(gethostbyaddr) D(gethostbyname) D(gethostname) D(ntohs) D(htons) D(connect) D(socket) D(send) D(sendto)         \
    D(recvfrom) D(accept) D(closesocket) D(shutdown) D(listen) D(bind) D(inet_addr) D(recv) D(setsockopt)             \
    MODULE(hImm32, "Imm32.dll")                                                                                       \
    D(ImmAssociateContext) D(ImmGetContext) D(ImmReleaseContext) D(ImmGetOpenStatus) D(ImmGetConversionStatus)        \
    D(ImmNotifyIME) D(ImmSetOpenStatus) D(ImmGetCandidateListW) D(ImmGetCandidateListCountW)                          \
    D(ImmGetCompositionStringW) D(ImmSetCompositionStringW)                                                           \
    MODULE(hwinmm, "winmm.dll")                                                                                       \
    D(timeSetEvent) D(timeKillEvent) D(timeBeginPeriod) D(timeEndPeriod) D(timeGetTime) D(timeGetDevCaps)             \
    D(joyGetPosEx) D(joyGetDevCapsW) D(mciSendCommandW) D(waveOutOpen) D(waveOutClose) D(waveOutPrepareHeader)        \
    D(waveOutUnprepareHeader) D(waveOutWrite) D(waveOutReset)                                                         \
    MODULE(hkernel32, "kernel32.dll")                                                                                 \
    D(GetModuleHandleA) D(GetModuleHandleW) D(VerifyVersionInfoA) D(VerifyVersionInfoW) D(VerSetConditionMask)        \
    D(CreateEventA) D(SetEvent) D(ResetEvent) D(CreateThread) D(SetThreadPriority) D(GetThreadPriority)               \
    D(ExitThread) D(GetExitCodeThread) D(GetCurrentThread) D(GetCurrentThreadId) D(SuspendThread) D(ResumeThread)     \
    D(WaitForSingleObject) D(WaitForMultipleObjects) D(GetProcessHeap) D(HeapAlloc) D(HeapFree) D(VirtualAlloc)       \
    D(VirtualFree) D(VirtualQuery) D(GlobalAlloc) D(GlobalFree) D(GlobalLock) D(GlobalUnlock) D(GlobalSize)           \
    D(CreateSemaphoreA) D(ReleaseSemaphore) D(GetVersionExA) D(GetVersionExW) D(GetSystemInfo) D(lstrlenA)            \
    D(lstrlenW) D(lstrcmpA) D(lstrcmpW) D(lstrcpyA) D(lstrcpyW) D(lstrcpynA) D(lstrcpynW) D(GetTickCount)             \
    D(QueryPerformanceCounter) D(QueryPerformanceFrequency) D(CloseHandle) D(GetTempPathA) D(GetTempPathW)            \
    D(GetTempFileNameA) D(GetTempFileNameW) D(CreateFileA) D(CreateFileW) D(DeleteFileA) D(DeleteFileW)               \
    D(GetFileSize) D(WriteFile) D(ReadFile) D(SetFilePointer) D(FindFirstFileA) D(FindFirstFileW) D(FindNextFileA)    \
    D(FindNextFileW) D(FindClose) D(SetCurrentDirectoryA) D(SetCurrentDirectoryW) D(GetCurrentDirectoryA)             \
    D(GetCurrentDirectoryW) D(Sleep) D(InitializeCriticalSection) D(DeleteCriticalSection) D(EnterCriticalSection)    \
    D(LeaveCriticalSection) D(ExitProcess) D(LoadResource) D(FindResourceA) D(FindResourceW) D(LockResource)          \
    D(SizeofResource) D(GetOEMCP) D(OutputDebugStringA) D(OutputDebugStringW) D(GlobalMemoryStatus) D(MulDiv)         \
    D(GetLocalTime) D(GetSystemPowerStatus) D(FileTimeToLocalFileTime) D(FileTimeToSystemTime) D(GetLastError)        \
    D(MultiByteToWideChar)                                                                                            \
    MODULE(hole32, "ole32.dll")                                                                                       \
    D(CoCreateInstance) D(CoTaskMemAlloc) D(CoTaskMemFree) D(CoInitializeEx) D(CoFreeUnusedLibraries)                 \
    D(CoUninitialize) D(CLSIDFromString)                                                                              \
    MODULE(holeaut32, "oleaut32.dll")                                                                                 \
    D(SysAllocString) D(SysFreeString) D(VariantClear) D(VariantInit)                                                 \
    MODULE(hcomctl32, "comctl32.dll")                                                                                 \
    D(InitCommonControls)                                                                                             \
    MODULE(hOle32, "Ole32.dll")                                                                                       \
    D(CoSetProxyBlanket) D(PropVariantClear)                                                                          \
    MODULE(hUser32, "User32.dll")                                                                                     \
    T(WINNLSEnableIME) D(UpdateLayeredWindow) D(CreateWindowExA) D(CreateWindowExW) D(DestroyWindow) D(IsWindow)      \
    D(ShowWindow) D(UpdateWindow) D(BringWindowToTop) D(SetForegroundWindow) D(GetWindowThreadProcessId)              \
    D(SetActiveWindow) D(GetForegroundWindow) D(GetDesktopWindow) D(FindWindowA) D(FindWindowW) D(MoveWindow)         \
    D(SetWindowPos) D(GetClientRect) D(AdjustWindowRectEx) D(GetWindowRect) D(SetWindowLongA) D(SetWindowLongW)       \
    T(SetWindowLongPtrA) T(SetWindowLongPtrW) D(GetWindowLongA) D(GetWindowLongW) T(GetWindowLongPtrA)                \
    T(GetWindowLongPtrW) D(SetWindowTextA) D(SetWindowTextW) D(ClientToScreen) D(EnumDisplayDevicesA)                 \
    D(EnumDisplayDevicesW) D(ShutdownBlockReasonCreate) D(ShutdownBlockReasonDestroy) D(SetTimer)                     \
    D(PostThreadMessageA) D(PostThreadMessageW) D(PeekMessageA) D(PeekMessageW) D(GetMessageA) D(GetMessageW)         \
    D(SendMessageA) D(SendMessageW) D(PostMessageA) D(PostMessageW) D(PostQuitMessage) D(DefWindowProcA)              \
    D(DefWindowProcW) D(TranslateAcceleratorA) D(TranslateAcceleratorW) D(TranslateMessage) D(DispatchMessageA)       \
    D(DispatchMessageW) D(MsgWaitForMultipleObjects) D(GetQueueStatus) D(RegisterWindowMessageA)                      \
    D(RegisterWindowMessageW) D(RegisterClassA) D(RegisterClassW) D(RegisterClassExA) D(RegisterClassExW)             \
    D(UnregisterClassA) D(UnregisterClassW) D(SetClassLongA) D(SetClassLongW) T(SetClassLongPtrA)                     \
    T(SetClassLongPtrW) D(GetDC) D(ReleaseDC) D(BeginPaint) D(EndPaint) D(MessageBoxA) D(MessageBoxW)                 \
    D(GetSystemMetrics) D(ChangeDisplaySettingsA) D(ChangeDisplaySettingsW) D(ShowCursor) D(SetCursorPos)             \
    D(GetCursorPos) D(SetCursor) D(LoadCursorA) D(LoadCursorW) D(LoadIconA) D(LoadIconW) D(ClipCursor)                \
    D(LoadMenuA) D(LoadMenuW) D(CreateMenu) D(DeleteMenu) D(DestroyMenu) D(EnableMenuItem) D(GetSubMenu)              \
    D(SetMenuItemInfoA) D(SetMenuItemInfoW) D(GetMenuItemInfoA) D(GetMenuItemInfoW) D(SetMenu) D(DrawMenuBar)         \
    D(GetMenuItemCount) D(InsertMenuItemA) D(InsertMenuItemW) D(SetWindowRgn) D(FillRect) D(SystemParametersInfoA)    \
    D(SystemParametersInfoW) D(AttachThreadInput) D(UnhookWindowsHookEx) D(GetKeyboardState) D(KillTimer)             \
    D(EnumDisplaySettingsA) D(EnumDisplaySettingsW) D(EnumDisplayMonitors) D(IsDialogMessageA) D(IsDialogMessageW)    \
    D(OpenClipboard) D(CloseClipboard) D(EmptyClipboard) D(SetClipboardData) D(GetClipboardData)                      \
    D(IsClipboardFormatAvailable) D(CreateAcceleratorTableA) D(CreateAcceleratorTableW) D(DestroyAcceleratorTable)    \
    D(CopyAcceleratorTableA) D(CopyAcceleratorTableW) D(GetMonitorInfoA) D(GetMonitorInfoW) D(CharLowerBuffA)         \
    D(CharLowerBuffW) D(GetRawInputDeviceList) D(GetRawInputDeviceInfoA) D(CloseTouchInputHandle)                     \
    D(GetTouchInputInfo) D(IsTouchWindow) D(RegisterTouchWindow) D(UnregisterTouchWindow)                             \
    MODULE(hgdi32, "gdi32.dll")                                                                                       \
    D(AddFontMemResourceEx) D(RemoveFontMemResourceEx) D(GetFontUnicodeRanges) D(GetDeviceCaps)                       \
    D(EnumFontFamiliesExA) D(EnumFontFamiliesExW) D(CreateFontA) D(CreateFontW) D(GetTextMetricsA)                    \
    D(GetTextMetricsW) D(GetTextExtentPoint32A) D(GetTextExtentPoint32W) D(GetCharacterPlacementA)                    \
    D(GetCharacterPlacementW) D(GetGlyphOutlineA) D(GetGlyphOutlineW) D(TextOutA) D(TextOutW) D(SetTextColor)         \
    D(SetBkColor) D(SetBkMode) D(CreateCompatibleDC) D(CreateDCA) D(CreateDCW) D(GetObjectA) D(GetObjectW)            \
    D(GetStockObject) D(SelectObject) D(DeleteObject) D(DeleteDC) D(CreateSolidBrush) D(Rectangle) D(BitBlt)          \
    D(CreateDIBSection) D(StretchDIBits) D(SetDIBitsToDevice) D(CreateRectRgn) D(CombineRgn) D(GetKerningPairsW)      \
    MODULE(hadvapi32, "advapi32.dll")                                                                                 \
    D(RegOpenKeyA) D(RegOpenKeyW) D(RegEnumKeyA) D(RegEnumKeyW) D(RegOpenKeyExA) D(RegOpenKeyExW)                     \
    D(RegQueryValueExA) D(RegQueryValueExW)                                                                           \
    MODULE(hshell32, "shell32.dll")                                                                                   \
    D(DragQueryFileA) D(DragQueryFileW) D(DragFinish) D(DragAcceptFiles)                                              \
    MODULE(hntdll, "ntdll.dll")                                                                                       \
    T(RtlGetVersion)                                                                                                  \
    MODULE(hMfplat, "Mfplat.dll")                                                                                     \
    D(MFStartup) D(MFShutdown) D(MFCreateMediaType) D(MFCreateWaveFormatExFromMFMediaType) D(MFCreateAttributes)      \
    D(MFCreateAsyncResult) D(MFInvokeCallback)                                                                        \
    MODULE(hMfreadwrite, "Mfreadwrite.dll")                                                                           \
    D(MFCreateSourceReaderFromURL) D(MFCreateSourceReaderFromByteStream)                                              \
    MODULE(hPropsys, "Propsys.dll")                                                                                   \
    D(PropVariantToInt64)                                                                                             \
    MODULE(husp10, "usp10.dll")                                                                                       \
    D(ScriptItemize) D(ScriptShape)                                                                                   \
    MODULE(hshcore, "shcore.dll")                                                                                     \
    D(SetProcessDpiAwareness) D(GetProcessDpiAwareness) D(GetDpiForMonitor)                                           \
    MODULE(hdwmapi, "dwmapi.dll")                                                                                     \
    D(DwmEnableComposition) D(DwmGetWindowAttribute)
// clang-format on

// The Ptr names are macros on 32-bit; the record keeps fields of their own name, which stay
// null there. Callers that write WinApi().GetWindowLongPtrW on 32-bit reach GetWindowLongW
// through the macro, which is the same function there.
#pragma push_macro("SetWindowLongPtrA")
#pragma push_macro("SetWindowLongPtrW")
#pragma push_macro("GetWindowLongPtrA")
#pragma push_macro("GetWindowLongPtrW")
#pragma push_macro("SetClassLongPtrA")
#pragma push_macro("SetClassLongPtrW")
#undef SetWindowLongPtrA
#undef SetWindowLongPtrW
#undef GetWindowLongPtrA
#undef GetWindowLongPtrW
#undef SetClassLongPtrA
#undef SetClassLongPtrW

#define TARQ_WIN_API_IGNORE(...)
#define TARQ_WIN_API_DECLTYPE(name) using WinApiPtr_##name = decltype(&::name);
TARQ_WIN_API_LIST(TARQ_WIN_API_IGNORE, TARQ_WIN_API_DECLTYPE, TARQ_WIN_API_IGNORE)
#undef TARQ_WIN_API_DECLTYPE

struct WIN_API_TABLE {
    int32_t loaded;  // 1 after WinApiLoad, 0 after WinApiUnload
    int32_t useW;    // 1 when the system's W functions work
#define TARQ_WIN_API_MODULE_FIELD(field, file) HMODULE field;
#define TARQ_WIN_API_FUNCTION_FIELD(name) WinApiPtr_##name name;
    TARQ_WIN_API_LIST(TARQ_WIN_API_MODULE_FIELD, TARQ_WIN_API_FUNCTION_FIELD, TARQ_WIN_API_FUNCTION_FIELD)
#undef TARQ_WIN_API_MODULE_FIELD
#undef TARQ_WIN_API_FUNCTION_FIELD
};

#undef TARQ_WIN_API_IGNORE
#pragma pop_macro("SetWindowLongPtrA")
#pragma pop_macro("SetWindowLongPtrW")
#pragma pop_macro("GetWindowLongPtrA")
#pragma pop_macro("GetWindowLongPtrW")
#pragma pop_macro("SetClassLongPtrA")
#pragma pop_macro("SetClassLongPtrW")

// One entry of the table of names that drives the loader: a module opens a group, the
// functions after it up to the next module belong to it.
struct WinApiName {
    bool isModule;
    const char* name;  // as passed to LoadLibraryA / GetProcAddress
    size_t offset;     // of the handle or pointer inside WIN_API_TABLE
};
extern const WinApiName kWinApiNames[];
extern const size_t kWinApiNameCount;  // 19 modules + 361 functions

// The one table of the process.
extern WIN_API_TABLE g_WinApi;

// Fills the table once (0 always). A module or function the system lacks stays null.
int WinApiLoad();
// Frees the modules and clears the table (0 always).
int WinApiUnload();
// Loads the table when it is not loaded, then declares the process system-DPI aware where the
// system can. Safe when threads race into the first call.
void WinApiEnsure();
// The table, ensured.
WIN_API_TABLE& WinApi();

// Tests only: make the wrappers take their narrow fallbacks (true) or probe again (false).
void WinApiForceNarrowForTesting(bool narrow);

// The wrappers: the W function when the system's W functions work, else its A twin with the
// strings converted to the system's ANSI code page (or, for the string functions, our own
// UTF-16 code). They take and return what the W function does.

// Without strings: the A call with the same arguments. The window and class longs are
// pointer-sized: the Ptr forms where the system exports them, the plain ones on 32-bit.
LRESULT WinDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinDispatchMessage(const MSG* message);
LONG_PTR WinGetWindowLong(HWND window, int index);
BOOL WinIsDialogMessage(HWND dialog, MSG* message);
HCURSOR WinLoadCursor(HINSTANCE instance, LPCWSTR name);
HICON WinLoadIcon(HINSTANCE instance, LPCWSTR name);
BOOL WinPeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove);
BOOL WinPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ULONG_PTR WinSetClassLong(HWND window, int index, LONG_PTR value);
LONG_PTR WinSetWindowLong(HWND window, int index, LONG_PTR value);
BOOL WinSystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);
int WinTranslateAccelerator(HWND window, HACCEL table, MSG* message);

// With strings or records that carry strings.
HDC WinCreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
HANDLE WinCreateFile(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                     DWORD flags, HANDLE templateFile);
HFONT WinCreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                    DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                    DWORD pitchAndFamily, LPCWSTR face);
HWND WinCreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL WinDeleteFile(LPCWSTR name);
UINT WinDragQueryFile(HDROP drop, UINT index, LPWSTR buffer, UINT capacity);
BOOL WinEnumDisplayDevices(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* out, DWORD flags);
BOOL WinEnumDisplaySettings(LPCWSTR device, DWORD mode, DEVMODEW* out);
HANDLE WinFindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL WinFindNextFile(HANDLE find, WIN32_FIND_DATAW* data);
HWND WinFindWindow(LPCWSTR className, LPCWSTR windowName);
// Narrow path: returns the narrow call's count doubled.
DWORD WinGetCurrentDirectory(DWORD capacity, LPWSTR buffer);
DWORD WinGetGlyphOutline(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                         const MAT2* matrix);
BOOL WinGetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
HMODULE WinGetModuleHandle(LPCWSTR name);
BOOL WinGetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
// Whether the system has the switch of desktop composition at all.
bool WinDwmCompositionOffered();
UINT WinGetTempFileName(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name);
// Narrow path: returns the narrow call's result.
DWORD WinGetTempPath(DWORD capacity, LPWSTR buffer);
BOOL WinGetTextExtentPoint32(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL WinGetTextMetrics(HDC dc, TEXTMETRICW* metrics);
BOOL WinGetVersionEx(OSVERSIONINFOW* info);
int WinMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
void WinOutputDebugString(LPCWSTR text);
LONG WinRegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD capacity);
LONG WinRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG WinRegOpenKey(HKEY key, LPCWSTR subKey, HKEY* result);
LONG WinRegQueryValueEx(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
ATOM WinRegisterClassEx(const WNDCLASSEXW* windowClass);
BOOL WinSetCurrentDirectory(LPCWSTR path);
BOOL WinSetWindowText(HWND window, LPCWSTR text);
BOOL WinTextOut(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL WinUnregisterClass(LPCWSTR className, HINSTANCE instance);
BOOL WinVerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask);

// Our own UTF-16 code in place of the narrow call: ASCII case folding, ordinal comparison.
DWORD WinCharLowerBuff(LPWSTR text, DWORD length);
int WinLstrcmp(LPCWSTR a, LPCWSTR b);
LPWSTR WinLstrcpy(LPWSTR destination, LPCWSTR source);
LPWSTR WinLstrcpyn(LPWSTR destination, LPCWSTR source, int capacity);
int WinLstrlen(LPCWSTR text);

// Without the W functions these give up: 0 and -1.
DWORD WinGetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags);
int WinEnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM user, DWORD flags);

}  // namespace Platform::Native
