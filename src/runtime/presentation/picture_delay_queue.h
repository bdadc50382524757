#pragma once
// The picture commands that wait for a number of frames before they run: each queued
// command is one record of integers [delay, kind, arguments...] and one of strings
// [its text argument, the picture-watch trace line of test play].
#include <cstdint>
#include <string>
#include <vector>

class Game_Picture;

// Kinds of queued commands, as the records store them.
enum PictureQueueKind : int32_t {
    kPictureQueueShow = 0,
    kPictureQueueShowString = 1,
    kPictureQueueMove = 2,
    kPictureQueueErase = 3,
    kPictureQueueShowShape = 4,
    kPictureQueueShowFreeTransform = 5,
    kPictureQueueMoveFreeTransform = 6,
};

// Actions of the picture-watch trace.
enum PictureWatchAction : int { kPictureWatchShow = 0, kPictureWatchMove = 1, kPictureWatchErase = 2 };

// The picture-watch level: 1 while the debug window is open and any picture number is
// watched, else 0.
int PictureWatchLevel();

// Appends one queued command to the picture's queue: `ints` starts with the delay and the
// kind, `text` is the command's string argument. In test play with the watch on, the
// trace line of `action` goes with it (empty when the picture is not watched).
void QueueDelayedPictureCommand(Game_Picture& picture, std::vector<int32_t> ints, const std::string& text, int action);
