// The whole-file MP3 decoder of the sound front end over arbitrary bytes.
#include "sound_decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoundFuzz::DecodeWith(data, size, MxLib::kSoundSkipMp3Whole);
    return 0;
}
