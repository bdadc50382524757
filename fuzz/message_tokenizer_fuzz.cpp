// The tokenizer walks message texts from game files, spans and broken UTF-8 included: it
// must stop, report positions inside the text in increasing order and read nothing beyond.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/presentation/message_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A copy of exactly the input's bytes, so a read past the end is caught.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (bool variablesOnly : {false, true}) {
        std::vector<int32_t> kinds, positions;
        MsgTextTokenizer(text, kinds, positions, variablesOnly || (data[0] & 1));
        if (kinds.size() != positions.size()) std::abort();
        for (size_t i = 0; i < positions.size(); ++i) {
            if (positions[i] < 0 || size_t(positions[i]) >= text.size()) std::abort();
            if (i > 0 && positions[i] <= positions[i - 1]) std::abort();
            if (kinds[i] < kTokBackslashPair || kinds[i] > kTokPicture) std::abort();
        }
    }
    return 0;
}
