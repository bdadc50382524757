#pragma once
// What the shell needs of a command runner, and handles to runners that cannot dangle.
//
// The run state keeps the runners that wait for the message and choice windows and the
// runner being executed; the error location reads a runner's place and its call chain.
// Runners are copied into save snapshots, moved when their containers grow and destroyed
// while a window is open, so these references are handles: a handle follows its runner
// when the runner is moved and reads as none once the runner is gone. A copy of a runner is
// another runner: handles to the original do not follow the copy.
#include <cstdint>
#include <memory>

class Game_LinkedRunner;

// A reference to a runner that reads as none once the runner is destroyed.
class Game_RunnerHandle {
public:
    Game_RunnerHandle() = default;
    Game_LinkedRunner* Get() const;
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() { link_.reset(); }
    bool operator==(const Game_RunnerHandle& other) const { return Get() == other.Get(); }

private:
    friend class Game_LinkedRunner;
    struct Link {
        Game_LinkedRunner* runner = nullptr;
    };
    explicit Game_RunnerHandle(const std::shared_ptr<Link>& link) : link_(link) {}
    std::weak_ptr<Link> link_;
};

// The base of every command runner.
class Game_LinkedRunner {
public:
    Game_LinkedRunner();
    Game_LinkedRunner(const Game_LinkedRunner&);
    Game_LinkedRunner(Game_LinkedRunner&& other) noexcept;
    // Assignment overwrites the target's runner, so its handles read as none; a moved
    // runner's handles follow it into the target (a container closing a gap moves its
    // runners down this way).
    Game_LinkedRunner& operator=(const Game_LinkedRunner& other);
    Game_LinkedRunner& operator=(Game_LinkedRunner&& other) noexcept;
    virtual ~Game_LinkedRunner();

    Game_RunnerHandle Handle() const { return Game_RunnerHandle(link_); }

    // The place the runner executes, for error texts: -1 ids mean none.
    virtual int32_t MapEventId() const = 0;
    virtual int32_t CommonEventId() const = 0;
    virtual int32_t LineIndex() const = 0;
    // The runner that started this one through a call, and the one this one started; null
    // when there is none.
    virtual const Game_LinkedRunner* Caller() const = 0;
    virtual const Game_LinkedRunner* Child() const = 0;

    // The message window the runner waits for has closed.
    virtual void ReleaseMessageWait() = 0;
    // The choice the runner waits for was made: `index` becomes the branch selection of
    // `indent`, and the wait ends.
    virtual void ReportChoice(int32_t indent, int32_t index) = 0;
    // The runner waits for a download (on) or the download has ended (off).
    virtual void SetDownloadWait(bool waiting) = 0;

private:
    void Relink();
    std::shared_ptr<Game_RunnerHandle::Link> link_;
};
