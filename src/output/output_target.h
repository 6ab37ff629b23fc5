#pragma once
// Where a file of a run goes (its output, its manifest). Under the name there
// is, at every moment, the old file untouched, the new file complete, or,
// after a cancel or while the run goes on, an empty file or none: never
// values that pass for a finished file.
//
// The run writes a temporary file beside the file it replaces
// (NAME.EXT.XXXXXX.part, with the rights and attributes of that file) and
// renames it over that file when it ends, completed or failed; a cancel
// removes it. Where a rename would change what the name stands for
// (replacementOf: another owner, links, an access list, attributes the new
// file cannot take, a mounted or held file), or the folder takes no new file
// or keeps every name it has, the file is written in place. An immutable,
// append-only or read-only file is refused. The file replaced is emptied only once every
// file of the run has opened, so a refused run leaves all as it was; then
// too the temporaries that killed runs left for it go.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/message.h"
#include "output/file_io.h"
#include "output/file_replace.h"

namespace vertulan {

class OutputTarget {
public:
    enum class Choice {
        Ready,       // name() is the output name; open() creates the file
        NotRegular,  // something that is no regular file (a pipe, a device, a folder) has the name
        Failed,      // the numbered name could not be created
        Refused,     // an immutable or append-only file: protection() says which
    };
    enum class Placed {
        Done,
        Changed,    // the temporary's name no longer leads to the run's file
        Moved,      // the folder was moved or renamed: the values are at whereNow()
        Failed,     // the rename was refused; the values stay in the temporary
        NotCopied,  // that, and the values did not fit into the emptied file,
                    // which is empty again; copyError() says why
        Left,       // the file is in place, but its temporary could not be
                    // removed (emptied); copyError() says why
    };
    // How the writer opens the file it is given; false when it cannot.
    using Opener = std::function<bool(const std::filesystem::path&, const OpenHow&)>;

    explicit OutputTarget(FileIo& io) : io_(io) {}
    // A run ended by an exception (no memory) leaves what a cancel leaves.
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // The run's output: nameFor(-1) (directory / name.extension). With
    // `rewrite` off the first of nameFor(-1), nameFor(0), nameFor(1), ...
    // (name.ext, name0.ext, name1.ext, ...) that this call creates itself,
    // exclusively, so that runs at the same time never take the same number.
    using NumberedName = std::function<std::filesystem::path(long long number)>;
    Choice choose(bool rewrite, const NumberedName& nameFor);
    // A name that is replaced as it is (the manifest). A symbolic link at the
    // name is followed: its file is the one replaced.
    Choice chooseFile(const std::filesystem::path& name);
    const std::filesystem::path& name() const { return name_; }
    // The file the name leads to.
    const std::filesystem::path& file() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }
    bool inPlace() const { return inPlace_; }
    Protection protection() const { return protection_; }

    // Opens the temporary file, or the file itself where it is written in
    // place. False when neither opens; nothing is changed then.
    bool open(const Opener& opener);
    // Empties the file the run replaces, once every file of the run is open.
    void start();

    // Puts the file under the output name (completed or failed runs).
    // Changed and Moved: nothing is moved; Failed and NotCopied: errno says
    // why the rename was refused, the values stay in the temporary.
    Placed place();
    bool placeTried() const { return placeTried_; }
    int copyError() const { return copyError_; }
    // Where the temporary is now (its folder moved); empty when unknown.
    std::optional<std::filesystem::path> whereNow() const { return hold_.whereNow(); }
    // Removes what a cancelled or refused run leaves: the temporary, the
    // numbered name it took, the file it emptied. A file written in place, or
    // through a link, stays, empty.
    void discard();

private:
    Choice chooseTarget();
    // After a refused rename: Done, Failed (nothing copied), NotCopied, Left.
    Placed copyIntoTarget();
    bool folderMoved();
    void emptyTemporary(const std::filesystem::path& at);

    FileIo& io_;
    std::filesystem::path name_;         // as the messages show it
    std::filesystem::path target_;       // the file the name leads to
    std::filesystem::path temporary_;
    Replacement way_ = Replacement::New;
    Protection protection_ = Protection::None;
    TemporaryHold hold_;
    std::string capability_;  // the replaced file's, given back at the rename
    int copyError_ = 0;

    std::optional<FileId> temporaryId_, reservedId_, emptiedId_, inPlaceId_, folderId_;
    bool inPlace_ = false;
    bool linked_ = false;  // the name is a link to the file
    bool placed_ = false, placeTried_ = false, discarded_ = false;
};

// The messages of the output name.
Message notRegularMessage(const std::string& shownPath);
// `what` starts the message: "Файл " or "Файл манифеста ".
Message refusedMessage(const std::string& what, const std::string& shownPath, Protection protection);
Message changedMessage(const std::string& shownPath);
Message movedMessage(const std::string& shownPath, const std::string& shownWhere);
Message notPlacedMessage(const std::string& shownPath, const std::string& shownTemporary, int error);
Message notCopiedMessage(const std::string& shownPath, const std::string& shownTemporary, int renameError,
                         int copyError);
Message temporaryLeftMessage(const std::string& shownPath, const std::string& shownTemporary, int error);
// The manifest would be written over the output file.
Message sameFileMessage(const std::string& shownManifest, const std::string& shownPath);

}  // namespace vertulan
