#pragma once
// The hidden and system marks of a file, which only Windows keeps.
#include <string>

namespace TestSupport {

constexpr unsigned kFileHidden = 1, kFileSystem = 2;

// Sets the file's marks to `marks` (kFileHidden, kFileSystem); false where that fails or the
// system has no such marks.
bool FileMarksSet(const std::string& path, unsigned marks);
// The file's marks; ~0u when they cannot be read.
unsigned FileMarks(const std::string& path);

// Windows's rule for replacing a file, which Wine does not keep: CREATE_ALWAYS over a hidden or
// system file fails with ERROR_ACCESS_DENIED unless the new file's attributes keep those marks.
// Put into the platform part's CreateFileW while the object lives; nothing elsewhere.
class HiddenFileReplaceRule {
public:
    HiddenFileReplaceRule();
    ~HiddenFileReplaceRule();
    HiddenFileReplaceRule(const HiddenFileReplaceRule&) = delete;
    HiddenFileReplaceRule& operator=(const HiddenFileReplaceRule&) = delete;
    bool Installed() const { return installed_; }
    // The creates it refused.
    int Refusals() const;

private:
    bool installed_ = false;
};

}  // namespace TestSupport
