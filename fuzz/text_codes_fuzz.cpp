// Message and command texts come from map files, common events and string variables: any
// bytes, with codes nested, cut off or unclosed, must expand without a read outside the
// text, and what comes out must stay walkable by the span readers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "event_fuzz_support.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/text_codes.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EventFuzz::Scene scene(2);
    // Errors are counted out: the box returns at once while no game runs.
    ErrorBoxGameStarted = true;
    Runtime.runState = 0;
    FuzzedDataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const int32_t eventId = in.ConsumeIntegralInRange<int32_t>(-2, 3);
    // Strings that references insert, for the second pass to look at.
    scene.store->WriteStringVariable(3000000, nullptr, in.ConsumeRandomLengthString(64));
    scene.store->WriteStringVariable(3000001, nullptr, in.ConsumeRandomLengthString(64));
    scene.user.types[0].data[1].strings[0] = in.ConsumeRandomLengthString(64);
    const std::string prefix = in.ConsumeRandomLengthString(32);
    const std::string suffix = in.ConsumeRandomLengthString(32);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::string out =
        ExpandTextCodes(eventId, eventId, 0, flags & 1, flags & 2, prefix, suffix, flags & 4, text);
    (void)EscapeSpansToTextCodes(out);
    (void)EscapedToPlainText(out);
    (void)FindSkippingEscapes(out, "]", 0);
    return 0;
}
