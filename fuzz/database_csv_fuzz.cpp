// CSV import text from arbitrary bytes, counted and stored into a small type.
#include <string>

#include "data_fuzz_support.h"
#include "runtime/data/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataFuzz::BeginRun();
    static Game_Database db = [] {
        Game_Database d;
        d.SetTypeCount(1);
        d.types[0].fieldCodes = {1000, 2000, 1001};
        d.SetDataCount(0, 8);
        return d;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int32_t lines = db.ParseCsvText(text.c_str(), 0, 2, 16, false);
    db.ParseCsvText(text.c_str(), 0, 2, lines, true);
    db.BuildCsvText(0, 0, 8);
    return 0;
}
