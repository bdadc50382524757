/*
 * At start, moves the staged work folder's tree over the data folder, then removes the work
 * folder; an empty DataFolder or no such directory leaves everything untouched.
 */
#include "runtime/shell/staged_downloads.h"

#include <string>

#include "platform/services.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: start-up paths of the data folder

namespace {

constexpr const char* kStagedDownloadFolder = "_NetDownloadData";

}  // namespace

void ApplyStagedDownloads() {
    if (DataFolder.empty()) return;
    const std::string work = PathBesideExe(DataFolder) + kStagedDownloadFolder;
    Platform::FileInfo info;
    // A plain file of that name counts as no work folder.
    if (!Platform::Files().Stat(work, info) || !info.isDirectory) return;
    std::string target = PathBesideExe(DataFolder);
    target.pop_back();
    MoveFolderTree(work, target);
    Platform::Files().RemoveDirectory(work);
}
