// The demo game run headless by the game main without pacing, reporting the frames a second
// of the frame loop alone (from the first presented frame to the last); the goal is 1,200
// (20 times real time) on one core.
//  - DemoHeadless: the demo itself for 3,600 frames (a minute of play): start-up, the title,
//    the replayed walk, talk, choice and map change, then the cellar.
//  - DemoScene640: the demo's data with a 640 x 480 screen starting on a 60 x 40 map of its
//    own: 24 pictures at opacity 96 to 224 drifting over it, the player walking so that the
//    map scrolls, and a message (text on the window picture at 224) each time the player
//    walks into the sign. The demo's 384 x 288 screen hides per-pixel costs; this one shows them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless.h"
#include "runtime/shell/demo_run.h"

namespace {

constexpr uint64_t kFrames = 3600;

// Runs the game built from `source` for kFrames frames of `script`; the frames a second.
void RunDemo(benchmark::State& state, const std::string& source, const std::vector<DemoRun::Hold>& script) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("tarq_demo_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    double fps = 0;
    for (auto _ : state) {
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        DemoRun::Session session(folder.string(), source);
        if (!session.Built()) {
            state.SkipWithError(session.BuildError().c_str());
            break;
        }
        std::chrono::steady_clock::time_point first, last;
        uint64_t presented = 0;
        session.Run(
            kFrames, DemoRun::ReplayOf(script),
            [&](uint64_t n, const DemoRun::Frame&) {
                last = std::chrono::steady_clock::now();
                if (n == 1) first = last;
                presented = n;
            },
            false);
        const double seconds = std::chrono::duration<double>(last - first).count();
        if (presented > 1 && seconds > 0) fps = double(presented - 1) / seconds;
    }
    std::filesystem::remove_all(folder);
    state.counters["fps"] = fps;
}

void DemoHeadless(benchmark::State& state) {
    // The title's "Start" and a typed name, then the walk.
    std::vector<DemoRun::Hold> script = {{120, 0},
                                         {1, DemoRun::kDecide},
                                         {60, 0},
                                         {1, DemoRun::kDecide},
                                         {20, 0},
                                         {40, 0, u"Tarq\r"},
                                         {40, 0},
                                         {1, DemoRun::kDecide},
                                         {40, 0},
                                         {60, 0},
                                         {32, DemoRun::kRight},
                                         {4, DemoRun::kUp},
                                         {20, 0},
                                         {1, DemoRun::kDecide},
                                         {60, 0},
                                         {1, DemoRun::kDecide},
                                         {40, 0},
                                         {1, DemoRun::kDecide},
                                         {60, 0},
                                         {90, DemoRun::kRight},
                                         {120, 0},
                                         {32, DemoRun::kDown}};
    // Then back and forth in the cellar until the minute is over.
    for (int i = 0; i < 40; ++i) {
        script.push_back({40, DemoRun::kRight});
        script.push_back({40, DemoRun::kLeft});
    }
    RunDemo(state, TARQ_SOURCE_DIR "/demo", script);
}
BENCHMARK(DemoHeadless)->Iterations(1)->Unit(benchmark::kMillisecond);

// The demo's source with the scene map added, the screen at 640 x 480 and the start on it.
std::string SceneSource() {
    namespace fs = std::filesystem;
    const fs::path source = fs::temp_directory_path() / "tarq_demo_bench_scene_source";
    fs::remove_all(source);
    fs::copy(TARQ_SOURCE_DIR "/demo", source, fs::copy_options::recursive);
    std::ifstream in(source / "game.txt");
    std::string game, line;
    while (std::getline(in, line)) {
        if (line.rfind("screen ", 0) == 0) line = "screen 640 480";
        if (line.rfind("start ", 0) == 0) line = "start 3 3 8";
        game += line + "\n";
    }
    in.close();
    game += "map 3 \"maps/scene.txt\"\n";
    std::ofstream(source / "game.txt") << game;

    constexpr int kW = 60, kH = 40;
    std::string map = "map \"Scene\" " + std::to_string(kW) + " " + std::to_string(kH) + " tileset 0 0\n";
    map += "legend . 0\nlegend , 1\nlegend = 4\nlegend ~ auto 1\nlayer 0\n";
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool pond = (x / 6 + y / 5) % 5 == 2 && x % 6 > 1 && y % 5 > 1 && y != 8 && x != 40;
            map += pond ? '~' : y == 8 || x == 40 ? '=' : (x * 7 + y * 3) % 11 == 0 ? ',' : '.';
        }
        map += '\n';
    }
    // Pictures shown once, then drifting at partial opacity for the rest of the run.
    map += "event 0 \"Pictures\" 0 0 graphic \"\" trigger parallel\n  if V20 == 0\n  case 1\n    set V20 = 1\n";
    for (int n = 1; n <= 24; ++n) {
        const char* file = n % 3 == 0 ? "Picture/logo.png" : n % 3 == 1 ? "Picture/banner.png" : "Picture/window.png";
        map += "    picture show " + std::to_string(n) + " \"" + file + "\" " + std::to_string((n * 83) % 560 - 40) +
               " " + std::to_string((n * 47) % 420 - 20) + " 0 " + std::to_string(96 + (n * 37) % 129) + "\n";
    }
    map += "  end-branch\n";
    for (int n = 1; n <= 24; ++n)
        map += "  picture move " + std::to_string(n) + " " + std::to_string((n * 59) % 560 - 40) + " " +
               std::to_string((n * 31) % 420 - 20) + " 60 " + std::to_string(96 + (n * 53) % 129) + "\n";
    map += "  wait 60\n";
    for (int n = 1; n <= 24; ++n)
        map += "  picture move " + std::to_string(n) + " " + std::to_string((n * 83) % 560 - 40) + " " +
               std::to_string((n * 47) % 420 - 20) + " 60 " + std::to_string(96 + (n * 37) % 129) + "\n";
    map += "  wait 60\nend\n";
    // The sign on the path: a message each time the player walks into it.
    map +=
        "event 1 \"Sign\" 30 8 graphic \"CharaChip/door.png\" trigger touch\n  call 1\n"
        "  message \"A sign by the path.\\nThe meadow goes on to the east, past the pond and the trees.\"\n"
        "  call 2\nend\n";
    std::ofstream(source / "maps" / "scene.txt") << map;
    return source.string();
}

void DemoScene640(benchmark::State& state) {
    const std::string source = SceneSource();
    std::vector<DemoRun::Hold> script;
    // Along the path to the sign and back, reading its message, then round the map's corner.
    for (int i = 0; i < 4; ++i) {
        script.push_back({480, DemoRun::kRight});
        script.push_back({30, 0});
        script.push_back({1, DemoRun::kDecide});
        script.push_back({20, 0});
        script.push_back({480, DemoRun::kLeft});
        script.push_back({1, DemoRun::kDecide});
    }
    RunDemo(state, source, script);
    std::filesystem::remove_all(source);
}
BENCHMARK(DemoScene640)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
