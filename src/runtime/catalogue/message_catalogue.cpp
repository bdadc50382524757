#include "runtime/catalogue/message_catalogue.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>

#include "runtime/data/text_encoding.h"

// alloc-ok-file: the fixed message table and copies of its texts

std::atomic<int32_t> MessageLanguageIndex{1};

namespace {

// Generated at build time from message_catalogue_rows.tsv; every non-ASCII character is
// escaped, so the source charset of the compiler cannot alter a key.
constexpr MessageCatalogRow kMessageCatalogRowTable[] = {
#include "runtime/catalogue/message_catalogue_rows.inc"
};

// One language's texts by key, refilled when the language it was filled for changes. Keys
// point into the row table, which lives as long as the program.
template <typename Text>
class MessageCatalog {
public:
    template <typename Convert>
    const Text* Find(std::u16string_view key, int32_t language, Convert convert) {
        if (language != catalogLanguage_) {
            texts_.clear();
            catalogLanguage_ = language;
            if (language == 0 || language == 1) {
                for (const MessageCatalogRow& row : kMessageCatalogRowTable) {
                    texts_.insert_or_assign(row.japanese, convert(language == 0 ? row.japanese : row.english));
                }
            }
        }
        const auto found = texts_.find(key);
        return found == texts_.end() ? nullptr : &found->second;
    }

private:
    std::map<std::u16string_view, Text, std::less<>> texts_;
    int32_t catalogLanguage_ = -1;
};

template <typename Text>
struct GuardedMessageCatalog {
    std::mutex lock;
    MessageCatalog<Text> catalog;
};

// Never destroyed: the runtime's global objects may still report errors while the program
// ends, after function-local statics would be gone.
template <typename Text>
GuardedMessageCatalog<Text>& SharedMessageCatalog() {
    static auto* shared = new GuardedMessageCatalog<Text>;
    return *shared;
}

constexpr int kMessageRingSize = 30;

// The results of one thread: each successful lookup takes the next string, so the thirtieth
// later lookup of the same thread reuses it. Strings keep their storage between uses.
struct MessageTextRing {
    std::array<std::string, kMessageRingSize> texts;
    int cursor = 0;
};

// The ring is freed when its thread ends. Held through a plain pointer, which stays readable
// while the thread's other objects are destroyed, so a lookup made by a destructor at the end
// of the program gets a fresh ring rather than a destroyed one.
thread_local MessageTextRing* tMessageTextRing = nullptr;

struct MessageTextRingReaper {
    ~MessageTextRingReaper() {
        delete tMessageTextRing;
        tMessageTextRing = nullptr;
    }
};

MessageTextRing& ThreadMessageTextRing() {
    if (!tMessageTextRing) {
        tMessageTextRing = new MessageTextRing;
        thread_local MessageTextRingReaper reaper;
    }
    return *tMessageTextRing;
}

}  // namespace

// Constant-initialised: readable from any static initialiser.
constinit const std::span<const MessageCatalogRow> MessageCatalogRows{kMessageCatalogRowTable};

const char* GetMessageText(std::u16string japaneseText) {
    GuardedMessageCatalog<std::string>& shared = SharedMessageCatalog<std::string>();
    MessageTextRing& ring = ThreadMessageTextRing();
    // Held across the refill, the search and the copy, so the text copied is never one that
    // another thread's refill is freeing.
    std::lock_guard<std::mutex> hold(shared.lock);
    const std::string* text = shared.catalog.Find(japaneseText, MessageLanguageIndex.load(),
                                              [](std::u16string_view t) { return std::string(WideToUtf8(t.data())); });
    if (!text) return kMessageErrorString;
    ring.cursor = (ring.cursor + 1) % kMessageRingSize;
    std::string& slot = ring.texts[size_t(ring.cursor)];
    slot.assign(*text);
    return slot.c_str();
}

const char16_t* GetMessageTextW(std::u16string japaneseText) {
    GuardedMessageCatalog<std::u16string_view>& shared = SharedMessageCatalog<std::u16string_view>();
    std::lock_guard<std::mutex> hold(shared.lock);
    const std::u16string_view* text =
        shared.catalog.Find(japaneseText, MessageLanguageIndex.load(), [](std::u16string_view t) { return t; });
    // The texts are the row table's own NUL-terminated literals.
    return text ? text->data() : kMessageErrorStringW;
}
