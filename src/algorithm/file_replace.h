#pragma once
// Writing the whole contents of a file so that a failure leaves the old file
// as it was.
#include <filesystem>
#include <string>
#include <string_view>

namespace vertulan {

struct ReplaceOutcome {
    bool ok = false;
    int error = 0;          // errno of the failure
    bool notAFile = false;  // the name stands for a folder, a device or the like
    bool inPlace = false;   // the file was rewritten in place (for tests)
};

// Replaces the contents of `path` (a link is followed to its file) with
// `bytes`. Where that is safe, through a temporary file in the same folder,
// synced and renamed over the target, so a crash never leaves half a file.
// Where a rename would change what the name stands for (the file has more than
// one link, another owner, or a group the new file cannot take) or the folder
// takes no new file, the file is rewritten in place instead: the bytes beyond
// the old length are written and synced first, then the rest, then the file is
// cut to the new length and synced; a failure before the new bytes are
// complete leaves the old contents. A name that stands for no regular file is
// refused.
ReplaceOutcome replaceFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vertulan
