#pragma once
// The commands that talk to the player and that branch: messages and choices with their
// force-close commands, comments with their test-play directives, the clearing of the
// debug text, the variable and string conditions, case entries and the branch end.
#include <cstdint>

class Game_CommandRunner;

// The Game.ini switches that put each shown message on the clipboard ("ClipBoard_Use" and
// "MainText_to_ClipBoard"); the shell fills them from the file, these are its defaults.
struct Game_MessageClipboardSettings {
    int32_t clipBoardUse = 1;
    int32_t mainTextToClipBoard = 0;
};
extern Game_MessageClipboardSettings MessageClipboardSettings;

// Installs the handlers of codes 101, 102, 104-107, 111, 112, 401, 402, 420, 421 and 499.
void InstallMessageCommands();

// The variable condition (111): the selection of the first comparison that holds. Always true.
bool CmdVariableCondition(Game_CommandRunner& runner);
// Its bound form (code 111100): the same selection from sides bound ahead; false when the
// line must run in the general form instead.
bool CmdVariableConditionBound(Game_CommandRunner& runner);

// Moves to the line before the next line of the current line's indent; at the end of the
// list, past it (the list ends).
void SkipToSameIndent(Game_CommandRunner& runner);
