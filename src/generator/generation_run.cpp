// A run from its start to its end: the refusals before anything is made,
// the program prepared, the files opened (run_files.h), the program walked
// (program_walk.h) through the run's writer (run_writer.h), the end of the
// file, and what the host is told.
#include "generator/generation_run.h"

#include <bit>
#include <optional>
#include <string>

#include "core/cp1251.h"
#include "core/path_text.h"
#include "generator/computed_run.h"
#include "generator/pass_copy.h"
#include "generator/program.h"
#include "generator/program_walk.h"
#include "generator/run_files.h"
#include "generator/run_writer.h"

namespace vertulan {

static_assert(std::endian::native == std::endian::little, "the writer stores values in host byte order");

namespace {

std::string toUtf8Name(const std::string& s) { return cp1251_to_utf8(s); }

}  // namespace

std::filesystem::path outputPath(const RunOptions& o, long long number) {
    const std::string name = toUtf8Name(o.name), ext = toUtf8Name(o.extension);
    return o.directory / pathFromUtf8(name + (number < 0 ? std::string() : std::to_string(number)) + "." + ext);
}

GenerationRun::GenerationRun(const BlockTable& table, RunOptions options, RunHost& host)
    : table_(table),
      options_(std::move(options)),
      host_(host),
      io_(&systemIo()),
      manifestIo_(&systemIo()),
      capacity_(VerifiedOutput::kDefaultCapacity),
      maxFileSize_(VerifiedOutput::kMaxFileSize) {}

GenerationRun::~GenerationRun() = default;

RunResult GenerationRun::execute() {
    RunResult result;
    auto refuse = [&](const Message& m) {
        host_.showMessage(m);
        result.errorReported = true;
        result.status = RunStatus::Refused;
        return result;
    };

    // Refusals, in this order, before anything is created.
    const CycleCounters& counters = table_.counters();
    if (counters.iBlocks_Count == 0) return refuse(errorMessage(W("Нет данных для добавления.")));
    if (auto m = balanceRefusal(counters)) return refuse(*m);
    if (options_.name.empty()) return refuse(errorMessage(W("Поле ''Имя файла'' пустое.")));
    if (options_.extension.empty()) return refuse(errorMessage(W("Поле ''Расширение файла'' пустое.")));
    Prepared prepared = prepareAlgorithm(table_.storedSlots());
    if (const Problem* p = prepared.refusal()) return refuse(p->message);
    Program& program = prepared.program;
    // Each block's row is in its own order where its type code names one.
    if (options_.bigEndian) setFileOrder(program, true);

    RunFiles files(*io_, *manifestIo_, options_);
    const std::optional<Message> refusal = files.open(manifestMaker_, cancel_, capacity_, maxFileSize_);
    result.path = files.path();
    if (refusal) return refuse(*refusal);

    RunWriter writer(cancel_, options_, host_, files.out(), serviceInterval_);
    writer.setManifest(files.manifest());
    writer.shownPath = files.shownPath();
    host_.setBlockProgress(0);
    host_.setFileProgress(0);
    writer.shown(0, 0);
    host_.lockInterface(true);

    if (options_.crcBegin) writer.writeRawText("00000000");
    // Its lists per step are made only for a program with computed fields.
    std::optional<ComputedRun> computed;
    if (!program.computed.empty()) writer.setComputed(&computed.emplace(writer, program));
    PassCopier copier(writer, program, passCopying_);
    copiedPasses_ = 0;

    // A failed run leaves its file under the output name, as far as it got.
    auto endFailed = [&] {
        copiedPasses_ = copier.copied();
        files.placeFailed(writer);
        writer.publish();
        host_.lockInterface(false);
        result.status = RunStatus::Failed;
        result.errorReported = true;
        return result;
    };

    const WalkEnd walked = walkProgram(writer, program, copier, cancel_, counters.iBlocks_Count);
    if (walked == WalkEnd::Failed) return endFailed();
    bool cancelled = walked == WalkEnd::Cancelled;
    result.errorReported = writer.errorReported;
    copiedPasses_ = copier.copied();

    // A value still buffered that cannot be written would have ended the run
    // before the cancel was seen.
    VerifiedOutput& out = files.out();
    if (!out.flush() && !out.interrupted()) {
        writer.reportFailure(out.failure());
        return endFailed();
    }
    if (out.interrupted()) cancelled = true;
    if (!cancelled) {
        const Outcome o = files.finishFile(writer);
        if (o == Outcome::Failed) return endFailed();
        cancelled = o == Outcome::Cancelled;
    }

    if (cancelled) {
        files.discard();
        writer.publish();
        host_.lockInterface(false);
        cancel_.store(false);
        host_.showMessage({W("Уведомление."), W("Создание файла ") + files.shownPath() + W(" отменено."), Icon::Error});
        result.status = RunStatus::Cancelled;
        return result;
    }
    if (!files.place(writer)) return endFailed();
    host_.lockInterface(false);
    host_.setBlockProgress(100);
    host_.setFileProgress(100);
    host_.showMessage({W("Уведомление."), W("Создание файла ") + files.shownPath() + W(" завершено."), Icon::Information});
    result.status = RunStatus::Completed;
    return result;
}

}  // namespace vertulan
