/*
 * Starts, watches and ends child processes on Windows and POSIX behind one interface. ChildProcess
 * keeps its handle or pid in a private State. On Windows each argument is quoted into a command
 * line for CreateProcessW; elsewhere argv goes to posix_spawn and the child is reaped with
 * waitpid. RunHostProgram, HostPath and RunXdotool run host programs and map paths, which under
 * Wine goes through the host shell and Wine's path export. RunTestInChild reruns one test of this
 * program in a new process with a filtered environment.
 */
#include "support/process.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
extern char** environ;
#endif

namespace TestSupport {

#ifdef _WIN32
// started records whether CreateProcessW succeeded; info holds meaningful values only when it did.
struct ChildProcess::State {
    PROCESS_INFORMATION info{};
    bool started = false;
};

namespace {
// Converts UTF-8 to UTF-16: the first call sizes the result and the second converts. Empty input
// returns before any conversion call.
std::wstring Widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

// One argument as the C runtime's command-line parser reads it back: quoted, with quotes and
// the backslashes before them escaped.
std::wstring QuotedArgument(const std::string& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : Widen(argument)) {
        // Backslashes are counted and written only once the next character is known. Before a
        // quote they are doubled and one more escapes the quote; before any other character they
        // stand as they were.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}
}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : state_(std::make_unique<State>()) {
    // lpApplicationName is null, so the program is taken from the first quoted token of the
    // command line.
    std::wstring commandLine = QuotedArgument(program);
    for (const auto& argument : arguments) commandLine += L" " + QuotedArgument(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // No handles are inherited, and the child gets this process's environment and current
    // directory.
    state_->started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &state_->info) != 0;
}

ChildProcess::~ChildProcess() {
    if (!state_->started) return;
    // A child still running is terminated with exit code 99 and waited on for up to 5 seconds.
    // Both handles are closed either way.
    if (WaitForSingleObject(state_->info.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(state_->info.hProcess, 99);
        WaitForSingleObject(state_->info.hProcess, 5000);
    }
    CloseHandle(state_->info.hThread);
    CloseHandle(state_->info.hProcess);
}

bool ChildProcess::Started() const {
    return state_->started;
}

bool ChildProcess::IsRunning() {
    return state_->started && WaitForSingleObject(state_->info.hProcess, 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(int timeoutMs, int& exitCode) {
    // On timeout, failure or a never-started child this returns false and leaves exitCode
    // untouched.
    if (!state_->started || WaitForSingleObject(state_->info.hProcess, DWORD(timeoutMs)) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(state_->info.hProcess, &code);
    exitCode = int(code);
    return true;
}

unsigned long ChildProcess::Id() const {
    return state_->info.dwProcessId;
}

std::string ProgramDirectory() {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    std::wstring path(buffer, n);
    // The directory is everything before the last slash or backslash, converted back to UTF-8.
    path = path.substr(0, path.find_last_of(L"\\/"));
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string GamePath() {
    return ProgramDirectory() + "\\Game.exe";
}

int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs) {
    // Wine starts a host program by its path on the Z: drive but gives no process to wait on:
    // a shell runs the program and then leaves its exit code in a file, which is waited for.
    static unsigned counter = 0;
    // The pid, tick count and counter keep marker names apart between calls and between processes.
    const std::string marker = "/tmp/tarq-host-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount64()) + "-" + std::to_string(++counter);
    // In sh -c, $0 is the marker and $@ is the program with its arguments. The status is written
    // to marker.part and then renamed, so the marker appears only once it is complete.
    std::vector<std::string> shell = {"-c", "\"$@\"; echo $? >\"$0.part\" && mv \"$0.part\" \"$0\"", marker, program};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    ChildProcess child("Z:\\bin\\sh", shell);
    if (!child.Started()) return -1;
    // The marker under /tmp is reached from the Windows side through the Z: drive.
    const std::wstring result = Widen("Z:" + marker);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Polled every 10 ms until the deadline. Once the file opens, at most 15 bytes are read as
        // the decimal status and the marker is deleted. An empty file, a failed start and a
        // timeout all give -1.
        const HANDLE file = CreateFileW(result.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char text[16] = {};
            DWORD read = 0;
            ReadFile(file, text, sizeof text - 1, &read, nullptr);
            CloseHandle(file);
            DeleteFileW(result.c_str());
            return read > 0 ? std::atoi(text) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string HostPath(const std::string& path) {
    // Wine's own export, absent on Windows itself (where no host program runs anyway).
    using UnixName = char*(__cdecl*)(const wchar_t*);
    // Looked up once; null when kernel32 has no such export.
    static const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName != nullptr) {
        if (char* name = unixName(Widen(path).c_str())) {
            std::string out(name);
            // The returned name is copied and then freed from the process heap.
            HeapFree(GetProcessHeap(), 0, name);
            return out;
        }
    }
    // Without the export, a drive prefix is dropped and backslashes become slashes: C:\a\b becomes
    // /a/b.
    std::string out = path.size() > 1 && path[1] == ':' ? path.substr(2) : path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool RunXdotool(const std::vector<std::string>& arguments, int timeoutMs) {
    // True only for exit code 0; a failed start or a timeout gives -1 and so false.
    return RunHostProgram("/usr/bin/xdotool", arguments, timeoutMs) == 0;
}

int RunTestInChild(const std::string& testName, const std::vector<std::pair<std::string, std::string> >& environment,
                   const std::string& outputFile) {
    // This process's environment without gtest's sharding and report variables, then the given.
    std::vector<std::wstring> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
            const std::wstring variable = e;
            const std::wstring name = variable.substr(0, variable.find(L'=', 1));
            bool keep = name != L"GTEST_SHARD_INDEX" && name != L"GTEST_TOTAL_SHARDS" && name != L"GTEST_OUTPUT";
            for (const auto& [added, value] : environment)
                keep = keep && _wcsicmp(name.c_str(), Widen(added).c_str()) != 0;
            if (keep) variables.push_back(variable);
        }
        FreeEnvironmentStringsW(block);
    }
    // The given variables are added last, once each, after any existing copy of the same name has
    // been dropped.
    for (const auto& [name, value] : environment) variables.push_back(Widen(name + "=" + value));
    std::wstring block;
    // A Unicode environment block is NUL-terminated strings closed by one more NUL.
    for (const auto& variable : variables) block += variable + L'\0';
    block += L'\0';

    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, DWORD(std::size(program)));
    // A zero length, or a buffer filled to the end, counts as failure and gives -1.
    if (length == 0 || length >= std::size(program)) return -1;
    std::wstring commandLine = L"\"" + std::wstring(program, length) + L"\" " +
                               QuotedArgument("--gtest_filter=" + testName) + L" --gtest_also_run_disabled_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        // The file handle is inheritable, and inheritance is turned on only when there is an
        // output file. stdout and stderr both go to that file, while stdin stays the parent's.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        output = CreateFileW(Widen(outputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return -1;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION info{};
    const bool started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE,
                                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info) != 0;
    // The parent's copy of the output handle is closed right after the spawn; the child keeps its
    // own.
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!started) return -1;
    DWORD code = DWORD(-1);
    // Waits without a time limit; the child's exit code becomes the return value.
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return int(code);
}

#else
// pid is -1 when the spawn failed. reaped marks that waitpid has collected the child and filled
// status, so it is never waited on twice.
struct ChildProcess::State {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : state_(std::make_unique<State>()) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The program path is used as given, with no PATH search, and the child inherits this
    // process's environment.
    if (posix_spawn(&state_->pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) state_->pid = -1;
}

ChildProcess::~ChildProcess() {
    // An unreaped child is killed and collected here, so it does not outlive the object as a
    // zombie.
    if (state_->pid > 0 && !state_->reaped) {
        kill(state_->pid, SIGKILL);
        waitpid(state_->pid, &state_->status, 0);
    }
}

bool ChildProcess::Started() const {
    return state_->pid > 0;
}

bool ChildProcess::IsRunning() {
    if (state_->pid <= 0 || state_->reaped) return false;
    // WNOHANG only polls. Once the child is reaped, its status stays stored for WaitForExit.
    if (waitpid(state_->pid, &state_->status, WNOHANG) == state_->pid) state_->reaped = true;
    return !state_->reaped;
}

bool ChildProcess::WaitForExit(int timeoutMs, int& exitCode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // IsRunning is also false for a child that never started, and then there is no status to
    // report.
    if (!state_->reaped) return false;
    // A death by signal is reported shell-style as 128 plus the signal number: SIGKILL gives 137.
    exitCode = WIFEXITED(state_->status) ? WEXITSTATUS(state_->status) : 128 + WTERMSIG(state_->status);
    return true;
}

unsigned long ChildProcess::Id() const {
    return static_cast<unsigned long>(state_->pid);
}

int RunHostProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs) {
    ChildProcess child(program, arguments);
    int code = -1;
    return child.Started() && child.WaitForExit(timeoutMs, code) ? code : -1;
}

std::string HostPath(const std::string& path) {
    // On this side, paths are already host paths and pass through unchanged.
    return path;
}

bool RunXdotool(const std::vector<std::string>& arguments, int timeoutMs) {
    return RunHostProgram("/usr/bin/xdotool", arguments, timeoutMs) == 0;
}

int RunTestInChild(const std::string& testName, const std::vector<std::pair<std::string, std::string> >& environment,
                   const std::string& outputFile) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string variable = *e;
        const std::string name = variable.substr(0, variable.find('='));
        // The gtest sharding and output variables are dropped so the child runs its one test and
        // does not write its report where the parent's goes. Names compare exactly.
        bool keep = name != "GTEST_SHARD_INDEX" && name != "GTEST_TOTAL_SHARDS" && name != "GTEST_OUTPUT";
        for (const auto& [added, value] : environment) keep = keep && name != added;
        if (keep) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings in variables, which must stay alive until the spawn returns.
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The child is found by the fixed name tarq_tests in this program's directory.
    const std::string program = ProgramDirectory() + "/tarq_tests";
    std::string filter = "--gtest_filter=" + testName, disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        // In the child, stdout is opened (created or truncated, mode 0644) and stderr is
        // duplicated onto it.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // Waits without a limit; a failed wait gives -1.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ProgramDirectory() {
    char buffer[PATH_MAX];
    // readlink does not NUL-terminate, so its returned length builds the string; a failure gives
    // an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.find_last_of('/'));
}

std::string GamePath() {
    return ProgramDirectory() + "/Game";
}
#endif

// Sets the first line of Game.ini beginning with Start= to the value 0. A missing file, no such
// line, or a value already 0 leaves the file unwritten.
void PlayerStartMarkClear() {
    const std::filesystem::path ini = std::filesystem::u8path(ProgramDirectory()) / "Game.ini";
    std::string text;
    {
        std::ifstream in(ini, std::ios::binary);
        if (!in) return;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t at = text.find("Start=");
    while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find("Start=", at + 1);
    if (at == std::string::npos) return;
    const size_t value = at + 6;
    // The value runs to the line end or to the end of the file: Start=12 followed by CR LF has 12
    // replaced by 0.
    const size_t end = std::min(text.find_first_of("\r\n", value), text.size());
    if (text.compare(value, end - value, "0") == 0) return;
    text.replace(value, end - value, "0");
    // Written back in binary so the line ends stay as they were read.
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace TestSupport
