#pragma once
// The string operation command's file and query operations: read a text file or answer a
// query keyword, write a text file, list a folder, read a file as Base64. Each gives the
// result text, or false when the line ends without storing. Paths stay inside the game
// folder or the player's "My Games" folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Game_CommandRunner;

bool ReadFileOrQuery(Game_CommandRunner& r, std::string source, std::string& result);
void WriteTextFileOperation(Game_CommandRunner& r, std::string name, const std::string& text);
bool ListFolderOperation(Game_CommandRunner& r, std::string folder, std::string& result);
bool ReadFileAsBase64(Game_CommandRunner& r, std::string path, std::string& result);

// The text of a file's bytes as the read operation stores it. `encoding`: 0 detect (a file
// that is not well-formed UTF-8 is in the game's code page), 1 UTF-8, 2 the game's code page.
// A file with a UTF-16 byte-order mark is read as UTF-16. The text ends at its first zero
// character; a UTF-8 byte-order mark is dropped. Nothing when the memory for the text cannot
// be had.
std::optional<std::string> DecodeTextFileBytes(std::string_view bytes, int32_t encoding, bool dataIsUtf8,
                                               const char* locale);
