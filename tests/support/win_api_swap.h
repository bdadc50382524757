#pragma once
// One entry of the platform part's Win32 function table swapped, for tests that watch or fake a
// system call the layer makes through it (the table's own header cannot follow <windows.h>,
// which the back ends' tests include first).
#ifdef _WIN32
namespace TestSupport {

// Puts `replacement` into the entry of the function `name` and returns what it held; null when
// the table has no such function (and nothing is changed).
void* WinApiEntrySwap(const char* name, void* replacement);
// The table's wrappers take their narrow fallbacks (true), as on a system whose W functions do
// not work; false probes the system again.
void WinApiNarrowForce(bool narrow);

}  // namespace TestSupport
#endif
