#pragma once
// What events see of the download: the progress snapshot that system values 43 to 48 read
// and the abort that writing -1 to value 48 asks for. The downloader publishes into it.
#include <array>
#include <cstdint>

struct Game_DownloadLink {
    // Received bytes, expected size (-1 unknown), speed, elapsed seconds, seconds left, and
    // the state (-1 failed or none yet, 0 running, 1 finished).
    std::array<int32_t, 6> progress{0, -1, 0, 0, 0, -1};
    // Stops the running download; null while no downloader is installed.
    void (*abort)() = nullptr;
};

extern Game_DownloadLink DownloadLink;
