#pragma once
// Path analysis on wide strings in the default wide page: directory and file name, base
// name and extension, and full paths. Sizes are in bytes; copies are bounded and terminated.
#include <cstddef>
#include <string>

namespace MxLib {

inline bool IsPathSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

int PathSplitW(const char16_t* path, char16_t* fileName, size_t fileNameBytes, char16_t* directory,
               size_t directoryBytes);
int FileNameExtSplitW(const char16_t* path, char16_t* baseName, size_t baseNameBytes, char16_t* extension,
                      size_t extensionBytes);
// Joins with "\\", resolves "." and ".." lexically, keeps a drive. A rooted path without a
// drive takes the base directory's drive, or stays rooted at "\\" when the base has none
// (a POSIX path). `base` null: the current directory through the installed file functions.
int PathToFullPath(const char16_t* path, char16_t* destination, size_t destinationBytes, const char16_t* base);
// A path's units that the conversions below hold as a caller's stack buffer would: a path
// this short always converts; a longer one fails its step when its memory cannot be had.
inline constexpr size_t kPathStackUnits = 512;
// A path in the default narrow page in the default wide form; empty for null, for text
// that does not convert, and when the memory cannot be had.
std::u16string NarrowPathToWide(const char* path);
// A path in the default narrow page converted for a wide operation: short paths in the
// buffer on the stack, longer ones on the layer's heap. `Get()` is null when that memory
// cannot be had or the text does not convert; the caller's step then fails.
class NarrowPathWide {
public:
    explicit NarrowPathWide(const char* path);
    ~NarrowPathWide();
    NarrowPathWide(const NarrowPathWide&) = delete;
    NarrowPathWide& operator=(const NarrowPathWide&) = delete;
    const char16_t* Get() const { return wide_; }

private:
    char16_t stack_[512];
    char16_t* heap_ = nullptr;
    const char16_t* wide_ = nullptr;
};
// The narrow twin, on text in the default narrow page (for the temporary-file fallback).
// It goes through the wide form, so a separator byte inside a two-byte character (the
// second byte of 0x95 0x5C in page 932) is never taken for a separator.
int PathToFullPathNarrow(const char* path, char* destination, size_t destinationBytes, const char* base);

}  // namespace MxLib
