#pragma once
// English names of the languages a locale names by a two-letter code ("sv" gives "Swedish"),
// as the system's locale reports them on Windows.
#include <string_view>

namespace Platform::Native {

// The English name of a two-letter language code; null for a code not listed.
const char* EnglishLanguageName(std::string_view code);

}  // namespace Platform::Native
