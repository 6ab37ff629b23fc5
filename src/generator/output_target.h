#pragma once
// Where a run's file goes. The run writes a temporary file beside its target
// (NAME.EXT.XXXXXX.part) and puts it under the output name only when it ends,
// completed or failed; a cancel removes it. A file the run replaces is emptied
// when it starts. A run killed on the way leaves under the output name nothing,
// or an empty file: no half-written file under it passes for a finished one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/message.h"
#include "generator/file_io.h"

namespace vertulan {

struct RunOptions;
class VerifiedOutput;

class OutputTarget {
public:
    enum class Choice {
        Ready,       // name() is the output name; open() creates the file
        NotRegular,  // something that is no regular file (a pipe, a device, a folder) has the name
        Failed,      // the numbered name could not be created
    };
    enum class Placed { Done, Changed, Failed };

    explicit OutputTarget(FileIo& io) : io_(io) {}

    // directory / name.extension. With `rewrite` off the first of name.ext,
    // name0.ext, name1.ext, ... that this call creates itself, exclusively, so
    // that runs at the same time never take the same number. A symbolic link
    // at the name is followed: its file is the one replaced.
    Choice choose(const RunOptions& options);
    const std::filesystem::path& name() const { return name_; }
    const std::filesystem::path& temporary() const { return temporary_; }
    bool inPlace() const { return inPlace_; }

    // Opens `out` on a new temporary file beside the target. Where none can
    // be created (a folder that takes no new file), on the target itself as
    // before. False when neither opens.
    bool open(VerifiedOutput& out);

    // Puts the file under the output name (completed or failed runs).
    // Changed: the temporary's name no longer leads to the run's file, so
    // nothing is moved; Failed: the rename failed, errno says why.
    Placed place();
    bool placeTried() const { return placeTried_; }
    // Removes what a cancelled run leaves: the temporary, the numbered name it
    // took, the file it emptied. Through a link, that file stays (empty).
    void discard();

private:
    FileIo& io_;
    std::filesystem::path name_;         // as the messages show it
    std::filesystem::path target_;       // the file the name leads to
    std::filesystem::path temporary_;
    void emptyReplaced();

    std::optional<FileId> temporaryId_, reservedId_, emptiedId_;
    bool inPlace_ = false;
    bool placed_ = false, placeTried_ = false;
};

// The messages of the output name.
Message notRegularMessage(const std::string& shownPath);
Message changedMessage(const std::string& shownPath);
Message notPlacedMessage(const std::string& shownPath, const std::string& shownTemporary, int error);

}  // namespace vertulan
