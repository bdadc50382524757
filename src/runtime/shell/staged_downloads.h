#pragma once
// What earlier downloads left in the work folder "_NetDownloadData" of the data folder
// waits there until the next start, when nothing reads the data yet.

// Moves everything below DataFolder + "_NetDownloadData" (beside the player) into the data
// folder, replacing files of the same names, then removes the work folder when it is left
// empty. Nothing happens without a work folder.
void ApplyStagedDownloads();
