/*
 * Ends a test program whose current gtest test runs past a time limit, after printing the stacks
 * of its threads. TestWatchdog's constructor appends a listener that records each test's name,
 * limit and start time in a shared State, and it starts a thread running State::Watch. That thread
 * sleeps until a test starts, then waits for its deadline; the test ending or another one starting
 * wakes it early. When a deadline passes, PrintStacksAndEnd prints the stacks and ends the process
 * with kWatchdogExitCode. The destructor sets stopping and joins the thread.
 */
#include "support/test_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// After <windows.h>.
#include <tlhelp32.h>
#else
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace TestSupport {

int TestSecondsLimit() {
    const char* value = std::getenv(kTestSecondsVariable);
    if (!value || !*value) return kTestSecondsDefault;
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    // Anything other than a whole decimal number from 0 to 86400 gives the default: "90s" fails
    // because `end` stops at the 's'. A 0 is kept, and the constructor then watches nothing.
    if (*end || seconds < 0 || seconds > 24 * 3600) return kTestSecondsDefault;
    return int(seconds);
}

namespace {

void Say(const std::string& text) {
    // Flushes the test's buffered output first so that it comes before the watchdog's text.
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

#ifdef _WIN32

// Gives "address module+offset" with the module's file name stripped of its folder, or just the
// address when no module holds it.
std::string Where(const void* address) {
    char text[400];
    HMODULE module = nullptr;
    char path[MAX_PATH] = {};
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module) &&
        GetModuleFileNameA(module, path, sizeof path)) {
        const char* name = path;
        for (const char* p = path; *p; ++p)
            if (*p == '\\' || *p == '/') name = p + 1;
        std::snprintf(text, sizeof text, "%p %s+0x%llx", address, name,
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) -
                                                      reinterpret_cast<uintptr_t>(module)));
    } else {
        std::snprintf(text, sizeof text, "%p", address);
    }
    return text;
}

bool Readable(uintptr_t address, size_t bytes) {
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info)) return false;
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD))) return false;
    // True only when the whole range lies in one committed region that is neither no-access nor a
    // guard page, so stack words of a suspended thread are read only where that cannot fault.
    return address + bytes <= reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
}

// The frames of a suspended thread of this process, innermost first.
std::string StackOf(HANDLE thread) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    if (!GetThreadContext(thread, &context)) return "  (its state cannot be read)\n";
    std::string frames;
    constexpr int kMostFrames = 64;
#if defined(_M_X64) || defined(__x86_64__)
    // Stops after 64 frames or when the instruction pointer becomes 0.
    for (int i = 0; i < kMostFrames && context.Rip; ++i) {
        frames += "  #" + std::to_string(i) + " " + Where(reinterpret_cast<const void*>(context.Rip)) + "\n";
        DWORD64 base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        if (function) {
            PVOID handlerData = nullptr;
            DWORD64 establisher = 0;
            // Rewrites `context` into the caller's registers using the function's unwind data.
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData, &establisher,
                             nullptr);
        } else {
            // A leaf, or code without unwind tables: the return address is on top of the stack.
            if (!Readable(context.Rsp, sizeof(DWORD64))) break;
            context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
            context.Rsp += sizeof(DWORD64);
        }
    }
#else
    // 32-bit code built without frame pointers: the chain of saved frame pointers, where it holds.
    frames += "  #0 " + Where(reinterpret_cast<const void*>(uintptr_t(context.Eip))) + "\n";
    uintptr_t frame = context.Ebp;
    // Each frame holds the saved frame pointer, then the return address; both words must be
    // readable.
    for (int i = 1; i < kMostFrames && Readable(frame, 2 * sizeof(uintptr_t)); ++i) {
        const uintptr_t* words = reinterpret_cast<const uintptr_t*>(frame);
        if (!words[1]) break;
        frames += "  #" + std::to_string(i) + " " + Where(reinterpret_cast<const void*>(words[1])) + "\n";
        // Stops when the chain does not move up the stack, which also keeps it from looping.
        if (words[0] <= frame) break;
        frame = words[0];
    }
#endif
    return frames;
}

void PrintStacksAndEnd(DWORD testThread) {
    const DWORD self = GetCurrentThreadId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
            // The snapshot lists every thread of the system, so this keeps only this process's
            // threads and skips the watchdog's own.
            if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == self) continue;
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                       entry.th32ThreadID);
            std::string text = "thread " + std::to_string(entry.th32ThreadID) +
                               (entry.th32ThreadID == testThread ? " (the test's)" : "") + ":\n";
            if (!thread) {
                Say(text + "  (cannot be opened)\n");
                continue;
            }
            // Left suspended: the process ends next.
            if (SuspendThread(thread) == DWORD(-1))
                text += "  (cannot be suspended)\n";
            else
                text += StackOf(thread);
            CloseHandle(thread);
            Say(text);
        }
        CloseHandle(snapshot);
    }
    Say("the process ends now\n");
    // Not ExitProcess: the libraries' detach handlers may wait on the thread that hangs.
    TerminateProcess(GetCurrentProcess(), kWatchdogExitCode);
}

using TestThread = DWORD;
TestThread CurrentThread() {
    return GetCurrentThreadId();
}

#else

// The fallback without gdb: the test's thread prints its own stack.
void PrintOwnStack(int) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

// gdb, when it can be run, prints every thread; else the test's thread prints its own.
void PrintStacksAndEnd(pthread_t testThread) {
#ifdef PR_SET_PTRACER
    // Lets any process, gdb here, trace this one where ptrace would otherwise be limited to its
    // ancestors.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {"gdb",          "-p",  pid.c_str(),           "-batch",
                          "-nx",          "-ex", "set pagination off",  "-ex",
                          "info threads", "-ex", "thread apply all bt", nullptr};
    pid_t gdb = -1;
    bool printed = false;
    if (access("/usr/bin/gdb", X_OK) == 0 &&
        posix_spawn(&gdb, "/usr/bin/gdb", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
        // Attaching to a large program takes a while; a gdb that takes too long is given up.
        int status = 0;
        // Polls every 100 ms up to 400 times, about 40 s, then kills gdb and reaps it.
        for (int waited = 0; waited < 400; ++waited) {
            const pid_t ended = waitpid(gdb, &status, WNOHANG);
            if (ended == gdb) {
                // Only a gdb that exits with 0 counts as printed; anything else falls back to the
                // test thread's own stack.
                printed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                break;
            }
            if (ended < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (waited == 399) {
                kill(gdb, SIGKILL);
                waitpid(gdb, &status, 0);
                Say("gdb took too long\n");
            }
        }
    }
    if (!printed) {
        Say("the stack of the test's thread:\n");
        struct sigaction action {};
        action.sa_handler = PrintOwnStack;
        sigemptyset(&action.sa_mask);
        const int signal = SIGRTMAX - 3;
        // The handler runs on the test's thread, so backtrace shows that thread's stack; the
        // 3-second sleep gives it time to print before _exit.
        if (sigaction(signal, &action, nullptr) == 0 && pthread_kill(testThread, signal) == 0)
            std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    Say("the process ends now\n");
    // Not exit(): no leak check or destructors while the test's thread still runs.
    _exit(kWatchdogExitCode);
}

using TestThread = pthread_t;
TestThread CurrentThread() {
    return pthread_self();
}

#endif

}  // namespace

// Shared by the watcher thread and the listener and guarded by `mutex`. `started` counts tests, so
// that a new test with the same name still shows as a change. `testLimit` is the current test's
// limit, which is `limit` or the slow-suite multiple of it.
struct TestWatchdog::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::seconds limit{0};
    std::string test;  // empty between tests
    std::chrono::seconds testLimit{0};
    uint64_t started = 0;
    std::chrono::steady_clock::time_point since;
    bool stopping = false;
    TestThread testThread{};
    std::thread thread;

    void Watch() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (test.empty()) {
                changed.wait(lock);
                continue;
            }
            const uint64_t watched = started;
            const auto deadline = since + testLimit;
            // True means a stop, a new test or the test's end came first, so the loop starts over;
            // false means the deadline passed with the same test still running.
            if (changed.wait_until(lock, deadline, [&] { return stopping || started != watched || test.empty(); }))
                continue;
            const std::string name = test;
            // The lock is released before printing; PrintStacksAndEnd never returns, since it ends
            // the process.
            lock.unlock();
            Say("\n[ WATCHDOG ] " + name + " has run past its limit of " + std::to_string(testLimit.count()) + " s (" +
                kTestSecondsVariable + "); the stacks of the process's threads follow\n");
            PrintStacksAndEnd(testThread);
        }
    }
};

namespace {

class WatchdogListener : public testing::EmptyTestEventListener {
public:
    explicit WatchdogListener(std::shared_ptr<TestWatchdog::State> state) : state_(std::move(state)) {}
    void OnTestStart(const testing::TestInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->test = std::string(info.test_suite_name()) + "." + info.name();
            state_->testLimit = state_->limit;
            for (const char* slow : kSlowSuites)
                if (std::string(info.test_suite_name()) == slow) state_->testLimit = state_->limit * kSlowSuiteFactor;
            ++state_->started;
            state_->since = std::chrono::steady_clock::now();
        }
        // Notifies after the lock is released, so the woken watcher can take it at once.
        state_->changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // An empty name sends the watcher back to its untimed wait.
            state_->test.clear();
        }
        state_->changed.notify_all();
    }

private:
    std::shared_ptr<TestWatchdog::State> state_;
};

}  // namespace

TestWatchdog::TestWatchdog(int seconds) {
    // With no limit, state_ stays null: no listener, no thread, and the destructor does nothing.
    if (seconds <= 0) return;
    state_ = std::make_shared<State>();
    state_->limit = std::chrono::seconds(seconds);
    // The constructing thread is taken to be the one that runs the tests; it is the one whose
    // stack is printed without gdb.
    state_->testThread = CurrentThread();
    // gtest owns the listener; the state outlives whichever of the two ends last.
    testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener(state_));
    // The thread holds a raw pointer; this object keeps the state alive until the join in the
    // destructor.
    state_->thread = std::thread([state = state_.get()] { state->Watch(); });
}

TestWatchdog::~TestWatchdog() {
    if (!state_) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Set under the lock so that the watcher cannot miss it between checking its condition and
        // starting to wait.
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

}  // namespace TestSupport
