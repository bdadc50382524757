/*
 * Builds a Game.dat fixture body and wraps it with the Game.dat layout. The body stores the offset
 * of its own trailer byte counted from the start of the finished file, so the header's size must
 * be known before the body is written.
 */
#include "support/game_dat_writer.h"

namespace TestSupport {

DataBytes BuildGameDat(const GameDatRecipe& recipe, const DataWrap& wrap) {
    // Ten header bytes, plus nine and the key block in protected form; a 4-byte key block gives
    // 23.
    const size_t prefix = 10 + (wrap.form == DataForm::Protected ? 9 + wrap.keyBlock.size() : 0);
    DataWriter head;
    head.I32(int64_t(recipe.bytes.size()));
    for (uint8_t b : recipe.bytes) head.U8(b);
    head.I32(int64_t(recipe.strings.size()));
    for (const auto& s : recipe.strings) head.Str(s);
    DataWriter rest;
    rest.I32(0);  // Y
    rest.I32(int64_t(recipe.words.size()));
    for (int16_t w : recipe.words) rest.I16(w);
    rest.I32(0).I32(0);  // P, Q
    // The trailer follows head, the 4-byte offset field and rest: prefix 10, head 20 and rest 60
    // put it at 94.
    const size_t trailerAt = prefix + head.Size() + 4 + rest.Size();
    DataWriter body;
    body.Raw(head.Bytes()).I32(int64_t(trailerAt) + recipe.trailerOffsetDelta).Raw(rest.Bytes()).U8(recipe.trailer);
    return WrapDataFile(kGameDatLayout, wrap, body.Bytes());
}

}  // namespace TestSupport
