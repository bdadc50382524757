#pragma once
// The message catalogue: every text the runtime shows or writes for a person is written as its
// Japanese source text (the key) and looked up here in the current message language.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The message language: 0 Japanese, 1 English, any other value a language without texts.
// Starts at 1. Atomic because the download worker looks texts up while the main thread may
// change it.
extern std::atomic<int32_t> MessageLanguageIndex;

// The result for a key the catalogue does not hold (or any key in a language without texts).
inline constexpr char kMessageErrorString[] = "<ERROR STRING>";
inline constexpr char16_t kMessageErrorStringW[] = u"<ERROR STRING>";

// The text of `japaneseText` in the current language, as UTF-8. The result stays valid until
// the thirtieth later successful lookup on the same thread, so a caller may hold up to 30
// results at once (a database name and the format that takes it, for example). The results
// of a thread die with the thread: a worker copies what it hands over. A miss returns
// kMessageErrorString. Never freed by the caller. A text with printf conversions is a format
// whose arguments follow the key's placeholders.
const char* GetMessageText(std::u16string japaneseText);

// The same catalogue as UTF-16, from a table of its own that follows the language on its own.
// The result stays valid for the life of the process.
const char16_t* GetMessageTextW(std::u16string japaneseText);

// One row of the catalogue: the Japanese key and its English text.
struct MessageCatalogRow {
    std::u16string_view japanese;
    std::u16string_view english;
};

// Every row in its fixed order; each key occurs once. The texts are NUL-terminated.
extern const std::span<const MessageCatalogRow> MessageCatalogRows;
