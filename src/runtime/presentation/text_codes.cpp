#include "runtime/presentation/text_codes.h"

#include <cstdlib>

#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"

namespace {

// Reads the decimal number of "\v[n]" or "\s[n]" starting at `at`; -1 when it does not close.
size_t TextCodeNumberEnd(const std::string& text, size_t at) {
    size_t end = at;
    if (end < text.size() && text[end] == '-') ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end >= text.size() || text[end] != ']') return std::string::npos;
    return end;
}

}  // namespace

std::string ExpandTextCodes(int32_t, int32_t, int32_t, bool, bool wrap, const std::string& prefix,
                            const std::string& suffix, bool, const std::string& written) {
    const std::string text = wrap ? prefix + written + suffix : written;
    Game_VariableStore* store = EventHost.store;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (store && text[i] == '\\' && i + 2 < text.size() && (text[i + 1] == 'v' || text[i + 1] == 's') && text[i + 2] == '[') {
            const size_t end = TextCodeNumberEnd(text, i + 3);
            if (end != std::string::npos) {
                const long n = std::strtol(text.c_str() + i + 3, nullptr, 10);
                if (n >= 0 && n < 100000) {
                    if (text[i + 1] == 'v')
                        out += std::to_string(store->ReadIntVariable(int32_t(2000000 + n), nullptr));
                    else
                        out += store->ReadStringVariable(int32_t(3000000 + n), nullptr);
                    i = end;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}
