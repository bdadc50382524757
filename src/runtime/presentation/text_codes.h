#pragma once
// Text-code expansion: the references and display codes of a written text replaced.
#include <cstdint>
#include <string>

// The expanded text; never fails, errors in the written codes are shown on the way. The
// three ids are those of the running command's runner. `variablesOnly` keeps display codes
// as written; `wrap` puts `prefix` before and `suffix` after the text (an empty one adds
// nothing); `atLine` takes a first line "@" and a number into system value 0.
std::string ExpandTextCodes(int32_t eventId, int32_t commonEventId, int32_t mapNumber, bool variablesOnly, bool wrap,
                            const std::string& prefix, const std::string& suffix, bool atLine, const std::string& text);

// What "\pic[n]" inserts: the file name of picture n, the shown text of a string picture,
// or "<<NotFound>>". The picture table points it at itself; null reads as no picture.
// alloc-ok: a function pointer, no container
extern std::string (*TextCodesPictureFileName)(int32_t number);
