#pragma once
// The window's UTF-16 texts (title, class name) as the platform's window takes them.
#include <string>

namespace MxLib {

std::string WindowTextToUtf8(const char16_t* text);

}  // namespace MxLib
