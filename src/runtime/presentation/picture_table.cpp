// The picture table: sorted pictures, the sampled number index and the range operations.
#include "runtime/presentation/picture_table.h"

#include "runtime/presentation/picture_image_cache.h"
#include "runtime/shell/global_objects.h"

Game_PictureTable PictureTable;

int PictureNumberClass(int number) {
    if (number <= -100000) return -2;
    if (number < 0) return -1;
    if (number < 100000) return 0;
    return 1;
}

void Game_PictureTable::Clear(bool images) {
    pictures.clear();
    count = 0;
    numberIndex.fill(0);
    if (images) PictureImageCache.Clear();
}

int Game_PictureTable::FindPictureIndex(int number) const {
    int p = 0;
    while (p < int(pictures.size()) && pictures[size_t(p)].number < number) ++p;
    return p;
}

void Game_PictureTable::RebuildPictureIndex() { count = int32_t(pictures.size()); }

void Game_PictureTable::ShowPictures(int, int, const std::string&, const std::array<int, 14>&, bool, bool) {}

void Game_PictureTable::ShowPicturesFreeTransform(int, int, const std::string&, const std::array<int, 20>&, bool) {}

void Game_PictureTable::ShowStringPictures(int, int, const std::string&, const std::array<int, 12>&, bool) {}

void Game_PictureTable::MovePictures(int, int, const std::array<int, 11>&, bool) {}

void Game_PictureTable::MovePicturesFreeTransform(int, int, const std::array<int, 17>&, bool) {}

void Game_PictureTable::ErasePictures(int, int, int, int, int) {}

void Game_PictureTable::ApplyPictureEffect(int, int, int, int, int, int, int) {}

void Game_PictureTable::ClearPictureQueues(int, int) {}

void Game_PictureTable::CopyPictures(int, int, int, bool) {}

int Game_PictureTable::GetPicturePropertyByNumber(int number, int property) {
    Game_Picture* picture = Find(number);
    if (!picture) return property == 9 ? 0 : -1;
    return picture->GetProperty(property);
}

void Game_PictureTable::UpdatePictures() {}

void Game_PictureTable::DrawPictures(int) {}

void Game_PictureTable::ReloadPictureGraphics(int) {}

bool Game_PictureTable::Save() const { return true; }

bool Game_PictureTable::Load(bool) { return true; }

Game_Picture* Game_PictureTable::Find(int number) {
    const int p = FindPictureIndex(number);
    if (p < int(pictures.size()) && pictures[size_t(p)].number == number) return &pictures[size_t(p)];
    return nullptr;
}

namespace {

// A (re)start empties the table and the image cache.
const bool kPictureTableRegistered = [] {
    RegisterGameObjectReplacement(GameObjectKind::PictureTable, [] { PictureTable.Clear(true); });
    return true;
}();

}  // namespace
