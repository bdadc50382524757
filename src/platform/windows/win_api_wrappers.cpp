// The W-or-A wrappers of the Win32 function table. The narrow paths serve systems whose W
// functions do not work: strings go to the system's ANSI code page and back.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/file_system.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

namespace {

// Size of the stack buffer in NarrowText and NarrowBuffer. NarrowText needs length * 6 + 16 bytes,
// so strings of up to 82 units stay on the stack: 82 * 6 + 16 = 508.
constexpr size_t kLocalBytes = 512;

// Counts UTF-16 units up to the terminator, not counting it. The text must not be null: callers
// check first.
size_t WideLength(LPCWSTR text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A UTF-16 string in the ANSI code page for the length of one A call. The buffer holds the
// worst case of six bytes a unit; short strings stay on the stack.
class NarrowText {
public:
    enum class Kind { Text, Name };  // a Name may be an atom or resource number: passed unchanged

    // A null text leaves text_ null and failed_ false, so the A call gets a null pointer just as
    // the W call would have.
    explicit NarrowText(LPCWSTR text, Kind kind = Kind::Text) {
        if (!text) return;
        // IS_INTRESOURCE holds when the pointer value fits in 16 bits. Such a value is an integer,
        // not text, so it is cast through unchanged and never read.
        if (kind == Kind::Name && IS_INTRESOURCE(text)) {
            text_ = reinterpret_cast<LPCSTR>(text);
            return;
        }
        Convert(text, WideLength(text));
    }
    // A counted string, not necessarily terminated.
    NarrowText(LPCWSTR text, int count) {
        // A null text or a negative count leaves text_ null and Bytes() zero without failing.
        // Callers then pass an empty string with a count of 0.
        if (!text || count < 0) return;
        Convert(text, size_t(count));
    }
    // heap_ is set only when Convert took the heap path. Otherwise it stays null and free does
    // nothing.
    ~NarrowText() { std::free(heap_); }
    NarrowText(const NarrowText&) = delete;
    NarrowText& operator=(const NarrowText&) = delete;

    bool Failed() const { return failed_; }
    LPCSTR Get() const { return text_; }
    // The narrow byte count without the terminator. It is the count that counted A calls need,
    // which may differ from the unit count the caller gave.
    int Bytes() const { return bytes_; }

private:
    void Convert(LPCWSTR text, size_t length) {
        // The A conversion takes int sizes, so length * 6 + 16 must not pass INT_MAX. A longer
        // text is a failure rather than a wrapped size.
        if (length > (size_t(INT_MAX) - 16) / 6) {
            failed_ = true;
            return;
        }
        // Six bytes a unit plus slack. For example, 10 units need 76 bytes and stay in local_,
        // while 100 units need 616 bytes and go to the heap.
        const size_t capacity = length * 6 + 16;
        char* buffer = local_;
        if (capacity > kLocalBytes) {
            heap_ = static_cast<char*>(std::malloc(capacity));
            if (!heap_) {
                failed_ = true;
                return;
            }
            buffer = heap_;
        }
        // One byte of the capacity is held back so the terminator always fits. An empty text skips
        // the call. A conversion that returns 0 yields an empty string, not a failure.
        bytes_ = length == 0
                     ? 0
                     : WideCharToMultiByte(CP_ACP, 0, text, int(length), buffer, int(capacity - 1), nullptr, nullptr);
        // bytes_ is at most capacity - 1, so this index is inside the buffer.
        buffer[bytes_] = 0;
        text_ = buffer;
    }

    // Inline storage that text_ points into when the converted text fits.
    char local_[kLocalBytes];
    // Owned heap storage, freed by the destructor; it stays null for short texts.
    char* heap_ = nullptr;
    // What Get() returns. It points to local_ or heap_, holds an integer name cast as a pointer,
    // or is null for a null input.
    LPCSTR text_ = nullptr;
    int bytes_ = 0;
    // Set only when the length guard trips or malloc fails. Callers turn it into the failure value
    // of the call they wrap.
    bool failed_ = false;
};

// A narrow buffer for an A call to write into.
class NarrowBuffer {
public:
    // Requests above kLocalBytes go to the heap. Smaller ones use local_, since data_ starts
    // there.
    explicit NarrowBuffer(size_t bytes) : size_(bytes) {
        if (bytes > kLocalBytes) {
            heap_ = static_cast<char*>(std::malloc(bytes));
            // If malloc fails, data_ becomes null and Failed() reports it.
            data_ = heap_;
        }
        // The buffer starts as an empty string, so it reads as empty text even if the A call
        // writes nothing into it.
        if (data_ && bytes) data_[0] = 0;
    }
    ~NarrowBuffer() { std::free(heap_); }
    NarrowBuffer(const NarrowBuffer&) = delete;
    NarrowBuffer& operator=(const NarrowBuffer&) = delete;

    // True only when a heap allocation failed; the stack path never fails.
    bool Failed() const { return data_ == nullptr; }
    char* Get() { return data_; }
    size_t Size() const { return size_; }

private:
    char local_[kLocalBytes];
    char* heap_ = nullptr;
    // local_ is declared before data_, so this default points at storage that already exists.
    char* data_ = local_;
    // The size that was asked for, even when the stack is used. Callers pass it to the A call as
    // the buffer size.
    size_t size_;
};

// Converts `bytes` narrow bytes into `out` (capacity units), cutting what does not fit; the
// result is always terminated when capacity > 0. Returns the units written before the terminator.
int WidenCounted(const char* text, int bytes, LPWSTR out, int capacity) {
    // With no room at all, nothing is written, not even a terminator.
    if (!out || capacity <= 0) return 0;
    // A null or empty narrow text gives an empty, terminated result.
    if (!text || bytes <= 0) {
        out[0] = 0;
        return 0;
    }
    auto& api = WinApi();
    // First call measures the units the whole text needs.
    const int need = api.MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
    int written = 0;
    // need < capacity means the text and its terminator fit. For example, with capacity 10 and
    // need 9, all 9 units are written and out[9] becomes the terminator.
    if (need < capacity) {
        written = api.MultiByteToWideChar(CP_ACP, 0, text, bytes, out, capacity);
    } else if (need > 0) {
        // The whole text, then its start: a text whose copy cannot be had comes out empty.
        try {
            std::wstring whole(size_t(need), L'\0');
            api.MultiByteToWideChar(CP_ACP, 0, text, bytes, whole.data(), need);
            // Only capacity - 1 units are kept. For example, with need 12 and capacity 10, 9 units
            // are copied and the terminator goes at out[9]. If need is 0 or less, the conversion
            // failed and the result stays empty.
            written = capacity - 1;
            std::memcpy(out, whole.data(), size_t(written) * sizeof(wchar_t));
        } catch (const std::bad_alloc&) {
            written = 0;
        }
    }
    // Ends every path with a terminator; written is always below capacity.
    out[written] = 0;
    return written;
}

// A null text counts as zero bytes, so the output becomes an empty string.
int WidenString(const char* text, LPWSTR out, int capacity) {
    return WidenCounted(text, text ? int(std::strlen(text)) : 0, out, capacity);
}

// A fixed-size narrow field (char or BYTE), terminated or not, into a fixed-size wide field.
template <typename Byte, size_t N, size_t M>
void WidenField(const Byte (&from)[N], WCHAR (&to)[M]) {
    // Only byte-sized element types may be reinterpreted as char here.
    static_assert(sizeof(Byte) == 1);
    const char* bytes = reinterpret_cast<const char*>(from);
    // strnlen stops at N, so a field that fills its array without a terminator is read no further
    // than its end. The wide copy is cut to M - 1 units and terminated.
    WidenCounted(bytes, int(strnlen(bytes, N)), to, int(M));
}

// The reverse of WidenField: a fixed wide field into a fixed narrow field, cut to fit and always
// terminated.
template <typename Byte, size_t N, size_t M>
void NarrowField(const WCHAR (&from)[N], Byte (&to)[M]) {
    static_assert(sizeof(Byte) == 1);
    // The length is bounded by N, so an unterminated wide field is read no further than its array.
    size_t length = 0;
    while (length < N && from[length] != 0) ++length;
    std::string narrow;
    if (length) {
        // Measures the narrow bytes first. A failed measure, 0 or less, leaves the string empty.
        const int need = WideCharToMultiByte(CP_ACP, 0, from, int(length), nullptr, 0, nullptr, nullptr);
        narrow.resize(size_t(need > 0 ? need : 0));  // alloc-ok: a field of N units
        if (need > 0) WideCharToMultiByte(CP_ACP, 0, from, int(length), narrow.data(), need, nullptr, nullptr);
    }
    // Keeps at most M - 1 bytes so the terminator fits. For example, 40 narrow bytes into a
    // 32-byte field keep 31.
    const size_t n = narrow.size() < M ? narrow.size() : M - 1;
    std::memcpy(to, narrow.data(), n);
    to[n] = 0;
}

// The number of UTF-16 units of the narrow text: what a W call would have counted.
int WideCount(const char* text, int bytes) {
    // A null or empty text counts as 0. A failed conversion also returns 0.
    if (!text || bytes <= 0) return 0;
    return WinApi().MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
}

// Widens one byte of the code page to a single unit, for the character fields of the text metrics.
WCHAR WidenByte(BYTE byte) {
    // Bytes below 0x80 are the same in every ANSI code page, so they map directly with no call.
    // For example, 0x41 becomes L'A'.
    if (byte < 0x80) return byte;
    WCHAR wide = 0;
    const char narrow = char(byte);
    // If the code page does not give exactly one unit, the byte value itself is used as the unit.
    return WinApi().MultiByteToWideChar(CP_ACP, 0, &narrow, 1, &wide, 1) == 1 ? wide : WCHAR(byte);
}

// The parts of the display-mode records around their two names have the same layout.
void DevModeToNarrow(const DEVMODEW& from, DEVMODEA& to) {
    // Zeroing first leaves every field that the source record does not reach at zero.
    to = DEVMODEA{};
    NarrowField(from.dmDeviceName, to.dmDeviceName);
    // This block runs from dmSpecVersion up to dmFormName. It includes dmSize and dmDriverExtra,
    // which is why both are set again below.
    std::memcpy(&to.dmSpecVersion, &from.dmSpecVersion,
                offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
    NarrowField(from.dmFormName, to.dmFormName);
    // An older, shorter record ends early: only the fields it holds are read.
    const size_t tail = sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels);
    // The bytes past dmLogPixels that the source's dmSize says it holds. A record ending at or
    // before dmLogPixels copies none of them.
    const size_t present =
        from.dmSize > offsetof(DEVMODEW, dmLogPixels) ? from.dmSize - offsetof(DEVMODEW, dmLogPixels) : 0;
    std::memcpy(&to.dmLogPixels, &from.dmLogPixels, present < tail ? present : tail);
    // Overwrites the copied source size: the narrow record is always the full DEVMODEA.
    to.dmSize = sizeof(DEVMODEA);
    // Driver-private bytes after the record are not carried over, so none are declared.
    to.dmDriverExtra = 0;
}

// The caller's dmSize and dmDriverExtra are saved before the middle copy overwrites them. dmSize
// must be set by the caller, because it limits how much of the tail is written.
void DevModeToWide(const DEVMODEA& from, DEVMODEW& to) {
    const WORD size = to.dmSize, extra = to.dmDriverExtra;
    WidenField(from.dmDeviceName, to.dmDeviceName);
    std::memcpy(&to.dmSpecVersion, &from.dmSpecVersion,
                offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    WidenField(from.dmFormName, to.dmFormName);
    const size_t tail = sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels);
    // Writes only as far into the tail as the caller's record declares. For example, a dmSize that
    // ends at dmLogPixels gets no tail bytes.
    const size_t room = size > offsetof(DEVMODEW, dmLogPixels) ? size - offsetof(DEVMODEW, dmLogPixels) : 0;
    std::memcpy(&to.dmLogPixels, &from.dmLogPixels, room < tail ? room : tail);
    // Restores the caller's own size and extra fields after the block copy.
    to.dmSize = size;
    to.dmDriverExtra = extra;
}

// Copied field by field, because the name arrays differ in element width and so the layouts
// differ.
void FindDataToWide(const WIN32_FIND_DATAA& from, WIN32_FIND_DATAW& to) {
    to.dwFileAttributes = from.dwFileAttributes;
    to.ftCreationTime = from.ftCreationTime;
    to.ftLastAccessTime = from.ftLastAccessTime;
    to.ftLastWriteTime = from.ftLastWriteTime;
    to.nFileSizeHigh = from.nFileSizeHigh;
    to.nFileSizeLow = from.nFileSizeLow;
    to.dwReserved0 = from.dwReserved0;
    to.dwReserved1 = from.dwReserved1;
    // Both name fields are widened and cut to the wide arrays' sizes.
    WidenField(from.cFileName, to.cFileName);
    WidenField(from.cAlternateFileName, to.cAlternateFileName);
}

}  // namespace

// ---- without strings

LRESULT WinDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // useW is read on every call and picks the W function or its A twin. The message-only wrappers
    // below pass their arguments through unchanged either way.
    auto& api = WinApi();
    return api.useW ? api.DefWindowProcW(window, message, wParam, lParam)
                    : api.DefWindowProcA(window, message, wParam, lParam);
}

LRESULT WinDispatchMessage(const MSG* message) {
    auto& api = WinApi();
    return api.useW ? api.DispatchMessageW(message) : api.DispatchMessageA(message);
}

LONG_PTR WinGetWindowLong(HWND window, int index) {
    auto& api = WinApi();
    // If the table has no GetWindowLongPtr entry, it is null, and the 32-bit GetWindowLong is used
    // instead.
    if (api.useW)
        return api.GetWindowLongPtrW ? api.GetWindowLongPtrW(window, index) : api.GetWindowLongW(window, index);
    return api.GetWindowLongPtrA ? api.GetWindowLongPtrA(window, index) : api.GetWindowLongA(window, index);
}

BOOL WinIsDialogMessage(HWND dialog, MSG* message) {
    auto& api = WinApi();
    return api.useW ? api.IsDialogMessageW(dialog, message) : api.IsDialogMessageA(dialog, message);
}

HCURSOR WinLoadCursor(HINSTANCE instance, LPCWSTR name) {
    auto& api = WinApi();
    if (api.useW) return api.LoadCursorW(instance, name);
    // Kind::Name lets predefined cursor identifiers through as integers. Only real text is
    // converted.
    const NarrowText narrow(name, NarrowText::Kind::Name);
    return narrow.Failed() ? nullptr : api.LoadCursorA(instance, narrow.Get());
}

HICON WinLoadIcon(HINSTANCE instance, LPCWSTR name) {
    auto& api = WinApi();
    if (api.useW) return api.LoadIconW(instance, name);
    const NarrowText narrow(name, NarrowText::Kind::Name);
    return narrow.Failed() ? nullptr : api.LoadIconA(instance, narrow.Get());
}

BOOL WinPeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    auto& api = WinApi();
    return api.useW ? api.PeekMessageW(message, window, first, last, remove)
                    : api.PeekMessageA(message, window, first, last, remove);
}

BOOL WinPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& api = WinApi();
    return api.useW ? api.PostMessageW(window, message, wParam, lParam)
                    : api.PostMessageA(window, message, wParam, lParam);
}

LRESULT WinSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& api = WinApi();
    return api.useW ? api.SendMessageW(window, message, wParam, lParam)
                    : api.SendMessageA(window, message, wParam, lParam);
}

ULONG_PTR WinSetClassLong(HWND window, int index, LONG_PTR value) {
    auto& api = WinApi();
    // The 32-bit fallback takes a LONG, so the value is cut to 32 bits on that path.
    if (api.useW)
        return api.SetClassLongPtrW ? api.SetClassLongPtrW(window, index, value)
                                    : api.SetClassLongW(window, index, LONG(value));
    return api.SetClassLongPtrA ? api.SetClassLongPtrA(window, index, value)
                                : api.SetClassLongA(window, index, LONG(value));
}

LONG_PTR WinSetWindowLong(HWND window, int index, LONG_PTR value) {
    auto& api = WinApi();
    if (api.useW)
        return api.SetWindowLongPtrW ? api.SetWindowLongPtrW(window, index, value)
                                     : api.SetWindowLongW(window, index, LONG(value));
    return api.SetWindowLongPtrA ? api.SetWindowLongPtrA(window, index, value)
                                 : api.SetWindowLongA(window, index, LONG(value));
}

BOOL WinSystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni) {
    auto& api = WinApi();
    return api.useW ? api.SystemParametersInfoW(action, uiParam, pvParam, winIni)
                    : api.SystemParametersInfoA(action, uiParam, pvParam, winIni);
}

int WinTranslateAccelerator(HWND window, HACCEL table, MSG* message) {
    auto& api = WinApi();
    return api.useW ? api.TranslateAcceleratorW(window, table, message)
                    : api.TranslateAcceleratorA(window, table, message);
}

// ---- with strings

HDC WinCreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode) {
    auto& api = WinApi();
    if (api.useW) return api.CreateDCW(driver, device, port, mode);
    // Null strings stay null, and each conversion is checked before the A call.
    const NarrowText narrowDriver(driver), narrowDevice(device), narrowPort(port);
    if (narrowDriver.Failed() || narrowDevice.Failed() || narrowPort.Failed()) return nullptr;
    // narrowMode is filled only when mode is given. Its address is passed only in that case, so an
    // unfilled record is never read.
    DEVMODEA narrowMode;
    if (mode) DevModeToNarrow(*mode, narrowMode);
    return api.CreateDCA(narrowDriver.Get(), narrowDevice.Get(), narrowPort.Get(), mode ? &narrowMode : nullptr);
}

HANDLE WinCreateFile(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                     DWORD flags, HANDLE templateFile) {
    auto& api = WinApi();
    if (api.useW) return api.CreateFileW(name, access, share, security, disposition, flags, templateFile);
    // A null name passes through as null.
    const NarrowText narrow(name);
    // Failure of CreateFile is the invalid handle, not null.
    if (narrow.Failed()) return INVALID_HANDLE_VALUE;
    return api.CreateFileA(narrow.Get(), access, share, security, disposition, flags, templateFile);
}

HFONT WinCreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                    DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                    DWORD pitchAndFamily, LPCWSTR face) {
    auto& api = WinApi();
    if (api.useW)
        return api.CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                               outPrecision, clipPrecision, quality, pitchAndFamily, face);
    const NarrowText narrow(face);
    if (narrow.Failed()) return nullptr;
    return api.CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                           outPrecision, clipPrecision, quality, pitchAndFamily, narrow.Get());
}

HWND WinCreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    auto& api = WinApi();
    if (api.useW)
        return api.CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                                   param);
    // The class may be an atom, so it is a Name. The window title is always plain text.
    const NarrowText narrowClass(className, NarrowText::Kind::Name), narrowName(windowName);
    if (narrowClass.Failed() || narrowName.Failed()) return nullptr;
    return api.CreateWindowExA(exStyle, narrowClass.Get(), narrowName.Get(), style, x, y, width, height, parent, menu,
                               instance, param);
}

BOOL WinDeleteFile(LPCWSTR name) {
    auto& api = WinApi();
    if (api.useW) return api.DeleteFileW(name);
    const NarrowText narrow(name);
    return narrow.Failed() ? FALSE : api.DeleteFileA(narrow.Get());
}

UINT WinDragQueryFile(HDROP drop, UINT index, LPWSTR buffer, UINT capacity) {
    auto& api = WinApi();
    if (api.useW) return api.DragQueryFileW(drop, index, buffer, capacity);
    // This index asks for the number of dropped files. No text is involved, so the count is passed
    // straight back.
    if (index == 0xFFFFFFFFu) return api.DragQueryFileA(drop, index, nullptr, 0);
    // The first A call returns the byte length of the name without its terminator.
    const UINT bytes = api.DragQueryFileA(drop, index, nullptr, 0);
    // Zero means no such file. The upper bound keeps bytes + 1 within int for the widening below.
    if (bytes == 0 || bytes > UINT(INT_MAX) - 1) return 0;
    // One extra byte holds the terminator that the second A call writes.
    NarrowBuffer narrow(size_t(bytes) + 1);
    if (narrow.Failed()) return 0;
    const UINT got = api.DragQueryFileA(drop, index, narrow.Get(), bytes + 1);
    // A result above the measured length is treated as failure, like a zero result.
    if (got == 0 || got > bytes) return 0;
    // Without a buffer the W call reports the length in units.
    if (!buffer || capacity == 0) return UINT(WideCount(narrow.Get(), int(got)));
    // Returns the units actually written. For example, with capacity 5 and a name of 8 units, 4
    // units and a terminator are written and 4 is returned.
    return UINT(WidenCounted(narrow.Get(), int(got), buffer, int(capacity > INT_MAX ? INT_MAX : capacity)));
}

BOOL WinEnumDisplayDevices(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* out, DWORD flags) {
    auto& api = WinApi();
    if (api.useW) return api.EnumDisplayDevicesW(device, index, out, flags);
    // The W call would write into out, so a null record fails without calling the A function.
    if (!out) return FALSE;
    const NarrowText narrow(device);
    if (narrow.Failed()) return FALSE;
    DISPLAY_DEVICEA found{};
    // cb tells the A call that the full narrow record is available.
    found.cb = sizeof found;
    if (!api.EnumDisplayDevicesA(narrow.Get(), index, &found, flags)) return FALSE;
    // Fields past the caller's record size are left alone.
    auto fits = [&](size_t end) { return out->cb >= end; };
    // Each field is written only when out->cb reaches the start of the next field, which is the
    // end of this one. For example, a cb ending at StateFlags gets only DeviceName and
    // DeviceString.
    if (fits(offsetof(DISPLAY_DEVICEW, DeviceString))) WidenField(found.DeviceName, out->DeviceName);
    if (fits(offsetof(DISPLAY_DEVICEW, StateFlags))) WidenField(found.DeviceString, out->DeviceString);
    if (fits(offsetof(DISPLAY_DEVICEW, DeviceID))) out->StateFlags = found.StateFlags;
    if (fits(offsetof(DISPLAY_DEVICEW, DeviceKey))) WidenField(found.DeviceID, out->DeviceID);
    if (fits(sizeof(DISPLAY_DEVICEW))) WidenField(found.DeviceKey, out->DeviceKey);
    return TRUE;
}

BOOL WinEnumDisplaySettings(LPCWSTR device, DWORD mode, DEVMODEW* out) {
    auto& api = WinApi();
    if (api.useW) return api.EnumDisplaySettingsW(device, mode, out);
    // DevModeToWide reads out->dmSize, so a null record fails here instead of being dereferenced.
    if (!out) return FALSE;
    const NarrowText narrow(device);
    if (narrow.Failed()) return FALSE;
    DEVMODEA found{};
    // The narrow record is always asked for in full. DevModeToWide then cuts it to the caller's
    // declared size.
    found.dmSize = sizeof found;
    if (!api.EnumDisplaySettingsA(narrow.Get(), mode, &found)) return FALSE;
    DevModeToWide(found, *out);
    return TRUE;
}

HANDLE WinFindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    auto& api = WinApi();
    if (api.useW) return api.FindFirstFileW(pattern, data);
    const NarrowText narrow(pattern);
    // A null data pointer fails before the search opens, so no handle is opened that would then be
    // left unclosed.
    if (narrow.Failed() || !data) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA found{};
    HANDLE find = api.FindFirstFileA(narrow.Get(), &found);
    // The caller's record is filled only when the search succeeds.
    if (find != INVALID_HANDLE_VALUE) FindDataToWide(found, *data);
    return find;
}

BOOL WinFindNextFile(HANDLE find, WIN32_FIND_DATAW* data) {
    auto& api = WinApi();
    if (api.useW) return api.FindNextFileW(find, data);
    // The W call would write into data, so a null record fails without moving the search along.
    if (!data) return FALSE;
    WIN32_FIND_DATAA found{};
    if (!api.FindNextFileA(find, &found)) return FALSE;
    FindDataToWide(found, *data);
    return TRUE;
}

HWND WinFindWindow(LPCWSTR className, LPCWSTR windowName) {
    auto& api = WinApi();
    if (api.useW) return api.FindWindowW(className, windowName);
    // Same split as creating a window: the class name may be an atom, and the title is text.
    const NarrowText narrowClass(className, NarrowText::Kind::Name), narrowName(windowName);
    if (narrowClass.Failed() || narrowName.Failed()) return nullptr;
    return api.FindWindowA(narrowClass.Get(), narrowName.Get());
}

DWORD WinGetCurrentDirectory(DWORD capacity, LPWSTR buffer) {
    auto& api = WinApi();
    if (api.useW) return api.GetCurrentDirectoryW(capacity, buffer);
    // The narrow directory is read into a fixed 1024-byte stack buffer.
    char narrow[1024];
    // On success this is the byte length without the terminator. If the buffer is too small, it is
    // the byte size needed, including the terminator.
    const DWORD got = api.GetCurrentDirectoryA(sizeof narrow, narrow);
    // A directory longer than the narrow buffer leaves the caller's buffer untouched.
    if (got == 0 || got >= sizeof narrow) return got * 2;
    // Widened into the caller's buffer and cut to its capacity, always terminated.
    if (buffer && capacity > 0) WidenCounted(narrow, int(got), buffer, int(capacity > INT_MAX ? INT_MAX : capacity));
    // Both return paths give twice the narrow byte count. For example, a 20-byte directory reports
    // 40.
    return got * 2;
}

DWORD WinGetGlyphOutline(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                         const MAT2* matrix) {
    auto& api = WinApi();
    if (api.useW) return api.GetGlyphOutlineW(dc, character, format, metrics, size, buffer, matrix);
    // With GGO_GLYPH_INDEX the value is a glyph index, not a character, so it is passed on
    // unchanged.
    UINT code = character;
    if (!(format & GGO_GLYPH_INDEX)) {
        // The narrow code: one byte, or lead byte × 256 + trail byte in a double-byte page.
        WCHAR units[2];
        int count = 1;
        // A code point above the 16-bit range is split into a surrogate pair. For example, U+1F600
        // gives 0xF600 after subtracting 0x10000; 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600
        // & 0x3FF is 0x200, giving 0xDE00.
        if (character >= 0x10000 && character <= 0x10FFFF) {
            units[0] = WCHAR(0xD800 + ((character - 0x10000) >> 10));
            units[1] = WCHAR(0xDC00 + ((character - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = WCHAR(character);
        }
        char bytes[8];
        // n is the number of narrow bytes. If the conversion fails, n is 0 and the code stays 0.
        const int n = WideCharToMultiByte(CP_ACP, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
        code = 0;
        // Bytes are folded in with the lead byte high. For example, the bytes 0x82 0xA0 give
        // 0x82A0.
        for (int i = 0; i < n; ++i) code = code << 8 | BYTE(bytes[i]);
    }
    return api.GetGlyphOutlineA(dc, code, format, metrics, size, buffer, matrix);
}

BOOL WinGetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
    auto& api = WinApi();
    if (api.useW) return api.GetMenuItemInfoW(menu, item, byPosition, info);
    if (!info) return FALSE;
    // The two records differ only in the type of the text pointer.
    static_assert(sizeof(MENUITEMINFOA) == sizeof(MENUITEMINFOW));
    MENUITEMINFOA narrow;
    // Starts from the caller's record, so cbSize, fMask and the other inputs reach the A call
    // unchanged.
    std::memcpy(&narrow, info, sizeof narrow);
    // When no text is asked for, one A call does all the work, and its record is copied back
    // whole.
    if (!(info->fMask & (MIIM_STRING | MIIM_TYPE))) {
        if (!api.GetMenuItemInfoA(menu, item, byPosition, &narrow)) return FALSE;
        std::memcpy(info, &narrow, sizeof narrow);
        return TRUE;
    }
    // The caller's text pointer and capacity are saved, because the record is later overwritten by
    // the narrow one.
    LPWSTR callerText = info->dwTypeData;
    const UINT callerUnits = info->cch;
    // First the kind and the length of the text, then the text into a narrow buffer.
    narrow.dwTypeData = nullptr;
    narrow.cch = 0;
    if (!api.GetMenuItemInfoA(menu, item, byPosition, &narrow)) return FALSE;
    // With MIIM_STRING the data is always text. With only MIIM_TYPE, a bitmap, separator or
    // owner-drawn item has no string in dwTypeData, so the record comes back without widening.
    const bool isText =
        (info->fMask & MIIM_STRING) || (narrow.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)) == 0;
    if (!isText) {
        std::memcpy(info, &narrow, sizeof narrow);
        return TRUE;
    }
    // After the first call, cch holds the byte length of the text without its terminator.
    const UINT bytes = narrow.cch;
    if (bytes > UINT(INT_MAX) - 1) return FALSE;
    NarrowBuffer text(size_t(bytes) + 1);
    if (text.Failed()) return FALSE;
    // An empty text needs no second call: NarrowBuffer already holds an empty string.
    if (bytes > 0) {
        narrow.dwTypeData = text.Get();
        narrow.cch = bytes + 1;
        if (!api.GetMenuItemInfoA(menu, item, byPosition, &narrow)) return FALSE;
    }
    // Bounded by the measured byte count, in case the second call wrote a shorter text.
    const int length = int(strnlen(text.Get(), bytes));
    std::memcpy(info, &narrow, sizeof narrow);
    // The caller's wide buffer goes back in place of the narrow buffer, which is freed on return.
    info->dwTypeData = callerText;
    // Without a buffer the W call reports the length in units.
    if (callerText && callerUnits > 0)
        info->cch =
            UINT(WidenCounted(text.Get(), length, callerText, int(callerUnits > INT_MAX ? INT_MAX : callerUnits)));
    else
        info->cch = UINT(WideCount(text.Get(), length));
    return TRUE;
}

HMODULE WinGetModuleHandle(LPCWSTR name) {
    auto& api = WinApi();
    if (api.useW) return api.GetModuleHandleW(name);
    const NarrowText narrow(name);
    return narrow.Failed() ? nullptr : api.GetModuleHandleA(narrow.Get());
}

// Only reports whether the table resolved DwmEnableComposition; there is no W or A variant.
bool WinDwmCompositionOffered() {
    return WinApi().DwmEnableComposition != nullptr;
}

BOOL WinGetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    auto& api = WinApi();
    if (api.useW) return api.GetMonitorInfoW(monitor, info);
    if (!info) return FALSE;
    // A plain MONITORINFO holds no strings, so the caller's record goes straight to the A call.
    if (info->cbSize < sizeof(MONITORINFOEXW)) return api.GetMonitorInfoA(monitor, info);
    MONITORINFOEXA narrow{};
    narrow.cbSize = sizeof narrow;
    if (!api.GetMonitorInfoA(monitor, &narrow)) return FALSE;
    // This reinterpretation relies on the cbSize check above, which showed the caller's record is
    // at least a MONITORINFOEXW.
    auto* wide = reinterpret_cast<MONITORINFOEXW*>(info);
    wide->rcMonitor = narrow.rcMonitor;
    wide->rcWork = narrow.rcWork;
    wide->dwFlags = narrow.dwFlags;
    WidenField(narrow.szDevice, wide->szDevice);
    return TRUE;
}

UINT WinGetTempFileName(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name) {
    auto& api = WinApi();
    if (api.useW) return api.GetTempFileNameW(folder, prefix, unique, name);
    const NarrowText narrowFolder(folder), narrowPrefix(prefix);
    if (narrowFolder.Failed() || narrowPrefix.Failed() || !name) return 0;
    // The narrow result is read into a zeroed stack buffer one byte longer than MAX_PATH.
    char narrow[MAX_PATH + 1] = {};
    const UINT result = api.GetTempFileNameA(narrowFolder.Get(), narrowPrefix.Get(), unique, narrow);
    // The W function requires a name buffer of MAX_PATH units, so the widened name is cut to that
    // room.
    if (result) WidenString(narrow, name, MAX_PATH);
    return result;
}

DWORD WinGetTempPath(DWORD capacity, LPWSTR buffer) {
    auto& api = WinApi();
    if (api.useW) return api.GetTempPathW(capacity, buffer);
    // The narrow path is read into a stack buffer with room for kTemporaryDirectoryUnits bytes
    // plus a terminator.
    char narrow[kTemporaryDirectoryUnits + 1];
    const DWORD got = api.GetTempPathA(DWORD(kTemporaryDirectoryUnits), narrow);
    // As much as the room or more is the room the folder would need: nothing was written.
    if (got == 0 || got >= kTemporaryDirectoryUnits) return got;
    if (buffer && capacity > 0) WidenCounted(narrow, int(got), buffer, int(capacity > INT_MAX ? INT_MAX : capacity));
    // The value returned is the narrow byte count.
    return got;
}

BOOL WinGetTextExtentPoint32(HDC dc, LPCWSTR text, int count, SIZE* size) {
    auto& api = WinApi();
    if (api.useW) return api.GetTextExtentPoint32W(dc, text, count, size);
    // Uses the counted constructor. A null text or a negative count becomes an empty string with a
    // count of 0.
    const NarrowText narrow(text, count);
    if (narrow.Failed()) return FALSE;
    // The A call counts bytes, so the converted byte count is passed rather than the caller's unit
    // count.
    return api.GetTextExtentPoint32A(dc, narrow.Get() ? narrow.Get() : "", narrow.Bytes(), size);
}

BOOL WinGetTextMetrics(HDC dc, TEXTMETRICW* metrics) {
    auto& api = WinApi();
    if (api.useW) return api.GetTextMetricsW(dc, metrics);
    if (!metrics) return FALSE;
    // Most fields share types between the two records and copy directly. The four character fields
    // are bytes here and are widened with WidenByte.
    TEXTMETRICA narrow{};
    if (!api.GetTextMetricsA(dc, &narrow)) return FALSE;
    metrics->tmHeight = narrow.tmHeight;
    metrics->tmAscent = narrow.tmAscent;
    metrics->tmDescent = narrow.tmDescent;
    metrics->tmInternalLeading = narrow.tmInternalLeading;
    metrics->tmExternalLeading = narrow.tmExternalLeading;
    metrics->tmAveCharWidth = narrow.tmAveCharWidth;
    metrics->tmMaxCharWidth = narrow.tmMaxCharWidth;
    metrics->tmWeight = narrow.tmWeight;
    metrics->tmOverhang = narrow.tmOverhang;
    metrics->tmDigitizedAspectX = narrow.tmDigitizedAspectX;
    metrics->tmDigitizedAspectY = narrow.tmDigitizedAspectY;
    metrics->tmFirstChar = WidenByte(narrow.tmFirstChar);
    metrics->tmLastChar = WidenByte(narrow.tmLastChar);
    metrics->tmDefaultChar = WidenByte(narrow.tmDefaultChar);
    metrics->tmBreakChar = WidenByte(narrow.tmBreakChar);
    metrics->tmItalic = narrow.tmItalic;
    metrics->tmUnderlined = narrow.tmUnderlined;
    metrics->tmStruckOut = narrow.tmStruckOut;
    metrics->tmPitchAndFamily = narrow.tmPitchAndFamily;
    metrics->tmCharSet = narrow.tmCharSet;
    return TRUE;
}

BOOL WinGetVersionEx(OSVERSIONINFOW* info) {
    auto& api = WinApi();
    if (api.useW) return api.GetVersionExW(info);
    // Any record smaller than the plain wide one is rejected, and the last error is set as the
    // system call would set it.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The extended record gets its extra fields too; the plain one asks for 148 bytes.
    const bool extended = info->dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXW);
    OSVERSIONINFOEXA narrow{};
    // Pins the plain narrow size that the comment above states.
    static_assert(sizeof(OSVERSIONINFOA) == 148);
    narrow.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
    // The extended record begins with the plain layout, so it can be passed as the plain type with
    // its size field saying which one it is.
    if (!api.GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&narrow))) return FALSE;
    info->dwMajorVersion = narrow.dwMajorVersion;
    info->dwMinorVersion = narrow.dwMinorVersion;
    info->dwBuildNumber = narrow.dwBuildNumber;
    info->dwPlatformId = narrow.dwPlatformId;
    WidenField(narrow.szCSDVersion, info->szCSDVersion);
    // Only a caller whose record was large enough for the extended fields gets them written.
    if (extended) {
        auto* wide = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        wide->wServicePackMajor = narrow.wServicePackMajor;
        wide->wServicePackMinor = narrow.wServicePackMinor;
        wide->wSuiteMask = narrow.wSuiteMask;
        wide->wProductType = narrow.wProductType;
        wide->wReserved = narrow.wReserved;
    }
    return TRUE;
}

int WinMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    auto& api = WinApi();
    if (api.useW) return api.MessageBoxW(owner, text, caption, type);
    const NarrowText narrowText(text), narrowCaption(caption);
    // 0 is the failure value of MessageBox.
    if (narrowText.Failed() || narrowCaption.Failed()) return 0;
    return api.MessageBoxA(owner, narrowText.Get(), narrowCaption.Get(), type);
}

void WinOutputDebugString(LPCWSTR text) {
    auto& api = WinApi();
    if (api.useW) return api.OutputDebugStringW(text);
    const NarrowText narrow(text);
    // A null text is sent as an empty string. A failed conversion sends nothing.
    if (!narrow.Failed()) api.OutputDebugStringA(narrow.Get() ? narrow.Get() : "");
}

LONG WinRegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD capacity) {
    auto& api = WinApi();
    if (api.useW) return api.RegEnumKeyW(key, index, name, capacity);
    // The capacity must be non-zero, and capped at INT_MAX / 6, which keeps the doubled buffer
    // size well inside int.
    if (!name || capacity == 0 || capacity > DWORD(INT_MAX) / 6) return ERROR_INVALID_PARAMETER;
    // Each unit of the caller's room may take a double-byte character.
    NarrowBuffer narrow(size_t(capacity) * 2 + 1);
    if (narrow.Failed()) return ERROR_NOT_ENOUGH_MEMORY;
    // The narrow buffer's whole size is offered to the A call.
    const LONG result = api.RegEnumKeyA(key, index, narrow.Get(), DWORD(narrow.Size()));
    if (result != ERROR_SUCCESS) return result;
    // Bounded by the buffer size, so an unterminated result is read no further than the buffer.
    const int length = int(strnlen(narrow.Get(), narrow.Size()));
    // A name needing as many units as the capacity leaves no room for the terminator. For example,
    // an 8-unit name with capacity 8 reports ERROR_MORE_DATA and writes nothing.
    if (WideCount(narrow.Get(), length) >= int(capacity)) return ERROR_MORE_DATA;
    WidenCounted(narrow.Get(), length, name, int(capacity));
    return ERROR_SUCCESS;
}

LONG WinRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result) {
    auto& api = WinApi();
    if (api.useW) return api.RegOpenKeyExW(key, subKey, options, access, result);
    const NarrowText narrow(subKey);
    // The only ways the conversion fails are the length guard and a failed allocation, both
    // reported here as lack of memory.
    if (narrow.Failed()) return ERROR_NOT_ENOUGH_MEMORY;
    return api.RegOpenKeyExA(key, narrow.Get(), options, access, result);
}

LONG WinRegOpenKey(HKEY key, LPCWSTR subKey, HKEY* result) {
    auto& api = WinApi();
    if (api.useW) return api.RegOpenKeyW(key, subKey, result);
    const NarrowText narrow(subKey);
    if (narrow.Failed()) return ERROR_NOT_ENOUGH_MEMORY;
    return api.RegOpenKeyA(key, narrow.Get(), result);
}

LONG WinRegQueryValueEx(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    auto& api = WinApi();
    if (api.useW) return api.RegQueryValueExW(key, name, reserved, type, data, size);
    const NarrowText narrow(name);
    if (narrow.Failed()) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD kind = 0, bytes = 0;
    // The first query asks only for the type and the byte size, with no data buffer.
    LONG result = api.RegQueryValueExA(key, narrow.Get(), reserved, &kind, nullptr, &bytes);
    if (result != ERROR_SUCCESS) return result;
    if (type) *type = kind;
    const bool text = kind == REG_SZ || kind == REG_EXPAND_SZ || kind == REG_MULTI_SZ;
    // Non-string values have no encoding to change, so the caller's own arguments go to the A
    // call.
    if (!text) return api.RegQueryValueExA(key, narrow.Get(), reserved, type, data, size);
    // Strings come back narrow: read them whole, then widen into the caller's bytes.
    NarrowBuffer value(size_t(bytes) + 2);
    if (value.Failed()) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD got = bytes;
    result = api.RegQueryValueExA(key, narrow.Get(), reserved, nullptr, reinterpret_cast<BYTE*>(value.Get()), &got);
    if (result != ERROR_SUCCESS) return result;
    // Keeps got within the measured size, so the two terminators written below stay inside the
    // buffer.
    if (got > bytes) got = bytes;
    value.Get()[got] = 0;
    value.Get()[got + 1] = 0;
    // Stored terminators are kept as they are: they convert unit for unit.
    const int units = WideCount(value.Get(), int(got));
    // The size is in bytes: two per unit. For example, the 5 bytes of "abcd" plus its stored
    // terminator become 5 units and need 10 bytes.
    const DWORD need = DWORD(units) * sizeof(WCHAR);
    // Without a size, a data buffer cannot be checked for room. Asking only for the type succeeds.
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD room = *size;
    *size = need;
    if (!data) return ERROR_SUCCESS;
    if (need > room) return ERROR_MORE_DATA;
    // Exactly got bytes are converted, so the result ends with a terminator only if the value
    // stored one.
    if (units > 0) api.MultiByteToWideChar(CP_ACP, 0, value.Get(), int(got), reinterpret_cast<LPWSTR>(data), units);
    return ERROR_SUCCESS;
}

ATOM WinRegisterClassEx(const WNDCLASSEXW* windowClass) {
    auto& api = WinApi();
    if (api.useW) return api.RegisterClassExW(windowClass);
    if (!windowClass) return 0;
    // The menu and class names may be resource numbers or atoms. Both NarrowText objects outlive
    // the A call, which reads the pointers taken from them.
    const NarrowText menuName(windowClass->lpszMenuName, NarrowText::Kind::Name);
    const NarrowText className(windowClass->lpszClassName, NarrowText::Kind::Name);
    if (menuName.Failed() || className.Failed()) return 0;
    // Zeroed, then copied field by field. The two string pointers are the only fields whose type
    // differs between the records.
    WNDCLASSEXA narrow{};
    narrow.cbSize = sizeof narrow;
    narrow.style = windowClass->style;
    narrow.lpfnWndProc = windowClass->lpfnWndProc;
    narrow.cbClsExtra = windowClass->cbClsExtra;
    narrow.cbWndExtra = windowClass->cbWndExtra;
    narrow.hInstance = windowClass->hInstance;
    narrow.hIcon = windowClass->hIcon;
    narrow.hCursor = windowClass->hCursor;
    narrow.hbrBackground = windowClass->hbrBackground;
    narrow.lpszMenuName = menuName.Get();
    narrow.lpszClassName = className.Get();
    narrow.hIconSm = windowClass->hIconSm;
    return api.RegisterClassExA(&narrow);
}

BOOL WinSetCurrentDirectory(LPCWSTR path) {
    auto& api = WinApi();
    if (api.useW) return api.SetCurrentDirectoryW(path);
    // A null path passes through as null. A failed conversion reports FALSE without calling the A
    // function.
    const NarrowText narrow(path);
    return narrow.Failed() ? FALSE : api.SetCurrentDirectoryA(narrow.Get());
}

BOOL WinSetWindowText(HWND window, LPCWSTR text) {
    auto& api = WinApi();
    if (api.useW) return api.SetWindowTextW(window, text);
    const NarrowText narrow(text);
    return narrow.Failed() ? FALSE : api.SetWindowTextA(window, narrow.Get());
}

BOOL WinTextOut(HDC dc, int x, int y, LPCWSTR text, int count) {
    auto& api = WinApi();
    if (api.useW) return api.TextOutW(dc, x, y, text, count);
    // As with the text extent: counted conversion, and an empty string with a count of 0 for a
    // null text or a negative count.
    const NarrowText narrow(text, count);
    if (narrow.Failed()) return FALSE;
    return api.TextOutA(dc, x, y, narrow.Get() ? narrow.Get() : "", narrow.Bytes());
}

BOOL WinUnregisterClass(LPCWSTR className, HINSTANCE instance) {
    auto& api = WinApi();
    if (api.useW) return api.UnregisterClassW(className, instance);
    // The class may be an atom, so it is converted as a Name.
    const NarrowText narrow(className, NarrowText::Kind::Name);
    return narrow.Failed() ? FALSE : api.UnregisterClassA(narrow.Get(), instance);
}

BOOL WinVerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) {
    auto& api = WinApi();
    if (api.useW) return api.VerifyVersionInfoW(info, typeMask, conditionMask);
    if (!info) return FALSE;
    // The narrow copy is built from the caller's record field by field, with the service-pack text
    // narrowed and cut to fit.
    OSVERSIONINFOEXA narrow{};
    narrow.dwOSVersionInfoSize = sizeof narrow;
    narrow.dwMajorVersion = info->dwMajorVersion;
    narrow.dwMinorVersion = info->dwMinorVersion;
    narrow.dwBuildNumber = info->dwBuildNumber;
    narrow.dwPlatformId = info->dwPlatformId;
    NarrowField(info->szCSDVersion, narrow.szCSDVersion);
    narrow.wServicePackMajor = info->wServicePackMajor;
    narrow.wServicePackMinor = info->wServicePackMinor;
    narrow.wSuiteMask = info->wSuiteMask;
    narrow.wProductType = info->wProductType;
    narrow.wReserved = info->wReserved;
    return api.VerifyVersionInfoA(&narrow, typeMask, conditionMask);
}

// ---- our own UTF-16 string code

DWORD WinCharLowerBuff(LPWSTR text, DWORD length) {
    auto& api = WinApi();
    // The narrow path does not call the A function; it works on the wide text directly.
    if (api.useW) return api.CharLowerBuffW(text, length);
    if (!text) return 0;
    // Bounded by the length as well as the terminator: the buffer need not be terminated.
    for (DWORD i = 0; i < length && text[i] != 0; ++i)
        if (text[i] >= L'A' && text[i] <= L'Z') text[i] = WCHAR(text[i] + 0x20);
    // Returns the length it was given, even when a terminator ended the loop earlier.
    return length;
}

int WinLstrcmp(LPCWSTR a, LPCWSTR b) {
    auto& api = WinApi();
    if (api.useW) return api.lstrcmpW(a, b);
    // Two nulls compare equal, and a null sorts before any string.
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    // The units are compared by code value as unsigned numbers. For example, "ab" against "ac"
    // stops at index 1 and gives -1, and "a" against "ab" compares the terminator 0 with 'b' and
    // also gives -1.
    const unsigned left = a[i], right = b[i];
    return left < right ? -1 : left > right ? 1 : 0;
}

LPWSTR WinLstrcpy(LPWSTR destination, LPCWSTR source) {
    auto& api = WinApi();
    if (api.useW) return api.lstrcpyW(destination, source);
    if (!destination || !source) return nullptr;
    // The do-while copies the terminator too. The destination must have room for the whole source.
    size_t i = 0;
    do destination[i] = source[i];
    while (source[i++] != 0);
    return destination;
}

LPWSTR WinLstrcpyn(LPWSTR destination, LPCWSTR source, int capacity) {
    auto& api = WinApi();
    if (api.useW) return api.lstrcpynW(destination, source, capacity);
    if (!destination || !source) return nullptr;
    // A capacity of zero or less writes nothing and returns the destination.
    if (capacity <= 0) return destination;
    // As lstrcpyn: at most capacity - 1 units, always terminated.
    int i = 0;
    // For example, capacity 4 and "hello" give "hel" followed by a terminator.
    for (; i < capacity - 1 && source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
    return destination;
}

int WinLstrlen(LPCWSTR text) {
    auto& api = WinApi();
    if (api.useW) return api.lstrlenW(text);
    // A null text has length 0.
    return text ? int(WideLength(text)) : 0;
}

// ---- no narrow path

DWORD WinGetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results, DWORD flags) {
    auto& api = WinApi();
    // On the narrow path nothing is measured, and 0 is returned, the call's failure value.
    return api.useW ? api.GetCharacterPlacementW(dc, text, count, maxExtent, results, flags) : 0;
}

int WinEnumFontFamiliesEx(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM user, DWORD flags) {
    auto& api = WinApi();
    // On the narrow path no fonts are enumerated, no callback runs, and -1 is returned.
    return api.useW ? api.EnumFontFamiliesExW(dc, font, callback, user, flags) : -1;
}

}  // namespace Platform::Native
