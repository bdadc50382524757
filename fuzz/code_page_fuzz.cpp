// Arbitrary bytes converted from every code page to every other, measured and written into
// a buffer of a size taken from the input, and read back character by character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/file/code_page.h"
#include "mxlib/file/code_page_string.h"

namespace {

const int kPages[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001, 1251};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int from = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
    const int to = kPages[data[1] % (sizeof kPages / sizeof kPages[0])];
    const int room = data[2];
    // The text in whole units of four bytes, then four zero bytes: a terminated string in
    // every unit size.
    std::vector<uint8_t> text(data + 3, data + size);
    text.resize((text.size() + 3) / 4 * 4 + 4, 0);
    const int length = size > 3 ? int(data[3] % 8) - 1 : -1;
    const int need = MxLib::ConvertString(text.data(), -1, from, nullptr, 0, to);
    std::vector<uint8_t> out(size_t(need > 0 ? need : 1));
    MxLib::ConvertString(text.data(), -1, from, out.data(), need, to);
    std::vector<uint8_t> small(size_t(room) + 1);
    MxLib::ConvertString(text.data(), length, from, small.data(), room, to);
    const int count = MxLib::CpStrCharCount(text.data(), from);
    std::vector<uint32_t> codes(size_t(count) + 1);
    MxLib::CpStrToCodes(text.data(), from, codes.data());
    MxLib::CpStrCharAt(text.data(), from, count);
    MxLib::CpStrLen(from, text.data());
    std::vector<uint8_t> upper = text;
    MxLib::CpStrUpr(from, upper.data());
    MxLib::CpStrICmp(from, text.data(), upper.data());
    const size_t unit = MxLib::CpUnitSize(from) > 0 ? size_t(MxLib::CpUnitSize(from)) : 1;
    MxLib::CpStrICmp(from, text.data() + (text.size() > 4 ? unit : 0), upper.data());
    MxLib::CpStrStr(from, text.data(), upper.data() + (upper.size() > 8 ? unit : 0));
    MxLib::CpAtoi(from, text.data());
    MxLib::CpAtoi64(from, text.data());
    MxLib::CpStrChr(from, text.data(), 0x41);
    return 0;
}
