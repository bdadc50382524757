#pragma once
// Input replay: the eight game actions of every polled frame kept as a run-length list
// with marks of the random generator's seed and the units the player typed, played back
// frame by frame in place of the live input. One global recorder; the game main builds a
// fresh one at every (re)start.
#include <cstdint>
#include <string>
#include <vector>

class Game_InputReplay {
public:
    static constexpr uint8_t kMaxRun = 240;
    static constexpr uint8_t kSeedMark = 250;
    static constexpr uint8_t kSeedCheck = 251;
    // A UTF-16 unit typed before the next frame, in this program's own recordings only; a
    // save's records from 252 up are stepped over.
    static constexpr uint8_t kTypedUnit = 252;

    uint8_t runMask = 0;
    int32_t runLength = 0;
    std::vector<uint8_t> codes;   // 1-240 a run length, 250 a seed mark, 251 a seed check, 252 a typed unit
    std::vector<int32_t> values;  // a run's action mask, a seed, or a typed unit
    int32_t playPosition = 0;
    int32_t playedFrames = 0;
    // Whether the typed units play back into the text field, taking the keyboard from the
    // player meanwhile: set by a recording that typed (here, or from a replay file), never by
    // a save's section, which leaves the keyboard to the player.
    bool typesUnits = false;

    // Empty, then recording from the current seed of the game's random generator.
    Game_InputReplay();
    // A list with no records at all, for readers.
    struct Empty {};
    explicit Game_InputReplay(Empty) {}

    void StartRecording(int32_t seed);
    void FlushRun();
    void RecordFrame(uint8_t mask);
    // A unit typed since the last recorded frame: it plays back before the next one.
    void RecordTyped(char16_t unit);
    // The next frame's action mask; `finished` is set when the records are used up (the
    // caller then asks for the stop before it tells the player). With
    // `typesUnits`, the units typed before that frame go into the typed-character ring and
    // the active text field takes them, as the window's message pump would have done.
    uint8_t PlayFrame(bool& finished);

    // The save section: always written as the single byte 0 (recordings stay out of save
    // files); read in its full form. False, with the stream's overrun flag, when the data
    // end early or a count is impossible.
    bool Save() const;
    bool Load();

    // The section's full form (byte 1, count, records), as a replay file holds it after
    // its header.
    std::string SectionBytes() const;
};

extern Game_InputReplay InputReplay;
// Whether the global replay is being played back, and whether its end was asked for
// (it ends after the next frame).
extern bool ReplayPlaying;
extern bool ReplayFinished;

void RecordReplayFrame(bool up, bool down, bool left, bool right, bool decide, bool cancel, bool sub, bool button11);
void PlayReplayFrame(bool& up, bool& down, bool& left, bool& right, bool& decide, bool& cancel, bool& sub,
                     bool& button11);

// Hands the input poll the global recorder and player, and the typed units of the window
// to the recorder (while a replay plays back they reach the game unrecorded, or are dropped
// when the replay types for the player); false takes both away.
void InstallInputReplayLink(bool install = true);

// A replay file: "TQRP", format 1 (int32), the recording as the save section's full form,
// nothing after it. Runs still pending are flushed into the file.
std::string BuildReplayFile(const Game_InputReplay& replay);
// False, leaving `out` untouched, for a file that is not exactly that form or holds a
// record that a recording never makes (a run of 0 or over 240, an unknown code, a mask
// over 255, a typed unit over 0xFFFF).
bool ParseReplayFile(const std::string& bytes, Game_InputReplay& out);
bool WriteReplayFile(const Game_InputReplay& replay, const std::string& utf8Path);
bool ReadReplayFile(const std::string& utf8Path, Game_InputReplay& out);
// Reads a replay file into the global instance and marks it playing from its first record;
// the next (re)start seeds the random generator from its first seed mark. False, with
// nothing changed, when the file is refused.
bool StartReplayFromFile(const std::string& utf8Path);
