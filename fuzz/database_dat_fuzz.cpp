// Database ".dat" files from arbitrary bytes, beside a fixed empty ".project".
#include "data_fuzz_support.h"
#include "runtime/data/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kNoDefinitions[4] = {0, 0, 0, 0};
    DataFuzz::PutFile("db.project", kNoDefinitions, sizeof kNoDefinitions);
    DataFuzz::PutFile("db.dat", data, size);
    Game_Database db;
    if (LoadDatabase(db, "db") && db.TypeCount() > 0) {
        db.GetInt(0, 0, 0);
        db.GetString(0, 0, 0);
        db.DataName(0, 0, 0);
    }
    return 0;
}
