// A text file read by the string operation, as arbitrary bytes under each encoding choice
// and data kind: the text it stores and the steps over its characters, never a read outside
// the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/events/string_files.h"
#include "runtime/events/string_operation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t encoding = data[0] % 3;
    const bool dataIsUtf8 = (data[0] & 4) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = DecodeTextFileBytes(bytes, encoding, dataIsUtf8, "jpn_jpn.932").value_or("");
    const std::string raw(bytes);
    for (size_t at = 0; at < raw.size(); at += TextStepAt(raw, at)) {
    }
    BackslashesToSpans(text);
    TextLeadingInt(raw);
    return 0;
}
