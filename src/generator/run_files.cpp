// The files of a run: opening them, the end of the output file (its size
// and CRC texts), placing them under their names, discarding them.
#include "generator/run_files.h"

#include <cerrno>

#include "algorithm/algorithm_file.h"
#include "core/cp1251.h"
#include "output/crc32.h"

namespace vertulan {

std::optional<Message> RunFiles::open(const ManifestMaker& maker, const std::atomic<bool>& cancel,
                                      std::size_t capacity, std::int64_t maxFileSize) {
    const OutputTarget::Choice choice =
        target_.choose(options_.rewrite, [&](long long number) { return outputPath(options_, number); });
    shownPath_ = displayPath(target_.name());
    if (choice == OutputTarget::Choice::NotRegular) return notRegularMessage(shownPath_);
    if (choice == OutputTarget::Choice::Refused) return refusedMessage(W("Файл "), shownPath_, target_.protection());
    if (!options_.manifest.empty()) {
        const std::string shownManifest = displayPath(options_.manifest);
        // Its lines are patched in place: a pipe or a device cannot take them.
        const OutputTarget::Choice manifestChoice = manifestTarget_.chooseFile(options_.manifest);
        if (manifestChoice == OutputTarget::Choice::NotRegular) {
            discardAll();
            return notRegularMessage(shownManifest);
        }
        if (manifestChoice == OutputTarget::Choice::Refused) {
            discardAll();
            return refusedMessage(W("Файл манифеста "), shownManifest, manifestTarget_.protection());
        }
        if (choice == OutputTarget::Choice::Ready && sameFile(io_, manifestTarget_.file(), target_.file())) {
            discardAll();
            return sameFileMessage(shownManifest, shownPath_);
        }
        if (maker) manifest_ = maker(manifestIo_);
        if (!manifest_ || !manifestTarget_.open([&](const std::filesystem::path& p, const OpenHow& how) {
                return manifest_->open(p, how);
            })) {
            discardAll();
            return errorMessage(W("Файл манифеста ") + shownManifest + W(" не открылся!"));
        }
    }
    out_.emplace(io_, capacity, maxFileSize);
    if (choice != OutputTarget::Choice::Ready ||
        !target_.open([&](const std::filesystem::path& p, const OpenHow& how) { return out_->open(p, how); })) {
        discardAll();
        return errorMessage(W("Файл ") + shownPath_ + W(" не открылся (поток)!"));
    }
    // Every file has opened: the files the run replaces are emptied now.
    target_.start();
    manifestTarget_.start();
    // A signal that cancels ends a blocked write; the CRCs of what the run
    // writes are kept for the CRCs it reads back from the file at the end.
    out_->setStopFlag(&cancel);
    if (options_.crcEnd) out_->keepCrcFrom(0);
    if (options_.crcBegin) out_->keepCrcFrom(8);
    return std::nullopt;
}

// Each CRC is read from the file through the run's own descriptor (never by
// its name again) and held against the CRC of the bytes the run wrote there.
Outcome RunFiles::finishFile(RunWriter& w) {
    VerifiedOutput& out = *out_;
    auto changed = [&] {
        w.report(changedMessage(w.shownPath));
        out.close();
        return Outcome::Failed;
    };
    if (!out.sizeIntact()) return changed();
    if (options_.crcEnd) {
        const std::optional<std::uint32_t> crc = out.fileCrc(0);
        if (crc && crc != out.writtenCrc(0)) return changed();
        const std::string text = crc ? crcText(*crc) : std::string();
        if (!crc || !w.writeRawText(text) || !out.flush() || out.broken()) {
            if (out.interrupted()) return Outcome::Cancelled;
            if (out.failure().changed) return changed();
            w.report(writeErrorMessage(WriteError::CrcEnd, "", text, 0, -1));
            out.close();
            return Outcome::Failed;
        }
    }
    if (options_.crcBegin) {
        const std::optional<std::uint32_t> crc = out.fileCrc(8);
        if (crc && crc != out.writtenCrc(8)) return changed();
        const std::string text = crc ? crcText(*crc) : std::string();
        if (!crc || !out.writeAt(0, text.data(), text.size())) {
            if (out.interrupted()) return Outcome::Cancelled;
            w.report(writeErrorMessage(WriteError::CrcBegin, "", text, 0, -1));
            out.close();
            return Outcome::Failed;
        }
    }
    if (!out.sizeIntact()) return changed();  // nothing cut or added while the CRCs were read
    return Outcome::Written;
}

bool RunFiles::placeOutput(RunWriter& w, OutputTarget& target, const std::string& shown) {
    if (target.placeTried()) return true;
    switch (target.place()) {
    case OutputTarget::Placed::Done: return true;
    case OutputTarget::Placed::Changed: w.report(changedMessage(shown)); return false;
    case OutputTarget::Placed::Moved: {
        const std::optional<std::filesystem::path> where = target.whereNow();
        w.report(movedMessage(shown, displayPath(where ? *where : target.temporary())));
        return false;
    }
    case OutputTarget::Placed::Failed: {
        const int error = errno;
        w.report(notPlacedMessage(shown, displayPath(target.temporary()), error));
        return false;
    }
    case OutputTarget::Placed::NotCopied: {
        const int error = errno;
        w.report(notCopiedMessage(shown, displayPath(target.temporary()), error, target.copyError()));
        return false;
    }
    case OutputTarget::Placed::Left:
        w.report(temporaryLeftMessage(shown, displayPath(target.temporary()), target.copyError()));
        return false;
    }
    return false;
}

bool RunFiles::finishManifest(RunWriter& w, bool allVerified) {
    if (!manifest_) return true;
    if (!manifest_->finish(target_.name(), allVerified)) {
        // A manifest that could not be written is deleted, and the run has failed.
        w.report(errorMessage(W("Не удалось записать файл манифеста ") + displayPath(options_.manifest) +
                              W(". Возможно, нет места на диске.")));
        manifest_->close();
        manifestTarget_.discard();
        manifest_.reset();
        return false;
    }
    return placeOutput(w, manifestTarget_, displayPath(options_.manifest));
}

bool RunFiles::place(RunWriter& w) {
    // The manifest reads the file where it now lies, under its name.
    out_->close();
    return placeOutput(w, target_, shownPath_) && finishManifest(w, true);
}

void RunFiles::placeFailed(RunWriter& w) {
    out_->close();
    placeOutput(w, target_, shownPath_);
    finishManifest(w, false);
}

void RunFiles::discard() {
    out_->close();
    discardAll();
}

void RunFiles::discardAll() {
    if (manifest_) manifest_->close();
    manifestTarget_.discard();
    target_.discard();
}

}  // namespace vertulan
