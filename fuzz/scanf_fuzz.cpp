// The scanf engine over arbitrary text and format: the input is split at its first zero
// byte into a format and a text; every conversion stores into one roomy buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/file/formatted_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int pages[] = {65001, 932, 1200, 32766};
    const int page = pages[data[0] % 4];
    std::vector<uint8_t> input(data + 1, data + size);
    input.insert(input.end(), 8, 0);
    // The format: the bytes up to the first zero unit; the text after it.
    size_t split = 0;
    while (split < size - 1 && data[1 + split] != 0) ++split;
    std::vector<uint8_t> format(input.begin(), input.begin() + long(split));
    // One destination per conversion, as the callers pass them: at most eight '%' bytes.
    int percents = 0;
    for (uint8_t b : format) percents += b == '%';
    if (percents > 8) return 0;
    format.insert(format.end(), 8, 0);
    std::vector<uint8_t> text(input.begin() + long(split < input.size() ? split + 1 : split), input.end());
    text.insert(text.end(), 8, 0);
    // Each conversion writes at most the whole text, widened, plus a terminator.
    const size_t room = (text.size() + 8) * 8;
    std::vector<std::vector<uint8_t>> slots(8, std::vector<uint8_t>(room));
    MxLib::CpSscanf(page, data[0] >> 7, 65001, 1200, text.data(), format.data(), slots[0].data(), slots[1].data(),
                    slots[2].data(), slots[3].data(), slots[4].data(), slots[5].data(), slots[6].data(),
                    slots[7].data());
    return 0;
}
