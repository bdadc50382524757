#pragma once
// Starting a program of the build and waiting for it, for tests that drive the player.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class ChildProcess {
public:
    // Starts the program with its arguments; IsRunning() is false when that failed.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    bool IsRunning();
    // The exit code, or nothing when the child is still running after the timeout.
    bool WaitForExit(int timeoutMs, int& exitCode);
    unsigned long Id() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs one test of this program (a DISABLED_ one, usually) alone in a child process, with the
// given variables added to this process's environment, and waits for it. gtest's sharding and
// report variables are not passed on. With `outputFile`, what the child prints goes there. The
// exit code, or -1 when it could not run.
int RunTestInChild(const std::string& testName, const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& outputFile = {});

// Runs a program of the host (Linux: Debian's tools) with these arguments and waits for it;
// its exit code, or -1 when it could not start or did not finish within the timeout. Under Wine
// the program is named by its host path, and paths among the arguments must be host paths
// (HostPath); pass text that is not ASCII in a file, not as an argument.
int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs = 60000);
// The host's path of a file or folder this program names: under Wine, Wine's own mapping of its
// drives (C: lies inside the prefix); elsewhere the path itself.
std::string HostPath(const std::string& path);

// Runs xdotool (key and mouse events through the X server's test extension) with these
// arguments and waits until it has finished; true when it ran and succeeded. Events are sent
// strictly one call after another, so a key-up never overtakes its key-down.
bool RunXdotool(const std::vector<std::string>& arguments, int timeoutMs = 20000);

// Folder of the running test program (the build's bin folder).
std::string ProgramDirectory();
// The player in the build's bin folder.
std::string GamePath();
// Clears the mark of a start under way in the player's Game.ini beside it. A player ended
// during its start (a run cut short) leaves the mark, and the next start shows its box about
// the failed start before the game.
void PlayerStartMarkClear();

#ifndef _WIN32
// An environment variable set for the children that this process starts until the end of
// the scope; what was there before comes back, so later tests start theirs as before.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};
#endif

}  // namespace TestSupport
