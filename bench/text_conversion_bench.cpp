// 16 MB of mixed Japanese and ASCII text: UTF-8 -> UTF-16 -> UTF-8 and Shift-JIS -> UTF-8
// through the layer's ConvertString and the runtime's helpers, beside iconv on the same text.
// Before the timing, every conversion's output is compared with iconv's of the same input.
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"
#include "mxlib/file/code_page.h"
#include "runtime/data/text_encoding.h"

namespace {

// 16 << 20 is 16,777,216 bytes.
constexpr size_t kTextBytes = 16u << 20;

// Message-like lines: ASCII words and numbers mixed with kana and kanji.
const std::string& Utf8Text() {
    // The lambda runs once, on the first call; every later call returns the same string.
    static const std::string text = [] {
        const char* pieces[] = {"Hello, ",
                                "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",
                                "HP 120/300 ",
                                "\xE5\x8B\x87\xE8\x80\x85\xE3\x81\xAF",
                                "item_042 ",
                                "\xE3\x82\xA2\xE3\x82\xA4\xE3\x83\x86\xE3\x83\xA0\xE3\x82\x92",
                                "\xE6\x89\x8B\xE3\x81\xAB\xE5\x85\xA5\xE3\x82\x8C\xE3\x81\x9F\xE3\x80\x82\n",
                                "The quick brown fox. ",
                                "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD "};
        std::string s;
        s.reserve(kTextBytes + 64);
        // The piece index (i * 7 + i / 3) % 9 breaks up a plain cycle: i = 0, 1, 2, 3 give pieces
        // 0, 7, 5, 4. The loop stops as soon as the size reaches kTextBytes, and the resize below
        // cuts off the overrun.
        for (size_t i = 0; s.size() < kTextBytes; ++i) s += pieces[(i * 7 + i / 3) % 9];
        s.resize(kTextBytes);
        // Do not end inside a character.
        while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
        if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
        return s;
    }();
    return text;
}

// iconv converts the whole input in a single call into a buffer sized in advance. The output is
// trimmed to what iconv wrote, which is the buffer size less the room left.
std::string IconvAll(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    // Four output bytes per input byte, plus 16, covers the conversions asked of it here, for
    // example three UTF-8 bytes from a single-byte CP932 character.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size(), room = out.size();
    char* dst = out.data();
    iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

const std::string& ShiftJisText() {
    // The Shift-JIS text is iconv's CP932 form of the UTF-8 text, made once on the first call.
    static const std::string text = IconvAll("CP932", "UTF-8", Utf8Text());
    return text;
}

// The layer's whole-text conversions: UTF-16 as iconv makes it, back to the same UTF-8, and
// Shift-JIS read as iconv reads it (CP932).
TARQ_BENCH_CHECK(LayerConversionsAgreeWithIconv) {
    const std::string& text = Utf8Text();
    // Each UTF-8 byte yields at most one UTF-16 unit, so the text's length plus one unit for the
    // terminator is enough.
    std::vector<char16_t> wide(text.size() + 1);
    // The buffer size is passed in bytes, two per char16_t.
    const int n =
        MxLib::ConvertString(text.c_str(), -1, MxLib::CP_UTF8, wide.data(), int(wide.size() * 2), MxLib::CP_UTF16LE);
    const std::string peerWide = IconvAll("UTF-16LE", "UTF-8", text);
    // Beyond the bytes matching, the unit just after iconv's last must be zero, so the layer's
    // output ends where iconv's does.
    if (n <= 0 || std::memcmp(wide.data(), peerWide.data(), peerWide.size()) != 0 || wide[peerWide.size() / 2] != 0)
        return {false, "UTF-8 to UTF-16 differs from iconv"};
    // UTF-16 back to UTF-8 must give the original length, with one byte more for the terminator.
    std::string back(text.size() + 1, '\0');
    MxLib::ConvertString(wide.data(), -1, MxLib::CP_UTF16LE, back.data(), int(back.size()), MxLib::CP_UTF8);
    if (std::strcmp(back.c_str(), text.c_str()) != 0) return {false, "UTF-16 back to UTF-8 differs from the text"};
    const std::string& sjis = ShiftJisText();
    // Twice the Shift-JIS size plus 16 leaves room for kana and kanji, which grow from two bytes
    // to three.
    std::string out(sjis.size() * 2 + 16, '\0');
    MxLib::ConvertString(sjis.c_str(), -1, MxLib::CP_SHIFT_JIS, out.data(), int(out.size()), MxLib::CP_UTF8);
    if (std::strcmp(out.c_str(), IconvAll("UTF-8", "CP932", sjis).c_str()) != 0)
        return {false, "Shift-JIS to UTF-8 differs from iconv"};
    return {true,
            "the same UTF-16 (" + std::to_string(peerWide.size()) + " bytes), UTF-8 and Shift-JIS reading as iconv"};
}

// The runtime's line helpers, line by line, against iconv on the same lines.
TARQ_BENCH_CHECK(RuntimeLinesAgreeWithIconv) {
    const std::string& text = Utf8Text();
    const std::string& sjis = ShiftJisText();
    // count is never reset, so the final message counts the UTF-8 lines and the Shift-JIS lines
    // together.
    size_t start = 0, count = 0;
    for (size_t at = 0; start < text.size(); ++count, start = at) {
        at = text.find('\n', start);
        // at moves past the newline, so each line keeps its newline; the last line, which has
        // none, runs to the end of the text.
        at = at == std::string::npos ? text.size() : at + 1;
        const std::string line = text.substr(start, at - start);
        // The reference is iconv both ways, UTF-8 to UTF-16LE and back, line by line.
        if (WideToUtf8(Utf8ToWide(line.c_str())) != IconvAll("UTF-8", "UTF-16LE", IconvAll("UTF-16LE", "UTF-8", line)))
            return {false, "the round trip of line " + std::to_string(count) + " differs from iconv's"};
    }
    start = 0;
    for (size_t at = 0; start < sjis.size(); ++count, start = at) {
        at = sjis.find('\n', start);
        at = at == std::string::npos ? sjis.size() : at + 1;
        const std::string line = sjis.substr(start, at - start);
        // The runtime helper takes the code page by this locale-style name; iconv reads the same
        // bytes as CP932.
        if (CodePageToUtf8("jpn_jpn.932", line) != IconvAll("UTF-8", "CP932", line))
            return {false, "a Shift-JIS line reads otherwise than iconv reads it"};
    }
    return {true, "the same UTF-8 from " + std::to_string(count) + " UTF-8 and Shift-JIS lines as iconv"};
}

// Both buffers are allocated once outside the timed loop, so each iteration times only the two
// whole-text conversions.
void RoundTripLayer(benchmark::State& state) {
    const std::string& text = Utf8Text();
    std::vector<char16_t> wide(text.size() + 1);
    std::string back(text.size() + 1, '\0');
    for (auto _ : state) {
        const int n = MxLib::ConvertString(text.c_str(), -1, MxLib::CP_UTF8, wide.data(), int(wide.size() * 2),
                                           MxLib::CP_UTF16LE);
        const int m =
            MxLib::ConvertString(wide.data(), -1, MxLib::CP_UTF16LE, back.data(), int(back.size()), MxLib::CP_UTF8);
        benchmark::DoNotOptimize(n + m);
    }
    // The check runs after the timing, on the last iteration's output.
    if (std::strcmp(back.c_str(), text.c_str()) != 0) state.SkipWithError("round trip differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(RoundTripLayer)->Unit(benchmark::kMillisecond);

// The game's texts are short: the runtime's helpers convert one line at a time, and so does
// iconv beside them.
const std::vector<std::string>& Lines(const std::string& text) {
    // The two caches are chosen by the argument's address: Utf8Text's own string fills utf8, and
    // any other string fills shiftJis. Each cache is split on the first call and reused after
    // that.
    static std::vector<std::string> utf8, shiftJis;
    std::vector<std::string>& lines = &text == &Utf8Text() ? utf8 : shiftJis;
    if (lines.empty()) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(start, end - start));
            start = end;
        }
    }
    return lines;
}

void RoundTripRuntimeLines(benchmark::State& state) {
    const std::vector<std::string>& lines = Lines(Utf8Text());
    for (auto _ : state)
        for (const std::string& line : lines) benchmark::DoNotOptimize(WideToUtf8(Utf8ToWide(line.c_str())));
    // The lines cover the whole text, so their bytes add up to the text's size.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Utf8Text().size()));
}
BENCHMARK(RoundTripRuntimeLines)->Unit(benchmark::kMillisecond);

void RoundTripIconvLines(benchmark::State& state) {
    const std::vector<std::string>& lines = Lines(Utf8Text());
    // The converters are opened once and kept across lines and iterations.
    iconv_t there = iconv_open("UTF-16LE", "UTF-8"), back = iconv_open("UTF-8", "UTF-16LE");
    // 64 KiB per line is far more than one message line needs.
    std::vector<char> wide(1 << 16), narrow(1 << 16);
    for (auto _ : state)
        for (const std::string& line : lines) {
            char* src = const_cast<char*>(line.data());
            size_t left = line.size(), room = wide.size();
            char* dst = wide.data();
            iconv(there, &src, &left, &dst, &room);
            char* src2 = wide.data();
            // left2 is what the first call wrote, so the second converts exactly that.
            size_t left2 = wide.size() - room, room2 = narrow.size();
            char* dst2 = narrow.data();
            iconv(back, &src2, &left2, &dst2, &room2);
            benchmark::DoNotOptimize(dst2);
        }
    iconv_close(there);
    iconv_close(back);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Utf8Text().size()));
}
BENCHMARK(RoundTripIconvLines)->Unit(benchmark::kMillisecond);

void ShiftJisToUtf8RuntimeLines(benchmark::State& state) {
    const std::vector<std::string>& lines = Lines(ShiftJisText());
    for (auto _ : state)
        for (const std::string& line : lines) benchmark::DoNotOptimize(CodePageToUtf8("jpn_jpn.932", line));
    // The rate counts Shift-JIS input bytes, which differs from the UTF-8 benchmarks' count of the
    // same text.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ShiftJisText().size()));
}
BENCHMARK(ShiftJisToUtf8RuntimeLines)->Unit(benchmark::kMillisecond);

void ShiftJisToUtf8IconvLines(benchmark::State& state) {
    const std::vector<std::string>& lines = Lines(ShiftJisText());
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::vector<char> out(1 << 16);
    for (auto _ : state)
        for (const std::string& line : lines) {
            char* src = const_cast<char*>(line.data());
            size_t left = line.size(), room = out.size();
            char* dst = out.data();
            iconv(cd, &src, &left, &dst, &room);
            // The runtime returns a string of its own; so does this side.
            benchmark::DoNotOptimize(std::string(out.data(), out.size() - room));
        }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ShiftJisText().size()));
}
BENCHMARK(ShiftJisToUtf8IconvLines)->Unit(benchmark::kMillisecond);

void RoundTripIconv(benchmark::State& state) {
    const std::string& text = Utf8Text();
    iconv_t there = iconv_open("UTF-16LE", "UTF-8"), back = iconv_open("UTF-8", "UTF-16LE");
    // UTF-16 needs at most two bytes per UTF-8 byte; converting back needs no more than the
    // original size.
    std::vector<char> wide(text.size() * 2 + 16), narrow(text.size() + 16);
    for (auto _ : state) {
        char* src = const_cast<char*>(text.data());
        size_t left = text.size(), room = wide.size();
        char* dst = wide.data();
        // Calling iconv with null pointers resets the converter's shift state, so each pass starts
        // as the first one did.
        iconv(there, nullptr, nullptr, nullptr, nullptr);
        iconv(there, &src, &left, &dst, &room);
        char* src2 = wide.data();
        size_t left2 = wide.size() - room, room2 = narrow.size();
        char* dst2 = narrow.data();
        iconv(back, nullptr, nullptr, nullptr, nullptr);
        iconv(back, &src2, &left2, &dst2, &room2);
        benchmark::DoNotOptimize(dst2);
    }
    iconv_close(there);
    iconv_close(back);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(RoundTripIconv)->Unit(benchmark::kMillisecond);

void ShiftJisToUtf8Layer(benchmark::State& state) {
    const std::string& text = ShiftJisText();
    // Out is sized once, outside the timed loop; each pass overwrites it.
    std::string out(text.size() * 2 + 16, '\0');
    for (auto _ : state) {
        const int n =
            MxLib::ConvertString(text.c_str(), -1, MxLib::CP_SHIFT_JIS, out.data(), int(out.size()), MxLib::CP_UTF8);
        benchmark::DoNotOptimize(n);
    }
    // The Shift-JIS text was made from Utf8Text, so a correct reading gives that text back
    // exactly.
    if (std::strcmp(out.c_str(), Utf8Text().c_str()) != 0) state.SkipWithError("conversion differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ShiftJisToUtf8Layer)->Unit(benchmark::kMillisecond);

void ShiftJisToUtf8Iconv(benchmark::State& state) {
    const std::string& text = ShiftJisText();
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::vector<char> out(text.size() * 2 + 16);
    for (auto _ : state) {
        char* src = const_cast<char*>(text.data());
        size_t left = text.size(), room = out.size();
        char* dst = out.data();
        // The state is reset before each pass, as in the round trip above.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &src, &left, &dst, &room);
        benchmark::DoNotOptimize(dst);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ShiftJisToUtf8Iconv)->Unit(benchmark::kMillisecond);

}  // namespace

TARQ_BENCH_MAIN();
