/*
 * Serializes tile-set recipes into one data-file body, with a first byte that rises by one per
 * level, and hands it to WrapDataFile with kTileSetLayout and the given wrap.
 */
#include "support/tile_set_writer.h"

namespace TestSupport {

DataBytes BuildTileSetFile(const std::vector<TileSetRecipe>& sets, int level, const DataWrap& wrap, uint8_t trailer) {
    DataWriter body;
    body.U8(0xCF + level - 1).I32(int64_t(sets.size()));
    // Levels 1 and 2 store 8 image names, 3 stores 16 and 4 stores 32; missing names are written
    // empty and extra ones are dropped.
    const size_t images = level >= 4 ? 32 : level >= 3 ? 16 : 8;
    for (const auto& s : sets) {
        body.Str(s.name);
        for (size_t i = 0; i < images; ++i) body.Str(i < s.images.size() ? s.images[i] : std::string());
        body.U8(s.marker).I32(int64_t(s.tags.size()));
        for (uint8_t t : s.tags) body.U8(t);
        body.U8(0x33).I32(int64_t(s.flags.size()));
        for (int32_t f : s.flags) level == 1 ? body.U8(f) : body.I32(f);
    }
    body.U8(trailer);
    return WrapDataFile(kTileSetLayout, wrap, body.Bytes());
}

}  // namespace TestSupport
