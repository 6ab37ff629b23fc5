#pragma once
// Writing the whole contents of a file so that a failure leaves the old file
// as it was, and the rule every writer of a whole file follows (the algorithm
// save, the settings file, a run's output, its manifest and its layout).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vertulan {

// How a file can take its new contents without changing what its name stands
// for.
enum class Replacement {
    New,       // nothing is there: a new file is made
    Rename,    // a new file beside it, renamed over it, keeps all the old file had
    InPlace,   // a rename would change or fail on what the name stands for:
               // another owner, a group the new file cannot take, more than one
               // link, an access list, a file mounted there, a file another
               // program holds open (Windows), a file the writer may not write,
               // a folder that keeps every name it has (append-only): the file
               // itself is rewritten (created where it is missing)
    NotAFile,  // a folder, a pipe, a device (NUL, CON, ... on Windows)
    Refused,   // an immutable, append-only or read-only file: nothing may
               // replace what it holds
};

// What keeps a file from taking new contents at all (Replacement::Refused).
// A read-only file is one that no one has the right to write (no write bit
// in its mode): it is not written, not even by root, as the read-only
// attribute keeps every writer out on Windows.
enum class Protection { None, Immutable, AppendOnly, ReadOnly };

// The reason a protected file is refused, as a message says it (UTF-8).
std::string protectionReason(Protection protection);

// The file a name stands for as the system finds it when it opens it, its
// links and junctions followed (Windows, where the C++ library does not follow
// them, nor Wine's view of a Unix link); empty where the name opens nothing,
// and on Linux, where the links are followed one by one.
std::optional<std::filesystem::path> finalPathOf(const std::filesystem::path& name);

// The rule for the file a name leads to (`target`: symbolic links already
// followed); `protection` says why a file is refused.
Replacement replacementOf(const std::filesystem::path& target, Protection* protection = nullptr);

// Whether a folder takes new files but keeps every name it has (append-only
// or immutable, chattr +a / +i): a temporary there could be neither renamed
// nor removed, so a file there is written in place from the start.
bool folderKeepsItsNames(const std::filesystem::path& folder);

// The rights a new file beside `target` is created with so that it never has
// wider rights than the file it replaces (0666 for a new name: the umask
// narrows it as for any new file).
int replacementMode(const std::filesystem::path& target);

// Gives the new file `made` the group, the rights and the extended attributes
// (user.*, trusted.*, security.*: a file capability among them) of `target`
// before it is renamed over it; false when it cannot take them all (the file
// is then rewritten in place instead). Nothing to do on Windows.
// `capability` takes the file capability of `target` (empty where it has
// none): the system takes it off a file whose contents are written, so a
// writer gives it to the new file again once its contents are there.
bool takeIdentity(const std::filesystem::path& made, const std::filesystem::path& target,
                  std::string* capability = nullptr);
bool giveCapability(const std::filesystem::path& made, const std::string& capability);

// A temporary file as its writer holds it while it writes it: locked, so that
// no other writer takes it for one left by a run that ended before its time,
// and marked as the program's own (the extended attribute
// user.vertulan.temporary). A run that is killed leaves it marked and
// unlocked: removeLeftTemporaries() finds it. Where the file system keeps no
// extended attributes nothing is marked (nor ever removed). Nothing on Windows.
class TemporaryHold {
public:
    TemporaryHold() = default;
    ~TemporaryHold();
    TemporaryHold(const TemporaryHold&) = delete;
    TemporaryHold& operator=(const TemporaryHold&) = delete;

    // Opens `temporary`, locks it and marks it as the temporary of
    // `target`; false where it cannot be opened.
    bool take(const std::filesystem::path& temporary, const std::filesystem::path& target);
    // Takes the mark off (the file goes under the name it replaces, or stays
    // as the user's, with values a message points to) or puts it back.
    void unmark();
    void mark();
    // Where the file is now, also after its folder was moved (Linux); empty
    // when that is not known.
    std::optional<std::filesystem::path> whereNow() const;
    // Unlocks it; the mark stays as it is.
    void release();

private:
    int fd_ = -1;
    std::filesystem::path::string_type name_;  // the mark: the name of the file it replaces
};

// Removes what earlier runs of the program left beside `target` when they
// were ended before their time: the temporaries of that same file
// (".NAME.XXXXXX" and "NAME.XXXXXX.part") that carry the program's mark, are
// the writer's own, have one link and that no process holds. A file that
// only looks like one is never touched.
void removeLeftTemporaries(const std::filesystem::path& target);

// A new temporary name beside `target`: `prefix`, the name, a dot, six
// characters that differ from call to call and from process to process, and
// `suffix` ("Out.bin.k3x9qa.part"). The name is shortened (at a character)
// where the whole would pass the 255 bytes (UTF-16 units on Windows) that a
// file system takes for a name.
std::filesystem::path temporaryBeside(const std::filesystem::path& target, std::string_view prefix,
                                      std::string_view suffix);

struct ReplaceOutcome {
    bool ok = false;
    int error = 0;          // errno of the failure
    bool notAFile = false;  // the name stands for a folder, a device or the like
    Protection protection = Protection::None;  // refused before anything was written
    bool inPlace = false;   // the file was rewritten in place (for tests)
    // A temporary that could not be removed after a failure (its folder
    // changed meanwhile); emptied, it can be deleted.
    std::filesystem::path leftover;
};

// Why a replacement failed, as a message says it (UTF-8): the protection, or
// the system's reason.
std::string failureReason(const ReplaceOutcome& outcome);

// Replaces the contents of `path` (a link is followed to its file) with
// `bytes`. Where replacementOf() says Rename (or New), through a temporary file
// in the same folder, synced and renamed over the target, so a crash never
// leaves half a file. Where it says InPlace, or the folder takes no new file,
// or the rename is refused, the file is rewritten in place instead: the bytes
// beyond the old length are written and synced first, then the rest, then the
// file is cut to the new length and synced; a failure before the new bytes
// are complete leaves the old contents. A name that stands for no regular
// file, and an immutable or append-only file, are refused with the file as
// it was. Temporaries that killed writers left for the file are removed.
ReplaceOutcome replaceFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vertulan
