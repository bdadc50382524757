#pragma once
// Reading a command line's arguments in the handlers: arguments that a damaged or short
// line lacks read as 0 and as the empty text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/events/command_runner.h"
#include "runtime/presentation/text_codes.h"

inline int32_t CommandArg(const Game_CommandRunner& runner, size_t i) {
    const auto& args = runner.currentLine->intArgs;
    return i < args.size() ? args[i] : 0;
}

inline const std::string& CommandText(const Game_CommandRunner& runner, size_t i) {
    static const std::string none;
    const auto& texts = runner.currentLine->stringArgs;
    return i < texts.size() ? texts[i] : none;
}

inline int32_t CommandCode(const Game_EventCommand& line) {
    return line.intArgs.empty() ? 0 : line.intArgs[0];
}

// The comparison operators of conditions: 0 greater, 1 at least, 2 equal, 3 at most, 4 less,
// 5 not equal, 6 every bit of the right side set on the left; others never hold.
inline bool CompareByOperator(int32_t left, int32_t right, int32_t op) {
    switch (op) {
        case 0: return left > right;
        case 1: return left >= right;
        case 2: return left == right;
        case 3: return left <= right;
        case 4: return left < right;
        case 5: return left != right;
        case 6: return (left & right) == right;
        default: return false;
    }
}

// A text expanded for the runner's event, with no options.
inline std::string ExpandForRunner(const Game_CommandRunner& runner, const std::string& text) {
    return ExpandTextCodes(runner.mapEventId, runner.commonEventId, runner.startMapNumber, false, false, std::string(),
                           std::string(), false, text);
}
