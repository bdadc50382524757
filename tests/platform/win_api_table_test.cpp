/*
 * Checks the table of Windows functions the program loads by name, on Windows builds only. The
 * name list kWinApiNames holds each module followed by its functions, and each entry's offset must
 * name one field of WIN_API_TABLE, in list order; loading must agree with GetProcAddress, repeat
 * without change, clear fully and survive threads racing into it. With the narrow path forced by
 * WinApiForceNarrowForTesting, each Win wrapper must give what the wide system call gives for the
 * same wide text, in and out. Last, the temporary folder is read through a fake GetTempPathW put
 * into the live table.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/file/platform_file.h"
#include "platform/services.h"
#include "platform/windows/win_api_table.h"
// After windows.h.
#include <shlobj.h>

namespace Platform::Native {
namespace {

// ---- the table of names

struct ModuleExpect {
    // A module as the list names it, the number of function entries that follow it before the next
    // module, and the first and last of those functions.
    const char* module;
    size_t count;
    const char* first;
    const char* last;
};

// In list order. The counts sum to 361; "ole32.dll" and "Ole32.dll" are two entries of their own,
// since names are compared case by case and each has its own handle field.
const ModuleExpect kModules[] = {
    {"ws2_32.dll", 24, "WSAGetLastError", "setsockopt"},
    {"Imm32.dll", 11, "ImmAssociateContext", "ImmSetCompositionStringW"},
    {"winmm.dll", 15, "timeSetEvent", "waveOutReset"},
    {"kernel32.dll", 90, "GetModuleHandleA", "MultiByteToWideChar"},
    {"ole32.dll", 7, "CoCreateInstance", "CLSIDFromString"},
    {"oleaut32.dll", 4, "SysAllocString", "VariantInit"},
    {"comctl32.dll", 1, "InitCommonControls", "InitCommonControls"},
    {"Ole32.dll", 2, "CoSetProxyBlanket", "PropVariantClear"},
    {"User32.dll", 138, "WINNLSEnableIME", "UnregisterTouchWindow"},
    {"gdi32.dll", 39, "AddFontMemResourceEx", "GetKerningPairsW"},
    {"advapi32.dll", 8, "RegOpenKeyA", "RegQueryValueExW"},
    {"shell32.dll", 4, "DragQueryFileA", "DragAcceptFiles"},
    {"ntdll.dll", 1, "RtlGetVersion", "RtlGetVersion"},
    {"Mfplat.dll", 7, "MFStartup", "MFInvokeCallback"},
    {"Mfreadwrite.dll", 2, "MFCreateSourceReaderFromURL", "MFCreateSourceReaderFromByteStream"},
    {"Propsys.dll", 1, "PropVariantToInt64", "PropVariantToInt64"},
    {"usp10.dll", 2, "ScriptItemize", "ScriptShape"},
    {"shcore.dll", 3, "SetProcessDpiAwareness", "GetDpiForMonitor"},
    {"dwmapi.dll", 2, "DwmEnableComposition", "DwmGetWindowAttribute"},
};

// A module entry and the function entries that follow it in the list.
struct Group {
    const WinApiName* module;
    std::vector<const WinApiName*> functions;
};

// One pass over the list: a module entry opens a group and each function entry joins the newest
// group, so ws2_32.dll's group takes the 24 functions up to setsockopt and Imm32.dll starts the
// next. Function entries before the first module would be dropped; the first test asserts the list
// opens with a module.
std::vector<Group> Groups() {
    std::vector<Group> groups;
    for (size_t i = 0; i < kWinApiNameCount; ++i) {
        if (kWinApiNames[i].isModule)
            groups.push_back({&kWinApiNames[i], {}});
        else if (!groups.empty())
            groups.back().functions.push_back(&kWinApiNames[i]);
    }
    return groups;
}

// Reads the pointer-sized field at a byte offset taken from the name list; memcpy copies the bytes
// without treating the record as an array of pointers.
void* PointerAt(size_t offset) {
    void* value;
    std::memcpy(&value, reinterpret_cast<const char*>(&g_WinApi) + offset, sizeof value);
    return value;
}

// The whole record as bytes, flags included, for byte-for-byte comparisons.
std::vector<unsigned char> TableBytes() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&g_WinApi);
    return std::vector<unsigned char>(bytes, bytes + sizeof g_WinApi);
}

TEST(WinApiNames, NineteenModulesOf361FunctionsInLoadOrder) {
    // Nineteen module entries plus 361 function entries make 380; each group's size and end names
    // are then checked against kModules in order.
    ASSERT_EQ(kWinApiNameCount, 19u + 361u);
    ASSERT_TRUE(kWinApiNames[0].isModule) << "the list opens with a module";
    const std::vector<Group> groups = Groups();
    ASSERT_EQ(groups.size(), std::size(kModules));
    size_t total = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(kModules[i].module);
        EXPECT_STREQ(groups[i].module->name, kModules[i].module);
        ASSERT_EQ(groups[i].functions.size(), kModules[i].count);
        EXPECT_STREQ(groups[i].functions.front()->name, kModules[i].first);
        EXPECT_STREQ(groups[i].functions.back()->name, kModules[i].last);
        total += groups[i].functions.size();
    }
    EXPECT_EQ(total, 361u);
}

TEST(WinApiNames, EveryFieldOfTheRecordIsNamedOnceAndTheOrderFollowsTheList) {
    // Two flags, then one handle or pointer per name: nothing unnamed, nothing named twice.
    EXPECT_EQ(sizeof(WIN_API_TABLE), offsetof(WIN_API_TABLE, hws2_32) + kWinApiNameCount * sizeof(void*));
    // Entry i sits i pointers after hws2_32, so list order is field order: entry 0 is the
    // ws2_32.dll handle, entry 1 the field of WSAGetLastError, and the record ends just after
    // entry 379. Names are compared only with entries of their own kind, and case-sensitively.
    for (size_t i = 0; i < kWinApiNameCount; ++i) {
        EXPECT_EQ(kWinApiNames[i].offset, offsetof(WIN_API_TABLE, hws2_32) + i * sizeof(void*)) << kWinApiNames[i].name;
        for (size_t j = 0; j < i; ++j) {
            if (kWinApiNames[i].isModule == kWinApiNames[j].isModule) {
                EXPECT_STRNE(kWinApiNames[i].name, kWinApiNames[j].name);
            }
        }
    }
    // Spot checks of names bound to their fields.
    const struct {
        const char* name;
        size_t offset;
    } kBound[] = {
        {"CreateWindowExW", offsetof(WIN_API_TABLE, CreateWindowExW)},
        {"GetCurrentDirectoryW", offsetof(WIN_API_TABLE, GetCurrentDirectoryW)},
        {"Ole32.dll", offsetof(WIN_API_TABLE, hOle32)},
        {"ole32.dll", offsetof(WIN_API_TABLE, hole32)},
        {"GetKerningPairsW", offsetof(WIN_API_TABLE, GetKerningPairsW)},
        {"DwmGetWindowAttribute", offsetof(WIN_API_TABLE, DwmGetWindowAttribute)},
    };
    // Each name is looked up through the whole list, and every entry carrying it must hold the
    // offset of the field of that name; the two casings of ole32 must reach two different handle
    // fields.
    for (const auto& bound : kBound) {
        bool found = false;
        for (size_t i = 0; i < kWinApiNameCount; ++i)
            if (std::strcmp(kWinApiNames[i].name, bound.name) == 0) {
                EXPECT_EQ(kWinApiNames[i].offset, bound.offset) << bound.name;
                found = true;
            }
        EXPECT_TRUE(found) << bound.name;
    }
}

// ---- loading

class WinApiLoading : public ::testing::Test {
protected:
    // WinApiEnsure before and after each test, so every test starts with a loaded table and leaves
    // one behind even when it unloaded it.
    void SetUp() override { WinApiEnsure(); }
    void TearDown() override { WinApiEnsure(); }
};

TEST_F(WinApiLoading, CoreModulesMatchGetProcAddress) {
    ASSERT_EQ(g_WinApi.loaded, 1);
    for (const Group& group : Groups()) {
        const std::string module = group.module->name;
        // Only kernel32.dll, User32.dll and gdi32.dll are compared; GetModuleHandleA must find
        // each already in the process, and the table's handle field must equal that handle.
        if (module != "kernel32.dll" && module != "User32.dll" && module != "gdi32.dll") continue;
        HMODULE handle = GetModuleHandleA(module.c_str());
        ASSERT_NE(handle, nullptr) << module;
        EXPECT_EQ(PointerAt(group.module->offset), static_cast<void*>(handle)) << module;
        for (const WinApiName* function : group.functions) {
            void* expected = reinterpret_cast<void*>(GetProcAddress(handle, function->name));
            // A name the system does not export stays null, as the loader leaves it.
            EXPECT_EQ(PointerAt(function->offset), expected) << function->name;
            // Only 64-bit builds require every listed function of these three modules to be
            // exported; elsewhere a null entry passes as long as the table agrees with
            // GetProcAddress.
            if (sizeof(void*) == 8) {
                EXPECT_NE(expected, nullptr) << function->name;
            }
        }
    }
    EXPECT_NE(g_WinApi.CreateFileW, nullptr);
    EXPECT_NE(g_WinApi.CreateWindowExW, nullptr);
    EXPECT_NE(g_WinApi.BitBlt, nullptr);
}

TEST_F(WinApiLoading, SecondLoadLeavesTheTableByteForByte) {
    const std::vector<unsigned char> before = TableBytes();
    // Loading an already loaded table returns 0 and changes no byte of it, the flags included.
    EXPECT_EQ(WinApiLoad(), 0);
    EXPECT_EQ(TableBytes(), before);
}

TEST_F(WinApiLoading, UnloadClearsEverythingAndEnsureLoadsAgain) {
    EXPECT_EQ(WinApiUnload(), 0);
    const std::vector<unsigned char> cleared = TableBytes();
    // After an unload every byte is zero, the loaded and useW flags among them.
    for (size_t i = 0; i < cleared.size(); ++i) ASSERT_EQ(cleared[i], 0) << "byte " << i;
    EXPECT_EQ(WinApiUnload(), 0) << "a second unload is harmless";

    // WinApi reloads an unloaded table on first use and returns g_WinApi itself, with the wide
    // path chosen again.
    WIN_API_TABLE& api = WinApi();
    EXPECT_EQ(&api, &g_WinApi);
    EXPECT_EQ(api.loaded, 1);
    EXPECT_EQ(api.useW, 1);
    EXPECT_NE(api.hkernel32, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(api.GetTickCount),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
}

TEST_F(WinApiLoading, ThreadsRacingIntoTheFirstEnsureSeeOneFullTable) {
    // Twenty rounds, each from an unloaded table, so that several threads may enter the first load
    // together.
    for (int round = 0; round < 20; ++round) {
        WinApiUnload();
        std::vector<std::thread> threads;
        std::vector<void*> seen(8);
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = reinterpret_cast<void*>(WinApi().WaitForSingleObject); });
        for (auto& thread : threads) thread.join();
        // Every thread must have seen the final, non-null pointer, so none came back with a table
        // still being filled.
        for (void* pointer : seen) EXPECT_EQ(pointer, reinterpret_cast<void*>(g_WinApi.WaitForSingleObject));
        EXPECT_NE(g_WinApi.WaitForSingleObject, nullptr);
    }
}

TEST_F(WinApiLoading, TheWideProbeFindsWorkingWFunctions) {
    // A loaded table uses the wide functions; forcing the narrow path clears useW, and releasing
    // it runs the probe again and sets it back to 1.
    EXPECT_EQ(g_WinApi.useW, 1);
    // Forcing the narrow path and letting go probes again.
    WinApiForceNarrowForTesting(true);
    EXPECT_EQ(g_WinApi.useW, 0);
    WinApiForceNarrowForTesting(false);
    EXPECT_EQ(g_WinApi.useW, 1);
}

// ---- the narrow paths

std::wstring WideCurrentDirectory() {
    wchar_t buffer[2048];
    // Reference text from the wide system call; the count it returns is kept as the string's
    // length, the terminator left out.
    const DWORD n = GetCurrentDirectoryW(2048, buffer);
    return std::wstring(buffer, n);
}

std::wstring WideTempPath() {
    wchar_t buffer[MAX_PATH + 1];
    // The system's temporary folder, which ends in a backslash, so a file name can be appended
    // directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, n);
}

class WinApiNarrow : public ::testing::Test {
protected:
    // Every test of this fixture runs on the narrow path; TearDown releases it, or later tests
    // would run narrow too.
    void SetUp() override { WinApiForceNarrowForTesting(true); }
    void TearDown() override { WinApiForceNarrowForTesting(false); }

    // A file name the ANSI code page can hold, with a letter beyond ASCII where it has one.
    static std::wstring FileName(const wchar_t* stem) {
        // The process id keeps concurrent runs apart. On code page 1252 the name gains U+00E9,
        // which that page holds, so the conversion to and from narrow text is tried on a non-ASCII
        // letter; other pages get an ASCII name such as tarq_walk_1234.txt.
        std::wstring name = std::wstring(L"tarq_") + stem + L"_" + std::to_wstring(GetCurrentProcessId());
        if (GetACP() == 1252) name += L"_\u00e9";
        return name + L".txt";
    }
};

TEST_F(WinApiNarrow, GetCurrentDirectoryReturnsTheNarrowCountDoubled) {
    char narrow[1024];
    const DWORD bytes = GetCurrentDirectoryA(sizeof narrow, narrow);
    ASSERT_GT(bytes, 0u);
    wchar_t buffer[1024];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The wrapper's count is the narrow byte count doubled, so a 20-byte folder gives 40, while
    // the text written matches the wide call.
    EXPECT_EQ(WinGetCurrentDirectory(1024, buffer), bytes * 2);
    EXPECT_EQ(std::wstring(buffer), WideCurrentDirectory());
    // A buffer too small for the text gets the front of it, terminated.
    wchar_t small[4];
    // A 4-unit buffer holds three units of the folder and its terminator.
    WinGetCurrentDirectory(4, small);
    EXPECT_EQ(std::wstring(small), WideCurrentDirectory().substr(0, 3));
}

TEST_F(WinApiNarrow, SetCurrentDirectoryRoundTrip) {
    const std::wstring before = WideCurrentDirectory();
    const std::wstring temp = WideTempPath();
    ASSERT_TRUE(WinSetCurrentDirectory(temp.c_str()));
    std::wstring now = WideCurrentDirectory();
    // Both sides are compared with one trailing backslash, since the temporary folder ends with
    // one and the current folder need not.
    EXPECT_EQ(now + (now.back() == L'\\' ? L"" : L"\\"), temp + (temp.back() == L'\\' ? L"" : L"\\"));
    ASSERT_TRUE(WinSetCurrentDirectory(before.c_str()));
    EXPECT_EQ(WideCurrentDirectory(), before);
    EXPECT_FALSE(WinSetCurrentDirectory(L"Z:\\no such folder here 8472"));
}

TEST_F(WinApiNarrow, GetTempPathReturnsTheNarrowResult) {
    char narrow[262];
    // The narrow call's byte count is the expected result here, not doubled, and the text must
    // match the wide call.
    const DWORD bytes = GetTempPathA(261, narrow);
    ASSERT_GT(bytes, 0u);
    wchar_t buffer[MAX_PATH + 1];
    EXPECT_EQ(WinGetTempPath(MAX_PATH + 1, buffer), bytes);
    EXPECT_EQ(std::wstring(buffer), WideTempPath());
}

struct StringCase {
    const wchar_t* text;
    int length;
};

TEST_F(WinApiNarrow, StringFunctionsUseOurOwnUtf16Code) {
    // Lengths are counted in UTF-16 units: a surrogate pair and an x give 3, and a null pointer
    // gives 0.
    const StringCase kLengths[] = {{L"", 0}, {L"a", 1}, {L"abc\u3042\u00e9", 5}, {L"\xD83D\xDE00x", 3}};
    for (const auto& c : kLengths) EXPECT_EQ(WinLstrlen(c.text), c.length) << c.length;
    EXPECT_EQ(WinLstrlen(nullptr), 0);

    // Units compared as numbers: "a" follows "B", unlike the system's linguistic order.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        int result;
    } kCompares[] = {
        {L"abc", L"abc", 0}, {L"abc", L"abd", -1}, {L"abd", L"abc", 1},  {L"ab", L"abc", -1},
        {L"abc", L"ab", 1},  {L"a", L"B", 1},      {L"\xFFFF", L"a", 1}, {L"", L"", 0},
    };
    // Results are exactly -1, 0 or 1, not just their signs; 0xFFFF is above 'a' as a number.
    for (const auto& c : kCompares) EXPECT_EQ(WinLstrcmp(c.a, c.b), c.result) << c.a << " " << c.b;

    // Copies: at most capacity - 1 units, always terminated, as the system's own.
    const struct {
        const wchar_t* source;
        int capacity;
    } kCopies[] = {{L"abcdef", 4}, {L"abcdef", 7}, {L"abcdef", 10}, {L"abcdef", 1}, {L"", 3}};
    // Both buffers start as sixteen '#' and are compared whole, so units after the terminator must
    // match too: "abcdef" at capacity 4 gives abc, a terminator and twelve '#'; capacity 1 gives
    // only the terminator.
    for (const auto& c : kCopies) {
        wchar_t ours[16], system[16];
        std::fill(std::begin(ours), std::end(ours), L'#');
        std::fill(std::begin(system), std::end(system), L'#');
        EXPECT_EQ(WinLstrcpyn(ours, c.source, c.capacity), ours);
        lstrcpynW(system, c.source, c.capacity);
        EXPECT_EQ(std::wstring(ours, 16), std::wstring(system, 16)) << c.source << " " << c.capacity;
    }
    wchar_t copy[16];
    EXPECT_EQ(WinLstrcpy(copy, L"xyz"), copy);
    EXPECT_EQ(std::wstring(copy), L"xyz");

    // Lower case: ASCII letters only, within the given length.
    const struct {
        const wchar_t* text;
        DWORD length;
        const wchar_t* expected;
    } kLowers[] = {
        {L"ABCDEF", 6, L"abcdef"},
        {L"ABCDEF", 3, L"abcDEF"},
        {L"A-Z[@]", 6, L"a-z[@]"},
        {L"\u00c9A", 2, L"\u00c9a"},
    };
    for (const auto& c : kLowers) {
        wchar_t buffer[16];
        lstrcpyW(buffer, c.text);
        // The returned count is the length given; '[' and '@' beside the letter range and the
        // accented capital are left as they are.
        EXPECT_EQ(WinCharLowerBuff(buffer, c.length), c.length);
        EXPECT_EQ(std::wstring(buffer), c.expected) << c.text;
    }
    // A buffer without a terminator is touched only within its length.
    wchar_t unterminated[3] = {L'A', L'B', L'C'};
    EXPECT_EQ(WinCharLowerBuff(unterminated, 2), 2u);
    EXPECT_EQ(unterminated[0], L'a');
    EXPECT_EQ(unterminated[1], L'b');
    EXPECT_EQ(unterminated[2], L'C');
}

TEST_F(WinApiNarrow, CreateFindDeleteRoundTrip) {
    const std::wstring name = FileName(L"narrow_file");
    const std::wstring path = WideTempPath() + name;
    // Made with the narrow wrapper and five bytes written, then checked through the wide system
    // calls.
    HANDLE file = WinCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
    CloseHandle(file);

    // The system's wide view of the same file.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(attributes.nFileSizeLow, 5u);

    WIN32_FIND_DATAW found;
    // Filled with 0xCC so a field the wrapper leaves unset does not pass as zero.
    std::memset(&found, 0xCC, sizeof found);
    HANDLE find = WinFindFirstFile(path.c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(found.cFileName), name);
    EXPECT_EQ(found.nFileSizeLow, 5u);
    EXPECT_EQ(found.nFileSizeHigh, 0u);
    EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The exact path matches one file, so there is no next entry.
    EXPECT_FALSE(WinFindNextFile(find, &found));
    FindClose(find);

    EXPECT_TRUE(WinDeleteFile(path.c_str()));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // Once deleted, both a second delete and a search fail.
    EXPECT_FALSE(WinDeleteFile(path.c_str()));
    EXPECT_EQ(WinFindFirstFile(path.c_str(), &found), INVALID_HANDLE_VALUE);
}

TEST_F(WinApiNarrow, FindNextWalksAFolder) {
    // A folder named like the test files under the temporary folder, with three files made by the
    // wide calls; the search goes through the narrow wrappers.
    const std::wstring folder = WideTempPath() + FileName(L"walk");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring names[] = {L"a.txt", L"b.txt", L"c.txt"};
    for (const auto& n : names) {
        HANDLE f = CreateFileW((folder + L"\\" + n).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
    }
    WIN32_FIND_DATAW found;
    HANDLE find = WinFindFirstFile((folder + L"\\*.txt").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> seen;
    // The first entry came with WinFindFirstFile, so the walk records it before asking for the
    // next.
    do seen.push_back(found.cFileName);
    while (WinFindNextFile(find, &found));
    FindClose(find);
    // Find calls promise no order for the entries, so they are sorted before comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<std::wstring>(std::begin(names), std::end(names)));
    for (const auto& n : names) DeleteFileW((folder + L"\\" + n).c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST_F(WinApiNarrow, GetTempFileNameMakesTheFile) {
    const std::wstring folder = WideTempPath();
    wchar_t name[MAX_PATH];
    // A unique number of 0 lets the system choose the number and create the file itself; the name
    // is the folder, the prefix, then that number.
    const UINT unique = WinGetTempFileName(folder.c_str(), L"trq", 0, name);
    ASSERT_NE(unique, 0u);
    const std::wstring made = name;
    EXPECT_EQ(made.substr(0, folder.size()), folder);
    EXPECT_EQ(made.substr(folder.size(), 3), L"trq");
    EXPECT_NE(GetFileAttributesW(made.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(made.c_str());
}

TEST_F(WinApiNarrow, LongTextsTakeAnAllocatedBufferAndStillWork) {
    // HWND_MESSAGE makes a message-only window, never shown, whose text can still be set and read.
    HWND window = WinCreateWindowEx(0, L"STATIC", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                    WinGetModuleHandle(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // 82 units need 508 bytes and fit the stack buffer; 83 and more do not.
    for (size_t length : {size_t(1), size_t(82), size_t(83), size_t(700)}) {
        std::wstring title;
        for (size_t i = 0; i < length; ++i) title += wchar_t(L'a' + i % 26);
        ASSERT_TRUE(WinSetWindowText(window, title.c_str())) << length;
        // Two extra units keep GetWindowTextW from cutting the text short, so any difference comes
        // from the set.
        std::vector<wchar_t> back(length + 2);
        EXPECT_EQ(GetWindowTextW(window, back.data(), int(back.size())), int(length));
        EXPECT_EQ(std::wstring(back.data()), title);
    }
    DestroyWindow(window);

    // A window made with a 650-unit title.
    const std::wstring longTitle(650, L'T');
    // The creation path converts the title too, here 650 units of T.
    window = WinCreateWindowEx(0, L"STATIC", longTitle.c_str(), 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                               WinGetModuleHandle(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<wchar_t> back(700);
    GetWindowTextW(window, back.data(), int(back.size()));
    EXPECT_EQ(std::wstring(back.data()), longTitle);
    DestroyWindow(window);

    // A path of 640 units is too long for the narrow calls: a clean failure.
    const std::wstring longPath = WideTempPath() + std::wstring(640, L'p');
    EXPECT_EQ(WinCreateFile(longPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(WinApiNarrow, NullStringsStayNull) {
    // A null module name stays null and so gives the program's own handle; an unknown name gives
    // null.
    EXPECT_EQ(WinGetModuleHandle(nullptr), GetModuleHandleW(nullptr));
    EXPECT_EQ(WinGetModuleHandle(L"kernel32.dll"), GetModuleHandleW(L"kernel32.dll"));
    EXPECT_EQ(WinGetModuleHandle(L"no_such_module_8472.dll"), nullptr);
}

TEST_F(WinApiNarrow, GetVersionExFillsTheServicePackText) {
    OSVERSIONINFOW wide{};
    wide.dwOSVersionInfoSize = sizeof wide;
    ASSERT_TRUE(GetVersionExW(&wide));

    OSVERSIONINFOW info;
    // Filled with 0xCC so only fields the wrapper writes can match; dwOSVersionInfoSize alone
    // tells it which record it got.
    std::memset(&info, 0xCC, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(WinGetVersionEx(&info));
    EXPECT_EQ(info.dwMajorVersion, wide.dwMajorVersion);
    EXPECT_EQ(info.dwMinorVersion, wide.dwMinorVersion);
    EXPECT_EQ(info.dwBuildNumber, wide.dwBuildNumber);
    EXPECT_EQ(info.dwPlatformId, wide.dwPlatformId);
    EXPECT_EQ(std::wstring(info.szCSDVersion), std::wstring(wide.szCSDVersion));

    // The larger record: the service-pack text and the fields beyond the plain record must come
    // back as the wide call gives them.
    OSVERSIONINFOEXW wideEx{};
    wideEx.dwOSVersionInfoSize = sizeof wideEx;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&wideEx)));
    OSVERSIONINFOEXW ex;
    std::memset(&ex, 0xCC, sizeof ex);
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(WinGetVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    EXPECT_EQ(std::wstring(ex.szCSDVersion), std::wstring(wideEx.szCSDVersion));
    EXPECT_EQ(ex.wProductType, wideEx.wProductType);
    EXPECT_EQ(ex.wServicePackMajor, wideEx.wServicePackMajor);

    OSVERSIONINFOW tooSmall{};
    // A size of 20 bytes is neither record's size, and the wrapper refuses it.
    tooSmall.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(WinGetVersionEx(&tooSmall));
}

TEST_F(WinApiNarrow, VerifyVersionInfoAgreesWithTheWideCall) {
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = 5;
    // Asks for a major version of at least 5: the wrapper must agree with the wide call, and a
    // major version of 99 must fail.
    const DWORDLONG atLeast = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    EXPECT_EQ(WinVerifyVersionInfo(&wanted, VER_MAJORVERSION, atLeast) != FALSE,
              VerifyVersionInfoW(&wanted, VER_MAJORVERSION, atLeast) != FALSE);
    wanted.dwMajorVersion = 99;
    EXPECT_FALSE(WinVerifyVersionInfo(&wanted, VER_MAJORVERSION, atLeast));
}

TEST_F(WinApiNarrow, RegistryStringsComeBackWide) {
    HKEY key = nullptr;
    ASSERT_EQ(
        WinRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    wchar_t wide[256];
    DWORD wideBytes = sizeof wide, wideType = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"ProductName", nullptr, &wideType, reinterpret_cast<BYTE*>(wide), &wideBytes),
              ERROR_SUCCESS);

    DWORD type = 0, bytes = 0;
    // A null buffer asks only for the size, which must be the wide call's byte count, not the
    // narrow one.
    ASSERT_EQ(WinRegQueryValueEx(key, L"ProductName", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(bytes, wideBytes);
    wchar_t ours[256];
    bytes = sizeof ours;
    ASSERT_EQ(WinRegQueryValueEx(key, L"ProductName", nullptr, &type, reinterpret_cast<BYTE*>(ours), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, wideBytes);
    EXPECT_EQ(std::wstring(ours), std::wstring(wide));
    // A 4-byte buffer is too small: ERROR_MORE_DATA, with the needed size in bytes written back.
    bytes = 4;
    EXPECT_EQ(WinRegQueryValueEx(key, L"ProductName", nullptr, &type, reinterpret_cast<BYTE*>(ours), &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(bytes, wideBytes);
    EXPECT_EQ(WinRegQueryValueEx(key, L"NoSuchValue8472", nullptr, &type, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    HKEY root = nullptr;
    ASSERT_EQ(WinRegOpenKey(HKEY_LOCAL_MACHINE, L"Software", &root), ERROR_SUCCESS);
    wchar_t first[256], wideFirst[256];
    // The first subkey, index 0, must have the same name both ways.
    ASSERT_EQ(WinRegEnumKey(root, 0, first, 256), ERROR_SUCCESS);
    ASSERT_EQ(RegEnumKeyW(root, 0, wideFirst, 256), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(first), std::wstring(wideFirst));
    RegCloseKey(root);
}

TEST_F(WinApiNarrow, WindowClassFindAndUnregister) {
    const std::wstring className = L"TarqNarrowClass" + std::to_wstring(GetCurrentProcessId());
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = WinGetModuleHandle(nullptr);
    windowClass.lpszClassName = className.c_str();
    // The class is registered through the narrow wrapper with a wide class name, and the window is
    // created and found by that name.
    const ATOM atom = WinRegisterClassEx(&windowClass);
    ASSERT_NE(atom, 0);
    HWND window = WinCreateWindowEx(0, className.c_str(), L"narrow title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WinFindWindow(className.c_str(), L"narrow title"), window);
    EXPECT_EQ(WinFindWindow(className.c_str(), nullptr), window);
    // An atom passes as it is.
    EXPECT_EQ(WinFindWindow(reinterpret_cast<LPCWSTR>(ULONG_PTR(atom)), nullptr), window);
    wchar_t back[64];
    GetWindowTextW(window, back, 64);
    EXPECT_EQ(std::wstring(back), L"narrow title");
    DestroyWindow(window);
    // Unregistering twice: the second call fails, the class being gone.
    EXPECT_TRUE(WinUnregisterClass(className.c_str(), windowClass.hInstance));
    EXPECT_FALSE(WinUnregisterClass(className.c_str(), windowClass.hInstance));
}

TEST_F(WinApiNarrow, DisplayRecordsComeBackWide) {
    DEVMODEW wide{};
    wide.dmSize = sizeof wide;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &wide));
    DEVMODEW ours{};
    ours.dmSize = sizeof ours;
    // The record given is the wide one; dmSize must still read as its size after the narrow call.
    ASSERT_TRUE(WinEnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &ours));
    EXPECT_EQ(ours.dmPelsWidth, wide.dmPelsWidth);
    EXPECT_EQ(ours.dmPelsHeight, wide.dmPelsHeight);
    EXPECT_EQ(ours.dmBitsPerPel, wide.dmBitsPerPel);
    EXPECT_EQ(std::wstring(ours.dmDeviceName), std::wstring(wide.dmDeviceName));
    EXPECT_EQ(ours.dmSize, sizeof ours);

    DISPLAY_DEVICEW wideDevice{}, device{};
    wideDevice.cb = device.cb = sizeof device;
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &wideDevice, 0));
    // The first display device, index 0, through both calls; names, description and flags must
    // agree.
    ASSERT_TRUE(WinEnumDisplayDevices(nullptr, 0, &device, 0));
    EXPECT_EQ(std::wstring(device.DeviceName), std::wstring(wideDevice.DeviceName));
    EXPECT_EQ(std::wstring(device.DeviceString), std::wstring(wideDevice.DeviceString));
    EXPECT_EQ(device.StateFlags, wideDevice.StateFlags);

    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXW wideMonitor{}, monitorInfo{};
    wideMonitor.cbSize = monitorInfo.cbSize = sizeof monitorInfo;
    ASSERT_TRUE(GetMonitorInfoW(monitor, &wideMonitor));
    // The primary monitor, found at the origin; its device name and right edge are compared.
    ASSERT_TRUE(WinGetMonitorInfo(monitor, &monitorInfo));
    EXPECT_EQ(std::wstring(monitorInfo.szDevice), std::wstring(wideMonitor.szDevice));
    EXPECT_EQ(monitorInfo.rcMonitor.right, wideMonitor.rcMonitor.right);
}

TEST_F(WinApiNarrow, MenuItemTextComesBackWide) {
    HMENU menu = CreateMenu();
    ASSERT_NE(menu, nullptr);
    std::wstring label = L"Open file";
    if (GetACP() == 1252) label += L" \u00e9";
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING | MIIM_ID;
    item.wID = 42;
    item.dwTypeData = label.data();
    ASSERT_TRUE(InsertMenuItemW(menu, 0, TRUE, &item));

    // The length alone, in units.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_ID;
    // With no buffer, cch comes back as the length in units, 9 or 11 with the accent, and
    // dwTypeData stays null.
    ASSERT_TRUE(WinGetMenuItemInfo(menu, 0, TRUE, &info));
    EXPECT_EQ(info.cch, label.size());
    EXPECT_EQ(info.wID, 42u);
    EXPECT_EQ(info.dwTypeData, nullptr);

    wchar_t text[64];
    info.dwTypeData = text;
    info.cch = 64;
    ASSERT_TRUE(WinGetMenuItemInfo(menu, 0, TRUE, &info));
    EXPECT_EQ(std::wstring(text), label);
    EXPECT_EQ(info.cch, label.size());
    EXPECT_EQ(info.dwTypeData, text);

    // A small buffer gets the front of the text, terminated.
    info.cch = 5;
    ASSERT_TRUE(WinGetMenuItemInfo(menu, 0, TRUE, &info));
    // A cch of 5 holds four units and the terminator, "Open".
    EXPECT_EQ(std::wstring(text), label.substr(0, 4));
    DestroyMenu(menu);
}

TEST_F(WinApiNarrow, DroppedFileNamesComeBackWide) {
    // A drop as the shell hands it over: the record, then the names one after another.
    std::vector<std::wstring> names = {L"C:\\folder\\a.txt", L"C:\\b.txt"};
    if (GetACP() == 1252) names.push_back(L"C:\\caf\u00e9.txt");
    std::wstring list;
    for (const auto& name : names) list += name + L'\0';
    list += L'\0';
    // The DROPFILES record is followed by the names, each ending in a null and the list in one
    // more; pFiles points just past the record and fWide marks the names as wide.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
    ASSERT_NE(memory, nullptr);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(drop + 1, list.data(), list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    auto handle = static_cast<HDROP>(memory);

    // 0xFFFFFFFF asks for the number of names; a null buffer asks for one name's length in units.
    EXPECT_EQ(WinDragQueryFile(handle, 0xFFFFFFFFu, nullptr, 0), names.size());
    for (UINT i = 0; i < names.size(); ++i) {
        EXPECT_EQ(WinDragQueryFile(handle, i, nullptr, 0), names[i].size());
        wchar_t buffer[MAX_PATH];
        EXPECT_EQ(WinDragQueryFile(handle, i, buffer, MAX_PATH), names[i].size());
        EXPECT_EQ(std::wstring(buffer), names[i]);
        // A short buffer gets the front of the name, terminated, as the wide call gives it.
        wchar_t shortBuffer[6], wideShort[6];
        const UINT ours = WinDragQueryFile(handle, i, shortBuffer, 6);
        const UINT wide = DragQueryFileW(handle, i, wideShort, 6);
        EXPECT_EQ(ours, wide);
        EXPECT_EQ(std::wstring(shortBuffer), std::wstring(wideShort));
    }
    // An index one past the last name gives 0.
    EXPECT_EQ(WinDragQueryFile(handle, UINT(names.size()), nullptr, 0), 0u);
    GlobalFree(memory);
}

TEST_F(WinApiNarrow, FontsAndTextDrawAsTheWideCalls) {
    HFONT font = WinCreateFont(-14, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    ASSERT_NE(font, nullptr);
    LOGFONTW described{};
    ASSERT_EQ(GetObjectW(font, sizeof described, &described), int(sizeof described));
    EXPECT_EQ(std::wstring(described.lfFaceName), L"Tahoma");
    EXPECT_EQ(described.lfHeight, -14);
    EXPECT_EQ(described.lfWeight, FW_BOLD);

    // The same text drawn both ways gives the same pixels.
    auto draw = [&](bool narrow) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 96;
        // A negative height makes the bitmap top-down, 96 by 24 pixels of 32 bits, zeroed before
        // each draw.
        info.bmiHeader.biHeight = -24;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = SelectObject(dc, font);
        std::memset(bits, 0, 96 * 24 * 4);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        const wchar_t* text = GetACP() == 1252 ? L"Ab\u00e9 xyz" : L"Ab xyz";
        const int count = int(wcslen(text));
        EXPECT_TRUE(narrow ? WinTextOut(dc, 2, 2, text, count) : TextOutW(dc, 2, 2, text, count));
        // GdiFlush ends any batched GDI drawing before the bits are copied out.
        GdiFlush();
        std::vector<uint32_t> pixels(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + 96 * 24);
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return pixels;
    };
    const std::vector<uint32_t> wide = draw(false);
    EXPECT_NE(std::count(wide.begin(), wide.end(), 0u), std::ptrdiff_t(wide.size())) << "something was drawn";
    // The narrow drawing must give the same pixels as the wide one, which must have drawn
    // something.
    EXPECT_EQ(draw(true), wide);

    // Glyph metrics of a character converted to the narrow page.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // An identity matrix in the fixed-point form MAT2 takes: value 1 and fraction 0 on the
    // diagonal.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // On code page 1252 the third character is 0xE9, which the wrapper must convert; elsewhere
    // 'z'. GGO_METRICS with a null buffer fetches only the metrics.
    for (UINT character : {UINT('A'), UINT('g'), GetACP() == 1252 ? UINT(0xE9) : UINT('z')}) {
        GLYPHMETRICS ours{}, system{};
        EXPECT_NE(WinGetGlyphOutline(dc, character, GGO_METRICS, &ours, 0, nullptr, &identity), GDI_ERROR);
        EXPECT_NE(GetGlyphOutlineW(dc, character, GGO_METRICS, &system, 0, nullptr, &identity), GDI_ERROR);
        EXPECT_EQ(ours.gmBlackBoxX, system.gmBlackBoxX) << character;
        EXPECT_EQ(ours.gmBlackBoxY, system.gmBlackBoxY) << character;
        EXPECT_EQ(ours.gmCellIncX, system.gmCellIncX) << character;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
}

TEST_F(WinApiNarrow, DeviceContextsCursorsAndIcons) {
    // Both device contexts for the display must report the same width and colour depth.
    HDC ours = WinCreateDC(L"DISPLAY", nullptr, nullptr, nullptr);
    HDC wide = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(GetDeviceCaps(ours, HORZRES), GetDeviceCaps(wide, HORZRES));
    EXPECT_EQ(GetDeviceCaps(ours, BITSPIXEL), GetDeviceCaps(wide, BITSPIXEL));
    DeleteDC(ours);
    DeleteDC(wide);

    // Resource numbers pass through unchanged.
    EXPECT_EQ(WinLoadCursor(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)),
              LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    EXPECT_EQ(WinLoadIcon(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)),
              LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
    // Called with text and with null; the test asks only that both return.
    WinOutputDebugString(L"narrow debug text\n");
    WinOutputDebugString(nullptr);

    RECT work{}, wideWork{};
    // SPI_GETWORKAREA writes a rectangle, which both calls must fill alike.
    ASSERT_TRUE(WinSystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &wideWork, 0));
    EXPECT_EQ(work.right, wideWork.right);
    EXPECT_EQ(work.bottom, wideWork.bottom);
}

TEST_F(WinApiNarrow, MessagesAndWindowLongs) {
    HWND window = WinCreateWindowEx(0, L"STATIC", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                    WinGetModuleHandle(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // The user long holds a whole pointer on every build.
    const LONG_PTR value = sizeof(void*) == 8 ? LONG_PTR(0x1234567887654321LL) : LONG_PTR(0x12345678);
    WinSetWindowLong(window, GWLP_USERDATA, value);
    EXPECT_EQ(WinGetWindowLong(window, GWLP_USERDATA), value);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), value);
    EXPECT_EQ(WinSetWindowLong(window, GWLP_USERDATA, 7), value);

    // From an empty queue: an earlier test of this thread may have left its own messages (a quit
    // among them, which a filtered peek returns too).
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ASSERT_TRUE(WinPostMessage(window, WM_USER + 5, 11, 22));
    // A filtered peek for WM_USER + 5 removes exactly the posted message; a second finds none.
    ASSERT_TRUE(WinPeekMessage(&message, window, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_USER + 5));
    EXPECT_EQ(message.wParam, WPARAM(11));
    EXPECT_EQ(message.lParam, LPARAM(22));
    EXPECT_FALSE(WinPeekMessage(&message, window, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    WinDispatchMessage(&message);
    // With a null accelerator table nothing is translated.
    EXPECT_EQ(WinTranslateAccelerator(window, nullptr, &message), 0);

    // On the narrow path WM_SETTEXT goes out with a narrow string and must read back wide as
    // "sent", four units long.
    EXPECT_TRUE(WinSendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("sent")));
    wchar_t back[16];
    GetWindowTextW(window, back, 16);
    EXPECT_EQ(std::wstring(back), L"sent");
    EXPECT_EQ(WinDefWindowProc(window, WM_GETTEXTLENGTH, 0, 0), 4);
    DestroyWindow(window);
}

TEST_F(WinApiNarrow, TheFileServiceWorksOnTheNarrowPath) {
    // The file service on the narrow path: its temporary and current folders must match those read
    // on the wide path, then a file is written, listed, read, removed, and the current folder is
    // changed and restored.
    Win32FileSystem files;
    const std::string folder = Platform::SystemTemporaryDirectory();
    const std::string current = files.CurrentDirectory();
    // Released only long enough to read both folders again the wide way.
    WinApiForceNarrowForTesting(false);
    EXPECT_EQ(Platform::SystemTemporaryDirectory(), folder);
    EXPECT_EQ(files.CurrentDirectory(), current);
    WinApiForceNarrowForTesting(true);

    const std::string name =
        "tarq_seam_" + std::to_string(GetCurrentProcessId()) + (GetACP() == 1252 ? "_\xC3\xA9" : "");
    const std::string path = folder + "/" + name + ".bin";
    {
        auto file = files.Open(path, Platform::OpenMode::Write);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(file->Write("abcdef", 6), 6);
    }
    std::vector<Platform::FileInfo> entries;
    ASSERT_TRUE(files.List(folder, entries));
    bool listed = false;
    // The entry must have the exact name and the six bytes written.
    for (const auto& entry : entries) listed = listed || (entry.name == name + ".bin" && entry.size == 6);
    EXPECT_TRUE(listed);
    {
        auto file = files.Open(path, Platform::OpenMode::Read);
        ASSERT_NE(file, nullptr);
        char back[8] = {};
        EXPECT_EQ(file->Read(back, 8), 6);
        EXPECT_STREQ(back, "abcdef");
    }
    EXPECT_TRUE(files.RemoveFile(path));
    // A second removal and an open for reading both fail once the file is gone.
    EXPECT_FALSE(files.RemoveFile(path));
    EXPECT_EQ(files.Open(path, Platform::OpenMode::Read), nullptr);

    ASSERT_TRUE(files.SetCurrentDirectory(folder));
    EXPECT_EQ(WideCurrentDirectory(), Widen(files.CurrentDirectory()));
    ASSERT_TRUE(files.SetCurrentDirectory(current));
    EXPECT_EQ(files.CurrentDirectory(), current);
}

// Returns nonzero for each font, which lets an enumeration go on.
int CALLBACK EveryFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) {
    return 1;
}

TEST_F(WinApiNarrow, TextMetricsAndExtents) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    TEXTMETRICW wide{}, ours{};
    ASSERT_TRUE(GetTextMetricsW(dc, &wide));
    // A new memory device context has its default font selected; both metric calls must agree on
    // it.
    ASSERT_TRUE(WinGetTextMetrics(dc, &ours));
    EXPECT_EQ(ours.tmHeight, wide.tmHeight);
    EXPECT_EQ(ours.tmAveCharWidth, wide.tmAveCharWidth);
    EXPECT_EQ(ours.tmCharSet, wide.tmCharSet);
    SIZE wideSize{}, size{};
    // Only the first five units, "Hello", are measured.
    ASSERT_TRUE(GetTextExtentPoint32W(dc, L"Hello, world", 5, &wideSize));
    ASSERT_TRUE(WinGetTextExtentPoint32(dc, L"Hello, world", 5, &size));
    EXPECT_EQ(size.cx, wideSize.cx);
    EXPECT_EQ(size.cy, wideSize.cy);
    // Without the wide functions these two give up.
    EXPECT_EQ(WinGetCharacterPlacement(dc, L"abc", 3, 0, nullptr, 0), 0u);
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    EXPECT_EQ(WinEnumFontFamiliesEx(dc, &font, &EveryFont, 0, 0), -1);
    DeleteDC(dc);
}

// ---- the temporary folder

bool g_tempPathFails = false;
// What FakeGetTempPathW reports, and whether it fails instead.
std::wstring g_tempPath;

// Stands in for GetTempPathW: fails with 0 on request; with too little room returns the units
// needed, terminator included; otherwise copies the folder and its terminator and returns the
// length without it. A 400-unit folder with room for 1536 gets 401 units copied and 400 returned.
DWORD WINAPI FakeGetTempPathW(DWORD capacity, LPWSTR buffer) {
    if (g_tempPathFails) return 0;
    const DWORD need = DWORD(g_tempPath.size()) + 1;
    if (capacity < need) return need;
    std::wmemcpy(buffer, g_tempPath.c_str(), need);
    return need - 1;
}

size_t TemporaryNamesIn(const std::string& folder) {
    Win32FileSystem files;
    std::vector<Platform::FileInfo> entries;
    files.List(folder, entries);
    // rfind at position 0 tests only for the prefix.
    return size_t(std::count_if(entries.begin(), entries.end(),
                                [](const Platform::FileInfo& e) { return e.name.rfind("tmp", 0) == 0; }));
}

// The temporary folder is read into room for 1536 units. A longer one, like a failed call,
// is no folder: a temporary file then cannot be made, and none lands in the current folder.
TEST(WinTemporaryFolder, LongFoldersAreReadAndMissingOnesMakeNoFile) {
    WIN_API_TABLE& api = WinApi();
    ASSERT_EQ(api.useW, 1);
    const auto real = api.GetTempPathW;
    // The live table's pointer is swapped for the fake and put back at the end of the test.
    api.GetTempPathW = &FakeGetTempPathW;
    const struct {
        size_t units;  // of the folder with its trailing separator
        bool fails;
        bool read;
    } cases[] = {{400, false, true}, {1535, false, true}, {1536, false, false}, {3000, false, false}, {0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        g_tempPathFails = c.fails;
        // "C:\", units - 4 letters and a closing backslash make exactly units units; 1535 plus its
        // terminator fills the 1536 of room, 1536 plus one does not.
        g_tempPath = c.fails ? L"" : L"C:\\" + std::wstring(c.units - 4, L'x') + L"\\";
        const std::string folder = Platform::SystemTemporaryDirectory();
        // A folder read comes back without its trailing separator; one not read comes back empty.
        EXPECT_EQ(Widen(folder), c.read ? g_tempPath.substr(0, c.units - 1) : L"");
    }
    Win32FileSystem files;
    const std::string current = files.CurrentDirectory();
    const size_t before = TemporaryNamesIn(current);
    // With the temporary folder failing and the native services installed, making a temporary file
    // must fail, leave the path as it was and put no tmp file in the current folder.
    g_tempPathFails = true;
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    char16_t path[64] = u"unchanged";
    EXPECT_EQ(MxLib::TempFileCreate(path, sizeof path, u"mpg", nullptr), MxLib::STREAM_HANDLE(0));
    Platform::Install(previous);
    EXPECT_EQ(std::u16string(path), u"unchanged");
    EXPECT_EQ(TemporaryNamesIn(current), before);
    api.GetTempPathW = real;
    g_tempPathFails = false;
}

}  // namespace
}  // namespace Platform::Native
#endif
