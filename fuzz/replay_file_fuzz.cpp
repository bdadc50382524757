// Input-replay files and the save section of a recording from arbitrary bytes: a file is
// either refused or reads back to the same bytes, and plays to its end (typing its typed
// units) without reading outside its records.
#include <cstdlib>

#include "data_fuzz_support.h"
#include "mxlib/input/char_buffer.h"
#include "runtime/data/save_stream.h"
#include "runtime/shell/input_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataFuzz::BeginRun();
    // Typed units go into the typed-character ring as they play.
    MxLib::CharBufferReset();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Game_InputReplay replay{Game_InputReplay::Empty{}};
    if (ParseReplayFile(bytes, replay)) {
        if (BuildReplayFile(replay) != bytes) std::abort();
        bool finished = false;
        for (size_t frames = 0; !finished && frames < 100000; ++frames) replay.PlayFrame(finished);
    }
    std::vector<uint8_t> section(data, data + size);
    SaveStream.BeginRead(section.data(), int32_t(section.size()), Game_SaveStream::kWriteVersion, true);
    Game_InputReplay loaded{Game_InputReplay::Empty{}};
    if (loaded.Load() && loaded.codes.size() != loaded.values.size()) std::abort();
    SaveStream = Game_SaveStream{};
    return 0;
}
