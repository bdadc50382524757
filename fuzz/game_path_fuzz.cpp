// Paths and texts from game data through the shell's checks and encoders: a path the check
// accepts never leaves the game folder, and the encoders' output decodes back to the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/text_utilities.h"

namespace {

bool GamePathFuzzSeparator(char c) {
    return c == '/' || c == '\\';
}

void CheckAcceptedPath(std::string_view path) {
    if (!path.empty() && GamePathFuzzSeparator(path.front())) std::abort();
    if (path.find(':') != std::string_view::npos) std::abort();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !GamePathFuzzSeparator(path[end])) ++end;
        const std::string_view component = path.substr(start, end - start);
        // Nothing Windows reads as ".." (dots and spaces, two dots or more); "." only as the
        // last component (the folder itself), since "./" and ".\\" are refused.
        const bool dotsAndSpaces = !component.empty() && component.find_first_not_of(". ") == std::string_view::npos;
        if (dotsAndSpaces && std::count(component.begin(), component.end(), '.') >= 2) std::abort();
        if (component == "." && end != path.size()) std::abort();
        start = end + 1;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        Platform::Install(Platform::NativeServices());
        return true;
    }();
    (void)installed;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const int strict : {0, 1})
        if (IsSafeGamePath(text, strict)) CheckAcceptedPath(text);
    IsMovieFileName(text);
    for (const int mode : {0, 1, 2, 4, 7}) ResolveMyGamesPath(text, text.substr(0, 8), mode);

    // URL encoding decodes back to the bytes.
    const std::string url = UrlEncode(text);
    std::string decoded;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '+') {
            decoded.push_back(' ');
        } else if (url[i] == '%') {
            if (i + 2 >= url.size()) std::abort();
            decoded.push_back(char(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2])));
            i += 2;
        } else {
            decoded.push_back(url[i]);
        }
    }
    if (decoded != text) std::abort();

    // Base64 decodes back, four characters to three bytes.
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string base64 = EncodeBase64(data, size);
    if (base64.size() != (size + 2) / 3 * 4) std::abort();
    std::vector<uint8_t> back;
    for (size_t i = 0; i < base64.size(); i += 4) {
        uint32_t group = 0;
        int pads = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = base64[i + j];
            const size_t at = kAlphabet.find(c);
            if (c == '=')
                ++pads;
            else if (at == std::string_view::npos || pads)
                std::abort();
            group = group << 6 | uint32_t(at == std::string_view::npos ? 0 : at);
        }
        for (int k = 0; k < 3 - pads; ++k) back.push_back(uint8_t(group >> (16 - 8 * k)));
    }
    if (back.size() != size || !std::equal(data, data + size, back.begin())) std::abort();

    // Removing every copy of the first byte leaves none; doubling it ends.
    if (size > 1) {
        const std::string_view search = text.substr(0, 1);
        if (ReplaceAll(std::string(text), search, "").find(search) != std::string::npos) std::abort();
        const std::string doubled = ReplaceAll(std::string(text), search, std::string(2, text[0]));
        if (doubled.size() <= size) std::abort();
    }
    return 0;
}
