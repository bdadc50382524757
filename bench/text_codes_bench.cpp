// Text-code expansion as the message and string commands run it: a typical 200-byte message
// with five codes, a long text with many codes (the cost must grow with the length, not its
// square), deeply nested brackets, and the tokenizer alone over the typical message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/message_tokenizer.h"
#include "runtime/presentation/text_codes.h"

namespace {

// Points the event host at a store of its own for the benchmark's lifetime and gives normal
// variable 1 and string variable 2 values, so the codes in the texts have something to read; the
// destructor puts the host's earlier store back.
struct TextCodesBenchWorld {
    Game_VariableStore store;
    Game_VariableStore* saved;
    // The host's current store is kept before it is replaced, so the destructor can restore it.
    TextCodesBenchWorld() : saved(EventHost.store) {
        EventHost.store = &store;
        // The first variable set gets 2000 entries, all zero, before entry 1 is set to 1234.
        store.variableSets[0].assign(2000, 0);
        store.variableSets[0][1] = 1234;
        store.stringVariables.resize(10);
        store.stringVariables[2] = "Alexandra";
    }
    ~TextCodesBenchWorld() { EventHost.store = saved; }
};

std::string TextCodesBenchTypical() {
    std::string text = "\\c[2]\\s[2]\\c[0] found \\v[1] gold coins in the old chest under the stairs. ";
    text += "<C>It was heavier than it looked, and the lid creaked as it opened.\\! ";
    text += "Somewhere far below, water dripped onto stone. \\i[12]";
    return text;
}

void TextCodesBenchRun(benchmark::State& state, const std::string& text) {
    TextCodesBenchWorld world;
    // The same input is expanded on every pass; DoNotOptimize keeps the result, so the work cannot
    // be dropped.
    for (auto _ : state) benchmark::DoNotOptimize(ExpandTextCodes(0, 0, 1, false, false, "", "", false, text));
    // Bytes are counted from the input text, so the reported rate is per input byte, whatever the
    // expansion adds.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ExpandTypicalMessage(benchmark::State& state) {
    TextCodesBenchRun(state, TextCodesBenchTypical());
}
BENCHMARK(BM_ExpandTypicalMessage);

void BM_ExpandLongText(benchmark::State& state) {
    std::string text;
    while (text.size() < size_t(state.range(0))) text += TextCodesBenchTypical();
    // The loop above stops at the first whole copy that reaches the range, so the text may overrun
    // it by up to one typical message.
    TextCodesBenchRun(state, text);
}
BENCHMARK(BM_ExpandLongText)->Arg(10000)->Arg(100000);

void BM_ExpandNestedBrackets(benchmark::State& state) {
    std::string text;
    // With range 100 the text is 100 openers, the digit and 100 closers: 300 + 1 + 100 = 401
    // bytes.
    for (int64_t i = 0; i < state.range(0); ++i) text += "\\v[";
    text += "1";
    for (int64_t i = 0; i < state.range(0); ++i) text += "]";
    TextCodesBenchRun(state, text);
}
BENCHMARK(BM_ExpandNestedBrackets)->Arg(100)->Arg(1000);

void BM_TokenizeTypicalMessage(benchmark::State& state) {
    const std::string text = TextCodesBenchTypical();
    std::vector<int32_t> kinds, positions;
    for (auto _ : state) {
        kinds.clear();
        positions.clear();
        // The vectors are cleared just before this call on each pass, so they keep their capacity
        // and do not grow across iterations.
        MsgTextTokenizer(text, kinds, positions, false);
        benchmark::DoNotOptimize(kinds.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TokenizeTypicalMessage);

}  // namespace
BENCHMARK_MAIN();
