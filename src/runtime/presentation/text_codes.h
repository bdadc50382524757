#pragma once
// Text-code expansion: the references and display codes of a written text replaced.
#include <cstdint>
#include <string>

// The expanded text; never fails. The three ids are those of the running command's runner.
// So far "\v[n]" and "\s[n]" expand to integer and string variable n and the wrap adds its
// prefix and suffix; the other codes and the first-line form come with the message window.
std::string ExpandTextCodes(int32_t eventId, int32_t commonEventId, int32_t mapNumber, bool variablesOnly, bool wrap,
                            const std::string& prefix, const std::string& suffix, bool atLine, const std::string& text);
