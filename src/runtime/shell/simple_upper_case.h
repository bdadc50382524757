#pragma once
// The simple upper-case mapping of the Unicode character database for one UTF-16 unit, as
// an NTFS volume's upper-case table folds names: one unit to one unit, surrogates unchanged.
#include <string>
#include <string_view>

char16_t SimpleUpperCase(char16_t unit);
// Every unit of `text` through SimpleUpperCase.
std::u16string SimpleUpperCase(std::u16string_view text);
