// The picture table's per-frame work and its range walks with 100, 1,000 and 10,000
// pictures: the update of every picture with the removal of erased ones, a move over a
// small range found through the sampled index, the show walk that creates pictures in a
// gap, and the release pass with many marks.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_table.h"

namespace {

// Pictures numbered 0, 2, 4, ... (gaps for the show walk), each a square shape.
void PictureBenchFill(int count) {
    PictureTable.Clear(false);
    PictureTable.pictures.reserve(size_t(count) + 64);
    for (int i = 0; i < count; ++i) {
        Game_Picture p;
        p.number = i * 2;
        p.isShape = true;
        p.fileName = "<SQUARE>";
        p.hidden = false;
        p.transitionLeft = p.transitionTotal = 1000000;
        PictureTable.pictures.push_back(p);
    }
    PictureTable.RebuildPictureIndex();
}

void BM_PictureUpdate(benchmark::State& state) {
    const int count = int(state.range(0));
    PictureBenchFill(count);
    for (auto _ : state) PictureTable.UpdatePictures();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    PictureTable.Clear(false);
}

// Every frame a tenth of the pictures is erased and shown again: the update removes them
// in runs and the show walk puts them back.
void BM_PictureUpdateWithErasures(benchmark::State& state) {
    const int count = int(state.range(0));
    PictureBenchFill(count);
    const int first = count, last = count + count / 10 * 2 - 2;
    for (auto _ : state) {
        for (auto& p : PictureTable.pictures) p.erased = p.number >= first && p.number <= last;
        PictureTable.UpdatePictures();
        state.PauseTiming();
        PictureBenchFill(count);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    PictureTable.Clear(false);
}

void BM_PictureMoveRange(benchmark::State& state) {
    const int count = int(state.range(0));
    PictureBenchFill(count);
    const std::array<int, 11> args{5, 5, 1, 255, 0, 0, 100, 100, 0, 0, 0};
    int at = 0;
    for (auto _ : state) {
        const int first = (at * 37) % (count * 2);
        PictureTable.MovePictures(first, first + 20, args, true);
        ++at;
    }
    PictureTable.Clear(false);
}

void BM_PictureShowIntoGaps(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::array<int, 14> args{10, 10, 0, 0, Game_Picture::kKeep, 255, 0, 0, 100, 100, 0, 0, 0x1000000, 0};
    for (auto _ : state) {
        state.PauseTiming();
        PictureBenchFill(count);
        state.ResumeTiming();
        // Ten odd numbers in the middle of the table: each is inserted into the vector.
        PictureTable.ShowPictures(count - 9, count + 9, "<SQUARE>", args, false, true);
    }
    PictureTable.Clear(false);
}

void BM_PictureReleaseMarks(benchmark::State& state) {
    const int count = int(state.range(0));
    PictureBenchFill(count);
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) MarkImageForRelease("gone" + std::to_string(i) + ".png", 0, i);
        ReleaseMarkedImages();
    }
    PictureTable.Clear(false);
}

}  // namespace

BENCHMARK(BM_PictureUpdate)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PictureUpdateWithErasures)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PictureMoveRange)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PictureShowIntoGaps)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PictureReleaseMarks)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
