#pragma once
// Small text helpers shared by the whole runtime. Texts are UTF-8 bytes unless said.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The decimal text of `value` in a ring of ten buffers of this thread: the result stays
// valid until nine further calls on the same thread. Each thread has its own ring, so the
// download worker never hands out the main thread's buffer.
const char* IntToText(int32_t value);

// Replaces every occurrence of `search`, scanning on after each replacement, so text that
// was put in is never searched again ("a" by "aa" ends). An empty search changes nothing.
std::string ReplaceAll(std::string source, std::string_view search, std::string_view replacement);
std::u16string ReplaceAllW(std::u16string source, std::u16string_view search, std::u16string_view replacement);

// Letters, digits and "*.-_&=" stay; a space becomes "+"; every other byte "%XX" in upper
// case.
std::string UrlEncode(std::string_view bytes);

// Standard Base64 with "=" fill and no line breaks; empty for no bytes.
std::string EncodeBase64(const void* bytes, size_t count);

// printf-style formatting into a string (catalogue texts are formats).
std::string FormatMessageText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
