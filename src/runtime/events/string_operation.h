#pragma once
// The string operation command (122): a source text (literal, variable, indirect variable or
// typed text) through one operation into a string or integer variable. The file and query
// operations live in string_files.
#include <cstdint>
#include <string>

class Game_CommandRunner;

// Installs the handler of code 122.
void InstallStringOperationCommand();

// The number a text starts with, read as the C library's atoi reads it (leading blanks and
// a sign, digits up to the first other byte, 0 when there are none), held to 32 bits.
int32_t TextLeadingInt(const std::string& text);

// The byte length of the character at `at`: an escape span (byte 1 and its length byte)
// whole, a well-formed UTF-8 sequence whole, anything else one byte; never past the end and
// at least 1 while `at` is inside the text. `valid` (when given) tells whether the step was a
// span or well-formed UTF-8.
size_t TextStepAt(const std::string& text, size_t at, bool* valid = nullptr);

// Every plain backslash (found stepping over spans) written as the backslash span.
std::string BackslashesToSpans(const std::string& text);
