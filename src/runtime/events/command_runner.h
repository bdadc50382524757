#pragma once
// The event interpreter: a runner executes one command list line by line, keeps its
// branch and loop state and the waits that suspend it between frames, and holds at most
// one child runner for a called event.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/data/common_event.h"
#include "runtime/data/event_data.h"
#include "runtime/shell/runner_link.h"

class Game_Character;
class Game_CommandRunner;

// A command handler: reads the runner's current line; the result matters only for the
// codes that end the step.
using CommandHandler = bool (*)(Game_CommandRunner&);

// The bound forms of commands 121 and 111 in lists that are not pre-compiled: the general
// form's behaviour, limits and line counting kept, with operands found ahead.
constexpr int32_t kBoundCalculationCode = 121100;
constexpr int32_t kBoundConditionCode = 111100;

// Binds the operands, loop ends and case entries of a list that is not pre-compiled (a map
// event's page) where its general forms behave the same bound; every line keeps its line
// count and every limit. Lines already bound stay as they are.
void BindEventLines(std::vector<Game_EventCommand>& lines);

// Where a runner's list lives. The list is found again from this on every line, so a list
// that moves (common events grown by an insertion, a copied runner) is never read through
// a stale pointer.
struct Game_CommandSource {
    enum class Kind : uint8_t { None, Own, CommonEvent, MapEvent, External };
    Kind kind = Kind::None;
    int32_t index = -1;                                  // common event index or map event id
    std::vector<Game_EventCommand>* external = nullptr;  // a list its owner keeps in place
};

// Every field of a runner; copied as a whole, after which the runner re-links its child.
struct Game_CommandRunnerFields {
    bool isMainRunner = false;
    int32_t callDepth = 0;
    int32_t lineIndex = 0;
    bool messageWait = false;
    bool moveWaitAll = false;
    bool keyWait = false;
    int32_t startMapNumber = 0;
    int32_t mapEventId = -1;
    int32_t commonEventId = -1;
    int32_t waitFrames = 0;
    std::vector<Game_CommandRunner> child;  // zero or one
    Game_CommandRunner* caller = nullptr;   // not owned; re-linked whenever the caller moves
    std::array<int32_t, 500> branchSelection{};
    Game_CommandSource commands;
    std::vector<Game_EventCommand> ownCommands;
    std::vector<Game_CommonEvent> autorunCommonEvents;
    std::vector<int32_t> loopIndents;
    std::vector<int32_t> loopCounts;
    int32_t keyInputKeyState = 0;
    int32_t keyInputPadState = 0;
    int32_t textInputHandle = 0;
    int32_t textInputTarget = 0;
    std::string textInputText;
    int32_t textInputNoCancel = 0;
    int32_t keyInputTestCode = 0;
    int32_t downloadWait = 0;
    int32_t routeWaitCharacter = -1000;
    int32_t abortRequest = 0;
    int32_t isParallel = 0;
    Game_EventCommand* currentLine = nullptr;  // valid while its line runs
    int32_t returnTarget = 0;
    int32_t returnSource = 0;
    bool scrollWait = false;
};

// The runner's handles (Game_LinkedRunner) follow it when it moves; a copy is a runner of
// its own.
class Game_CommandRunner : public Game_LinkedRunner, public Game_CommandRunnerFields {
public:
    Game_CommandRunner() = default;
    Game_CommandRunner(const Game_CommandRunner& other);
    Game_CommandRunner(Game_CommandRunner&& other) noexcept;
    Game_CommandRunner& operator=(const Game_CommandRunner& other);
    Game_CommandRunner& operator=(Game_CommandRunner&& other) noexcept;
    ~Game_CommandRunner() override;

    int32_t MapEventId() const override { return mapEventId; }
    int32_t CommonEventId() const override { return commonEventId; }
    int32_t LineIndex() const override { return lineIndex; }
    const Game_LinkedRunner* Caller() const override { return caller; }
    const Game_LinkedRunner* Child() const override { return child.empty() ? nullptr : &child[0]; }
    void ReleaseMessageWait() override { messageWait = false; }
    void SetDownloadWait(bool waiting) override { downloadWait = waiting ? 1 : 0; }
    void ReportChoice(int32_t indent, int32_t index) override;

    void Setup(bool main);
    void Clear();
    // Starts a list. A list that is this runner's own copy, a common event's list or a map
    // event's page list is remembered by where it lives; any other list must outlive the run.
    void Start(std::vector<Game_EventCommand>* list, int32_t mapEventId, int32_t commonEventId);
    bool IsRunning() const { return commands.kind != Game_CommandSource::Kind::None; }
    // The list being run, or null.
    std::vector<Game_EventCommand>* Commands();
    // The line at `index` of the list being run, or null. Found through the list's owner, so
    // a list replaced since (a ".common" load prepares every common event anew) is read as
    // it is now.
    Game_EventCommand* LineAt(int64_t index);

    void FrameUpdate();
    bool ExecuteCommands();

    int32_t ReadIntValue(int32_t code);
    std::string ReadStringValue(int32_t code);
    // Its first `bytes` bytes, without a copy of a longer text the store holds.
    std::string ReadStringValueHead(int32_t code, size_t bytes);
    void WriteIntValue(int32_t code, int32_t value);
    void WriteStringValue(int32_t code, const std::string& text);

    // The code as the running event means it: its self variables (integers only with
    // `selfInts`), its information and the running common event's self variables.
    int32_t RebindCode(int32_t code, bool selfInts) const;

    Game_Character* FindCharacter(int32_t id);
    Game_MoveRoute BindMoveRoute(const Game_MoveRoute& route);
    void StartTriggeredEvent();

    // Puts a child runner in place and links it to this one.
    Game_CommandRunner& AddChild(Game_CommandRunner runner);

private:
    void RelinkChild();
    void RepointCurrentLine(const Game_CommandRunner& other);
    void Abandon();
    void RunCountedLoopEnd(const Game_EventCommand& line);
    bool RunBoundCalculation(Game_EventCommand& line);
    // The lines from the one after the current; `at` receives each line as it starts.
    bool ExecuteLines(int32_t& at);
    bool RunFastForm(int32_t code, Game_EventCommand& line);
    bool RunFastCalculation(int32_t code, Game_EventCommand& line);
    bool RunDatabaseFastForm(int32_t code, Game_EventCommand& line);
    void EndTextInput(bool cancelled);
    void TraceValueWatch(int32_t code, const std::string& value, bool isText);
    int32_t& Selection(int32_t indent);
    int32_t selectionScratch_ = 0;
};

// The end of a list: the runner becomes idle (the main runner's map event takes back its
// facing). Always ends the step with true.
bool CmdEndOfList(Game_CommandRunner& runner);

// The error box of a write to the running event's self variable in a runner that runs no
// map event.
void ReportSelfVariableWithoutMapEvent(int32_t code);

// Installs the handler of a command code (null removes it); whether the code ends the
// step is fixed by the command table. The handlers arrive with their commands.
void SetCommandHandler(int32_t code, CommandHandler handler);
// Whether a handler is installed for the code.
bool HasCommandHandler(int32_t code);
// True when the command table says that the code ends the step.
bool CommandEndsStep(int32_t code);
// The key-input step that a runner waiting for a key runs each frame.
void SetKeyInputStep(void (*step)(Game_CommandRunner&));
// Removes every handler and the key-input step: the table as the program starts.
void ClearCommandHandlers();

// Appends a watch line of the debug window (a value or picture watch's head) with the
// running event and line, in the data's code page.
void AppendWatchTrace(std::string trace);
