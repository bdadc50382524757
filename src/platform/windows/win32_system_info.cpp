#include "platform/windows/native.h"

namespace Platform::Native {

namespace {

template <typename Function>
Function Lookup(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    return handle ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

void CopyServicePack(const WCHAR* from, char16_t (&to)[128]) {
    for (int i = 0; i < 128; ++i) {
        to[i] = char16_t(from[i]);
        if (from[i] == 0) return;
    }
    to[127] = 0;
}

}  // namespace

bool Win32SystemInfo::OsVersion(OsVersionRaw& out) {
    out = OsVersionRaw{};
    using GetVersionExFn = BOOL(WINAPI*)(OSVERSIONINFOW*);
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using VerifyFn = BOOL(WINAPI*)(OSVERSIONINFOEXW*, DWORD, DWORDLONG);
    using MaskFn = ULONGLONG(WINAPI*)(ULONGLONG, DWORD, BYTE);

    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    auto getVersion = Lookup<GetVersionExFn>(L"kernel32.dll", "GetVersionExW");
    if (!getVersion || !getVersion(&info)) return false;
    out.platformId = info.dwPlatformId;
    out.major = info.dwMajorVersion;
    out.minor = info.dwMinorVersion;
    out.build = info.dwBuildNumber;
    CopyServicePack(info.szCSDVersion, out.servicePack);

    if (auto rtl = Lookup<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion")) {
        OSVERSIONINFOW real{};
        real.dwOSVersionInfoSize = sizeof real;
        if (rtl(&real) == 0) {
            out.rtlAvailable = true;
            out.rtlMajor = real.dwMajorVersion;
            out.rtlMinor = real.dwMinorVersion;
            out.rtlBuild = real.dwBuildNumber;
            CopyServicePack(real.szCSDVersion, out.rtlServicePack);
        }
    }
    auto verify = Lookup<VerifyFn>(L"kernel32.dll", "VerifyVersionInfoW");
    auto mask = Lookup<MaskFn>(L"kernel32.dll", "VerSetConditionMask");
    if (verify && mask) {
        out.verifyAvailable = true;
        auto test = [&](DWORD major, DWORD minor, BYTE condition) {
            OSVERSIONINFOEXW wanted{};
            wanted.dwOSVersionInfoSize = sizeof wanted;
            wanted.dwMajorVersion = major;
            wanted.dwMinorVersion = minor;
            ULONGLONG conditions = mask(0, VER_MAJORVERSION, condition);
            conditions = mask(conditions, VER_MINORVERSION, condition);
            return verify(&wanted, VER_MAJORVERSION | VER_MINORVERSION, conditions) != FALSE;
        };
        out.verifyAbove10_0 = test(10, 0, VER_GREATER);
        out.verifyAtLeast10_0 = test(10, 0, VER_GREATER_EQUAL);
        out.verifyAtLeast6_4 = test(6, 4, VER_GREATER_EQUAL);
        out.verifyAtLeast6_3 = test(6, 3, VER_GREATER_EQUAL);
    }
    return true;
}

int Win32SystemInfo::DisplayDpi() {
    // A process the system scales reads 96 whatever the display: the layer draws at the
    // display's own DPI, so the process declares itself system-DPI aware first.
    using AwarenessFn = HRESULT(WINAPI*)(int);
    static const bool aware = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        auto set = shcore ? reinterpret_cast<AwarenessFn>(
                                reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")))
                          : nullptr;
        return set && SUCCEEDED(set(1));
    }();
    (void)aware;
    HDC screen = GetDC(nullptr);
    if (!screen) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

int Win32SystemInfo::LogicalProcessorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return int(info.dwNumberOfProcessors);
}

}  // namespace Platform::Native
