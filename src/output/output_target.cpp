#include "output/output_target.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "core/cp1251.h"
#include "core/system_reason.h"
#include "output/windows_name.h"

namespace vertulan {

namespace fs = std::filesystem;

namespace {

// Windows drops the blanks and dots that end a name: the name shown is the
// one the file gets.
fs::path asCreated(const fs::path& name) {
#ifdef _WIN32
    const std::wstring file = withoutEndingBlanksAndDots(name.filename().native());
    if (!file.empty()) return name.parent_path() / file;
#endif
    return name;
}

// Whether the name is a link to the file it leads to rather than that file:
// on Windows the system names the file in its real folder (a link at the name
// names another).
bool isLink(const fs::path& name, const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(name, ec))) return true;
    const fs::path folder = name.parent_path().empty() ? fs::path(".") : name.parent_path();
    const std::optional<fs::path> real = finalPathOf(folder);
    if (!real) return false;
    fs::path::string_type a = (*real / name.filename()).native(), b = target.native();
#ifdef _WIN32
    a = inCapitals(a);
    b = inCapitals(b);
#endif
    return a != b;
}

fs::path folderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

OutputTarget::~OutputTarget() {
    if (!placeTried_ && !discarded_) discard();
}

OutputTarget::Choice OutputTarget::chooseTarget() {
    bool throughDescriptor = false;
    const std::optional<fs::path> followed = followLinks(name_, &throughDescriptor);
    if (!followed) return Choice::Failed;
    target_ = *followed;
    linked_ = isLink(name_, target_);
    // A descriptor of another process (/dev/stdout to a file opened for
    // appending) is a stream: no file of the run is put in its place.
    if (throughDescriptor) return Choice::NotRegular;
    way_ = replacementOf(target_, &protection_);
    if (way_ == Replacement::Refused) return Choice::Refused;
    return way_ == Replacement::NotAFile ? Choice::NotRegular : Choice::Ready;
}

OutputTarget::Choice OutputTarget::chooseFile(const fs::path& name) {
    name_ = target_ = asCreated(name);
    return chooseTarget();
}

OutputTarget::Choice OutputTarget::choose(bool rewrite, const NumberedName& nameFor) {
    if (rewrite) return chooseFile(nameFor(-1));
    // The numbered name is taken by creating it: of two runs that try the
    // same number, one gets it and the other takes the next. It is the run's
    // own new file, replaced by a rename (written in place in a folder that
    // keeps its names).
    for (long long number = -1;; ++number) {
        name_ = target_ = asCreated(nameFor(number));
        const int fd = io_.open(name_, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            reservedId_ = io_.id(fd);
            io_.close(fd);
            way_ = folderKeepsItsNames(folderOf(target_)) ? Replacement::InPlace : Replacement::Rename;
            return Choice::Ready;
        }
        if (errno != EEXIST) return Choice::Failed;
    }
}

bool OutputTarget::open(const Opener& opener) {
    const bool replaces = way_ == Replacement::Rename && !reservedId_;
    const int mode = replaces ? replacementMode(target_) : 0666;
    for (int attempt = 0; way_ != Replacement::InPlace && attempt < 100; ++attempt) {
        temporary_ = temporaryBeside(target_, "", ".part");
        if (opener(temporary_, OpenHow{true, mode, false, way_ == Replacement::Rename})) {
            temporaryId_ = io_.id(temporary_);
            hold_.take(temporary_, target_);
            // The capability a write takes off the file goes on the new one
            // at the rename.
            if (!replaces || takeIdentity(temporary_, target_, &capability_)) {
                folderId_ = io_.id(folderOf(target_));
                return true;
            }
            // A group or an attribute the new file cannot take: the file is
            // written in place.
            hold_.release();
            io_.remove(temporary_);
            temporaryId_.reset();
            break;
        }
        if (errno != EEXIST) break;
    }
    temporary_.clear();
    // A folder that takes no new file may still hold a file that can be
    // written: the run writes it directly, as the settings file is rewritten.
    inPlace_ = opener(target_, OpenHow{false, 0666, false, way_ != Replacement::New && !reservedId_});
    if (inPlace_) inPlaceId_ = io_.id(target_);
    return inPlace_;
}

// The file the run replaces is emptied as the run starts, as writing over
// it would: what it held is not written back to the disk while the run goes
// on (measured: replacing a file written moments before took twice as long
// when its data was kept until the rename), and a run that is killed leaves
// an empty file under the name, never one that passes for a finished one.
void OutputTarget::start() {
    removeLeftTemporaries(target_);
    if (reservedId_ || way_ == Replacement::New) return;  // the run's own new file
    int flags = O_WRONLY | O_TRUNC;
#ifdef O_NOFOLLOW
    flags |= O_NOFOLLOW;
#endif
#ifdef O_NONBLOCK
    flags |= O_NONBLOCK;  // a pipe put there since the name was chosen does not hold the run
#endif
    const int fd = io_.open(target_, flags, 0);
    if (fd < 0) return;  // a file the run may not write: the rename still replaces it
    const std::optional<FileId> id = io_.id(fd);
    io_.close(fd);
    if (!inPlace_ || id == inPlaceId_) emptiedId_ = id;
}

// Where the rename is refused after all (a rule of the file system the run
// could not foresee), the values go into the emptied file, and the temporary
// goes. Where they do not fit, that file is emptied again, so that nothing
// under the name passes for a finished file, and they stay in the temporary.
OutputTarget::Placed OutputTarget::copyIntoTarget() {
    if (!emptiedId_ || io_.id(target_) != emptiedId_) return Placed::Failed;
    const int from = io_.open(temporary_, O_RDONLY, 0);
    if (from < 0) return Placed::Failed;
    const int to = io_.open(target_, O_WRONLY, 0);
    if (to < 0 || io_.id(to) != emptiedId_) {
        if (to >= 0) io_.close(to);
        io_.close(from);
        return Placed::Failed;
    }
    bool ok = io_.truncate(to, 0) == 0;
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    for (std::int64_t at = 0; ok;) {
        const ssize_t n = readAt(io_, from, buffer.get(), kChunk, at);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAll(io_, to, buffer.get(), std::size_t(n)) == std::size_t(n);
        at += n;
    }
    if (!ok) copyError_ = errno != 0 ? errno : EIO;
    if (!ok) (void)io_.truncate(to, 0);
    io_.close(from);
    if (io_.close(to) != 0 && ok) {
        ok = false;
        copyError_ = errno;
        const int again = io_.open(target_, O_WRONLY, 0);
        if (again >= 0) {
            if (io_.id(again) == emptiedId_) (void)io_.truncate(again, 0);
            io_.close(again);
        }
    }
    if (!ok) return Placed::NotCopied;
    if (io_.remove(temporary_) != 0) {
        // The folder came to keep its names during the run: the temporary is
        // emptied and left marked for the next writer of the file.
        copyError_ = errno;
        emptyTemporary(temporary_);
        hold_.mark();
        return Placed::Left;
    }
    return Placed::Done;
}

void OutputTarget::emptyTemporary(const fs::path& at) {
    int flags = O_WRONLY | O_TRUNC;
#ifdef O_NOFOLLOW
    flags |= O_NOFOLLOW;
#endif
    const int fd = io_.open(at, flags, 0);
    if (fd >= 0) io_.close(fd);
}

bool OutputTarget::folderMoved() {
    return folderId_ && io_.id(folderOf(target_)) != folderId_;
}

OutputTarget::Placed OutputTarget::place() {
    placeTried_ = true;
    if (inPlace_ || placed_) return Placed::Done;
    if (!temporaryId_ || io_.id(temporary_) != temporaryId_) {
        // The values are the user's where they are now, and the message says
        // where that is.
        hold_.unmark();
        return folderMoved() ? Placed::Moved : Placed::Changed;
    }
    (void)giveCapability(temporary_, capability_);
    hold_.unmark();
    if (io_.rename(temporary_, target_) != 0) {
        const int error = errno;
        const Placed copied = copyIntoTarget();
        if (copied == Placed::Left) placed_ = true;
        if (copied != Placed::Done) {
            errno = error;
            return copied;
        }
    }
    hold_.release();
    temporary_.clear();
    placed_ = true;
    return Placed::Done;
}

void OutputTarget::discard() {
    discarded_ = true;
    if (inPlace_) {
        // Written in place: the file stays, emptied, whoever owns the folder;
        // before the run started it is as it was.
        if (emptiedId_ && io_.id(target_) == emptiedId_) {
            const int fd = io_.open(target_, O_WRONLY | O_TRUNC, 0);
            if (fd >= 0) io_.close(fd);
        }
        return;
    }
    if (!temporary_.empty() && temporaryId_) {
        // Where the folder was moved, the temporary is removed where it is now.
        std::optional<fs::path> at = temporary_;
        if (io_.id(*at) != temporaryId_) at = hold_.whereNow();
        if (at && io_.id(*at) == temporaryId_ && io_.remove(*at) != 0) emptyTemporary(*at);
    }
    hold_.release();
    temporary_.clear();
    if (reservedId_ && io_.id(target_) == reservedId_) io_.remove(target_);
    // The emptied file goes as a cancelled run's file always went; the one a
    // link leads to stays, empty, so that the link leads somewhere.
    if (emptiedId_ && !linked_ && io_.id(target_) == emptiedId_) io_.remove(target_);
}

Message notRegularMessage(const std::string& shownPath) {
    return errorMessage(W("Файл ") + shownPath +
                        W(" не является обычным файлом (это канал, устройство или папка). Создание файла отменено."));
}

Message refusedMessage(const std::string& what, const std::string& shownPath, Protection protection) {
    return errorMessage(what + shownPath + W(" нельзя перезаписать (") + utf8_to_cp1251(protectionReason(protection)) +
                        W("). Создание файла отменено."));
}

Message changedMessage(const std::string& shownPath) {
    return errorMessage(W("Файл ") + shownPath +
                        W(" изменён другой программой во время создания: в нём уже не то, что было записано."));
}

Message notPlacedMessage(const std::string& shownPath, const std::string& shownTemporary, int error) {
    return errorMessage(W("Файл ") + shownTemporary + W(" не удалось переименовать в ") + shownPath + " (" +
                        utf8_to_cp1251(systemReason(error)) + W("); записанное осталось в нём."));
}

Message movedMessage(const std::string& shownPath, const std::string& shownWhere) {
    return errorMessage(W("Папка файла ") + shownPath +
                        W(" перемещена или переименована во время создания; записанное осталось в файле ") + shownWhere +
                        ".");
}

Message notCopiedMessage(const std::string& shownPath, const std::string& shownTemporary, int renameError,
                         int copyError) {
    return errorMessage(W("Файл ") + shownTemporary + W(" не удалось переименовать в ") + shownPath + " (" +
                        utf8_to_cp1251(systemReason(renameError)) + W("), а скопировать записанное в него не удалось (") +
                        utf8_to_cp1251(systemReason(copyError)) + W("): файл ") + shownPath +
                        W(" пуст, записанное осталось в ") + shownTemporary + ".");
}

Message temporaryLeftMessage(const std::string& shownPath, const std::string& shownTemporary, int error) {
    return errorMessage(W("Файл ") + shownPath + W(" записан, но его временный файл ") + shownTemporary +
                        W(" не удалось удалить (") + utf8_to_cp1251(systemReason(error)) +
                        W("); он пуст, его можно удалить."));
}

Message sameFileMessage(const std::string& shownManifest, const std::string& shownPath) {
    return errorMessage(W("Файл манифеста ") + shownManifest + W(" - это создаваемый файл ") + shownPath +
                        W(". Создание файла отменено."));
}

}  // namespace vertulan
