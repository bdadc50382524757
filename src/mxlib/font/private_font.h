#pragma once
// Fonts of the process alone: font files (a game ships its own) made usable by name for
// this process until removed, through the system's glyph source.
namespace MxLib {

// Adds the fonts of a file (UTF-8 path); 0, or -1 when the system cannot use the file.
int PrivateFontAdd(const char* path);
// Removes what one PrivateFontAdd of the same path added; 0, or -1 when it was not added.
int PrivateFontRemove(const char* path);

}  // namespace MxLib
