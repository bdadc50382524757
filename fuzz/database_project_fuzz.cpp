// Database ".project" files from arbitrary bytes, beside a fixed ".dat"; the first byte
// chooses a protected ".dat" (and so a scrambled ".project") and its key byte.
#include <vector>

#include "data_fuzz_support.h"
#include "runtime/data/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Header, then version 0xC1, one type with one string field and one entry, trailer.
    uint8_t dat[] = {0, 'T', 0, 0, 'A', 'R', 'U', 'Q', 'M', 0,
                     0xC1, 1, 0, 0, 0, 1, 0, 0, 0, 0xD0, 7, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0xC1};
    std::vector<uint8_t> file(dat, dat + sizeof dat);
    if (data[0] & 1) {
        // Protected: the key block holds the key byte; seeds stay 0, so nothing is scrambled.
        file[1] = 'P', file[5] = 'T', file[7] = 'K';
        const uint8_t block[10] = {0, 0, 0, 0, 0, 1, 0, 0, 0, uint8_t(data[0] >> 1)};
        file.insert(file.begin() + 10, block, block + sizeof block);
    }
    DataFuzz::PutFile("db.dat", file.data(), file.size());
    DataFuzz::PutFile("db.project", data + 1, size - 1);
    Game_Database db;
    if (LoadDatabase(db, "db")) {
        db.TypeName(0);
        db.FieldName(0, 0);
        db.DataName(0, 0, 0);
        db.GetInt(0, 5, 0);
        db.SetDataCount(0, 3);
    }
    return 0;
}
