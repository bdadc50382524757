/*
 * Reads facts about the running Windows system and process: the OS version three ways, the display
 * DPI, the processor count, physical memory, the working set and the Documents folder. Most calls
 * go through the WinApi() table of system functions. The working-set and folder queries instead
 * look their functions up by name once and keep them in function-local statics. OsVersion reports
 * the raw results of GetVersionEx, RtlGetVersion and VerifyVersionInfo side by side and leaves the
 * caller to weigh them. ReleaseSystemFunctions unloads the table through WinApiUnload.
 */
#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

// alloc-ok-file: texts of the system's making (its version, its folders), of a few hundred units at most

namespace Platform::Native {

namespace {

// Widens each unit up to and including the terminator, copying at most 128 units. If the source
// has no terminator within those 128, the last unit is forced to 0, so the result is always
// terminated: a 130-unit text keeps 127 units.
void CopyServicePack(const WCHAR* from, char16_t (&to)[128]) {
    for (int i = 0; i < 128; ++i) {
        to[i] = char16_t(from[i]);
        if (from[i] == 0) return;
    }
    to[127] = 0;
}

}  // namespace

// out is reset first, so a route that is unavailable leaves its fields zero or false. The call
// returns false only when GetVersionEx itself fails.
bool Win32SystemInfo::OsVersion(OsVersionRaw& out) {
    out = OsVersionRaw{};
    auto& api = WinApi();

    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!WinGetVersionEx(&info)) return false;
    out.platformId = info.dwPlatformId;
    out.major = info.dwMajorVersion;
    out.minor = info.dwMinorVersion;
    out.build = info.dwBuildNumber;
    CopyServicePack(info.szCSDVersion, out.servicePack);

    // RtlGetVersion returns 0 on success. Its figures go into separate rtl fields, and
    // rtlAvailable tells whether they were filled.
    if (api.RtlGetVersion) {
        OSVERSIONINFOW real{};
        real.dwOSVersionInfoSize = sizeof real;
        if (api.RtlGetVersion(&real) == 0) {
            out.rtlAvailable = true;
            out.rtlMajor = real.dwMajorVersion;
            out.rtlMinor = real.dwMinorVersion;
            out.rtlBuild = real.dwBuildNumber;
            CopyServicePack(real.szCSDVersion, out.rtlServicePack);
        }
    }
    // Which VerifyVersionInfo entry must exist depends on the character set the table uses (useW),
    // and VerSetConditionMask is needed as well.
    const bool canVerify = api.useW ? api.VerifyVersionInfoW != nullptr : api.VerifyVersionInfoA != nullptr;
    if (canVerify && api.VerSetConditionMask) {
        out.verifyAvailable = true;
        // Applies the same comparison to both major and minor. For test(6, 3, VER_GREATER_EQUAL),
        // a 6.3 system passes and a 6.2 system fails.
        auto test = [&](DWORD major, DWORD minor, BYTE condition) {
            OSVERSIONINFOEXW wanted{};
            wanted.dwOSVersionInfoSize = sizeof wanted;
            wanted.dwMajorVersion = major;
            wanted.dwMinorVersion = minor;
            ULONGLONG conditions = api.VerSetConditionMask(0, VER_MAJORVERSION, condition);
            conditions = api.VerSetConditionMask(conditions, VER_MINORVERSION, condition);
            return WinVerifyVersionInfo(&wanted, VER_MAJORVERSION | VER_MINORVERSION, conditions) != FALSE;
        };
        out.verifyAbove10_0 = test(10, 0, VER_GREATER);
        out.verifyAtLeast10_0 = test(10, 0, VER_GREATER_EQUAL);
        out.verifyAtLeast6_4 = test(6, 4, VER_GREATER_EQUAL);
        out.verifyAtLeast6_3 = test(6, 3, VER_GREATER_EQUAL);
    }
    return true;
}

int Win32SystemInfo::DisplayDpi() {
    // A process the system scales reads 96 whatever the display: ensuring the table declares
    // the process system-DPI aware first, so the layer draws at the display's own DPI.
    auto& api = WinApi();
    // Falls back to 96 when no screen DC can be had or when the capability reads 0 or less.
    HDC screen = api.GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = api.GetDeviceCaps(screen, LOGPIXELSX);
    api.ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

int Win32SystemInfo::LogicalProcessorCount() {
    SYSTEM_INFO info{};
    WinApi().GetSystemInfo(&info);
    return int(info.dwNumberOfProcessors);
}

void Win32SystemInfo::ReleaseSystemFunctions() {
    WinApiUnload();
}

// The static_assert backs the reinterpret_cast between char16_t and WCHAR. A null text is sent as
// an empty string.
void Win32SystemInfo::DebuggerOutput(const char16_t* text) {
    static_assert(sizeof(WCHAR) == sizeof(char16_t));
    WinOutputDebugString(reinterpret_cast<LPCWSTR>(text ? text : u""));
}

}  // namespace Platform::Native

namespace Platform {

bool PhysicalMemoryQuery(uint64_t& total, uint64_t& available) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // On failure, total and available are left untouched.
    if (!GlobalMemoryStatusEx(&status)) return false;
    total = status.ullTotalPhys;
    available = status.ullAvailPhys;
    return true;
}

}  // namespace Platform

namespace Platform {

namespace {

// Looked up by name: the table of system functions does not list these two, and linking
// their libraries would add imports for two calls.
template <class Function>
Function SystemInfoProcedure(const wchar_t* module, const char* name) {
    // Takes an already loaded module first and loads it only if absent. The module is not freed
    // here.
    HMODULE library = GetModuleHandleW(module);
    if (!library) library = LoadLibraryW(module);
    return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

// Follows the field layout of PROCESS_MEMORY_COUNTERS. cb is set to its size before the call.
struct SystemInfoProcessCounters {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};

}  // namespace

uint32_t ProcessIdQuery() {
    return uint32_t(GetCurrentProcessId());
}

bool ProcessWorkingSetQuery(uint64_t& bytes) {
    using Query = BOOL(WINAPI*)(HANDLE, SystemInfoProcessCounters*, DWORD);
    // Resolved once, on the first call: the K32 name in kernel32 first, then the psapi export. A
    // null result is kept, so every later call returns false at once.
    static const Query query = [] {
        auto found = SystemInfoProcedure<Query>(L"kernel32.dll", "K32GetProcessMemoryInfo");
        return found ? found : SystemInfoProcedure<Query>(L"psapi.dll", "GetProcessMemoryInfo");
    }();
    if (!query) return false;
    SystemInfoProcessCounters counters{};
    counters.cb = sizeof counters;
    if (!query(GetCurrentProcess(), &counters, sizeof counters)) return false;
    bytes = counters.WorkingSetSize;
    return true;
}

bool DocumentsFolderQuery(std::string& out) {
    using Query = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    static const Query query = SystemInfoProcedure<Query>(L"shell32.dll", "SHGetFolderPathW");
    if (!query) return false;
    wchar_t path[MAX_PATH + 1] = {};
    constexpr int kPersonalFolder = 5;  // CSIDL_PERSONAL
    if (query(nullptr, kPersonalFolder, nullptr, 0, path) != S_OK) return false;
    std::wstring text(path);
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    out = Native::Narrow(text);
    return !out.empty();
}

}  // namespace Platform
