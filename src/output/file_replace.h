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
               // program holds open (Windows): the file itself is rewritten
    NotAFile,  // a folder, a pipe, a device (NUL, CON, ... on Windows)
};

// The file a name stands for as the system finds it when it opens it, its
// links and junctions followed (Windows, where the C++ library does not follow
// them, nor Wine's view of a Unix link); empty where the name opens nothing,
// and on Linux, where the links are followed one by one.
std::optional<std::filesystem::path> finalPathOf(const std::filesystem::path& name);

// The rule for the file a name leads to (`target`: symbolic links already
// followed).
Replacement replacementOf(const std::filesystem::path& target);

// The rights a new file beside `target` is created with so that it never has
// wider rights than the file it replaces (0666 for a new name: the umask
// narrows it as for any new file).
int replacementMode(const std::filesystem::path& target);

// Gives the new file `made` the group and the rights of `target` before it is
// renamed over it; false when it cannot take them (the file is then rewritten
// in place instead). Nothing to do on Windows.
bool takeIdentity(const std::filesystem::path& made, const std::filesystem::path& target);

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
    bool inPlace = false;   // the file was rewritten in place (for tests)
};

// Replaces the contents of `path` (a link is followed to its file) with
// `bytes`. Where replacementOf() says Rename (or New), through a temporary file
// in the same folder, synced and renamed over the target, so a crash never
// leaves half a file. Where it says InPlace, or the folder takes no new file,
// the file is rewritten in place instead: the bytes beyond the old length are
// written and synced first, then the rest, then the file is cut to the new
// length and synced; a failure before the new bytes are complete leaves the
// old contents. A name that stands for no regular file is refused.
ReplaceOutcome replaceFileContents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vertulan
