#pragma once
// The process's command line as the player reads it.
#include <string>

namespace Platform {

// The arguments after the program's name as one UTF-8 line in the form Windows hands a
// program: an argument holding white space, or none at all, stands in double quotes.
std::string ProcessCommandLine(int argc, char** argv);

// Starts the running executable once more, as a process of its own, with a command line in
// the form ProcessCommandLine gives; false when it could not be started.
bool StartProgramAgain(const std::string& commandLine);

}  // namespace Platform
