// Google Benchmark figures for the generator's kernels: the two CRC-32
// kernels, the value encoder of each kind, and whole runs into a scratch file
// for the fill methods (per byte, so they compare with each other).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "generator/function_signal.h"
#include "generator/generation_run.h"
#include "core/kernel_set.h"
#include "generator/random_sequence.h"
#include "output/crc32.h"
#include "output/value_codec.h"

namespace {

using namespace vertulan;

// Arg 1 times update() and Arg 0 times updateSliced() over the same 1 MiB buffer, so the two
// throughput figures compare directly. Each iteration starts from a fresh Crc32, so no state
// carries over from one to the next.
void BM_CrcZlibOrSliced(benchmark::State& state) {
    std::vector<unsigned char> data(std::size_t(1) << 20);
    // 131 is odd, so each stretch of 256 bytes holds every byte value once; i = 2 gives 262,
    // stored as 6.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131);
    for (auto _ : state) {
        Crc32 c;
        if (state.range(0)) c.update(data.data(), data.size());
        else c.updateSliced(data.data(), data.size());
        // Using the result keeps the compiler from dropping the checksum as dead work.
        benchmark::DoNotOptimize(c.result());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
    state.SetLabel(state.range(0) ? "update" : "slice-by-8");
}
BENCHMARK(BM_CrcZlibOrSliced)->Arg(0)->Arg(1);

void BM_Encode(benchmark::State& state) {
    const WriterRow* row = writerRow(int(state.range(0)));
    // encodeValue is given no size, so every kind registered below has to fit in these 16 bytes.
    unsigned char out[16];
    Extended v = 0;
    for (auto _ : state) {
        encodeValue(*row, v, out);
        benchmark::DoNotOptimize(out);
        // Stepping the value gives each pass a new input; the addition is part of the time
        // measured.
        v += 1;
    }
    state.SetLabel(cp1251_to_utf8(typeCode(int(state.range(0)))));
}
BENCHMARK(BM_Encode)->Arg(0)->Arg(7)->Arg(12)->Arg(15)->Arg(16)->Arg(22);

// The signal kernel's values, per value: shapes 0 .. 3 (sine, triangle,
// square, saw), a period that repeats within its table (12.5) or not
// (100000.5), without and with noise.
SignalKernel signalOf(const benchmark::State& state) {
    SignalParameters p;
    p.shape = SignalShape(state.range(0));
    p.amplitude = 1000;
    p.offset = 2;
    // 12.5 comes back to the same phase after 25 values (two periods), while 100000.5 needs
    // 200001.
    p.period = state.range(1) ? 100000.5L : 12.5L;
    p.phase = 30;
    p.noise = state.range(2) ? 5 : 0;
    // The kernel is returned by value because the result makeSignal gives is a temporary that ends
    // with this statement.
    return *makeSignal(*typeEntry(W("Double")), p).kernel;
}

void signalLabel(benchmark::State& state) {
    // The order has to follow the shape numbers, since the first argument is used directly as the
    // index.
    static const char* shapes[] = {"sine", "triangle", "square", "saw"};
    state.SetLabel(std::string(shapes[state.range(0)]) + (state.range(1) ? " long" : " tabled") +
                   (state.range(2) ? " noisy" : ""));
}

void BM_SignalBulk(benchmark::State& state) {
    const SignalKernel k = signalOf(state);
    constexpr std::size_t n = 4096;
    RandomSequence random(1);
    // The extra element keeps the buffer non-empty even when drawsPerValue() is 0.
    std::vector<std::int32_t> draws(n * k.drawsPerValue() + 1);
    std::vector<Extended> out(n);
    std::uint64_t first = 1000000000;
    for (auto _ : state) {
        // The draws are renewed inside the timed loop, so a noisy figure includes the cost of
        // drawing. Without noise the buffer keeps its initial zeros.
        if (k.noisy()) random.next(draws.data(), n * k.drawsPerValue());
        k.values(first, n, draws.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        // Each pass goes on where the last one stopped: 1000000000, then 1000004096.
        first += n;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
    signalLabel(state);
}
BENCHMARK(BM_SignalBulk)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}});

// The bytes of 4096 "Double" values 24 bytes apart, as a frame's copied
// passes are patched.
void BM_SignalWrite(benchmark::State& state) {
    const SignalKernel k = signalOf(state);
    const SignalWriter writer(k, *writerRow(findType(W("Double"))));
    constexpr std::size_t n = 4096, stride = 24;
    RandomSequence random(1);
    std::vector<std::int32_t> draws(n * k.drawsPerValue() + 1);
    // The last value starts at 4095 * 24 = 98280, which leaves a full stride before the end at
    // 98304.
    std::vector<unsigned char> out(n * stride);
    std::uint64_t first = 1000000000;
    for (auto _ : state) {
        if (k.noisy()) random.next(draws.data(), n * k.drawsPerValue());
        benchmark::DoNotOptimize(writer.write(first, n, draws.data(), out.data(), stride));
        first += n;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
    signalLabel(state);
}
BENCHMARK(BM_SignalWrite)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

void BM_SignalOneValue(benchmark::State& state) {
    const SignalKernel k = signalOf(state);
    RandomSequence random(1);
    std::uint64_t run = 1000000000;
    // Takes one position per call and hands over the generator itself, in contrast to the 4096
    // values per call of BM_SignalBulk.
    for (auto _ : state) benchmark::DoNotOptimize(k.value(run++, random));
    state.SetItemsProcessed(std::int64_t(state.iterations()));
    signalLabel(state);
}
BENCHMARK(BM_SignalOneValue)->ArgsProduct({{0}, {0, 1}, {0, 1}});

const char* kernelName(KernelSet k) {
    return k == KernelSet::Avx512 ? "AVX-512" : k == KernelSet::Avx2 ? "AVX2" : "scalar";
}

// Seeded draws as a run takes them (a buffer of one-byte values at a time),
// under each kernel ceiling.
void BM_Draw3(benchmark::State& state) {
    setKernelCeiling(KernelSet(state.range(0)));
    RandomSequence random(1);
    std::vector<std::int32_t> draws(std::size_t(1) << 18);
    for (auto _ : state) {
        random.draw3(draws.data(), draws.size());
        benchmark::DoNotOptimize(draws.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(draws.size()));
    // The label names the set randomKernels() reports, not the one asked for, so it has to be read
    // before the ceiling is raised again.
    state.SetLabel(kernelName(randomKernels()));
    // The ceiling outlives this function; left lowered, it would also hold back the benchmarks
    // that run afterwards.
    setKernelCeiling(KernelSet::Avx512);
}
BENCHMARK(BM_Draw3)->Arg(int(KernelSet::Avx512))->Arg(int(KernelSet::Avx2))->Arg(int(KernelSet::Scalar));

// A buffer's room of draws narrowed to bytes as they are drawn: Bool or not, kernel ceiling.
void BM_DrawBytes(benchmark::State& state) {
    setKernelCeiling(KernelSet(state.range(1)));
    RandomSequence random(1);
    std::vector<unsigned char> bytes(std::size_t(1) << 18);
    for (auto _ : state) {
        random.drawBytes(bytes.data(), bytes.size(), state.range(0) != 0);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.SetLabel(std::string(state.range(0) ? "Bool " : "bytes ") + kernelName(randomKernels()));
    setKernelCeiling(KernelSet::Avx512);
}
// The first argument picks Bool and the second the ceiling, which makes six runs.
BENCHMARK(BM_DrawBytes)->ArgsProduct({{0, 1}, {int(KernelSet::Avx512), int(KernelSet::Avx2), int(KernelSet::Scalar)}});

// Drawn values encoded in bulk: type, big-endian, kernel ceiling.
void BM_EncodeDrawn(benchmark::State& state) {
    setKernelCeiling(KernelSet(state.range(2)));
    const WriterRow* row = writerRow(int(state.range(0)), state.range(1) != 0);
    RandomSequence random(1);
    std::vector<std::int32_t> draws(std::size_t(1) << 15);
    // Drawn once before the loop, so only the encoding is timed.
    random.draw3(draws.data(), draws.size());
    // The output is packed: 32768 values of row->width bytes each, so a width of 4 takes 131072
    // bytes.
    std::vector<unsigned char> out(draws.size() * std::size_t(row->width));
    for (auto _ : state) {
        encodeDrawn(*row, draws.data(), draws.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
    state.SetLabel(cp1251_to_utf8(typeCode(int(state.range(0)))) + (state.range(1) ? " big-endian " : " ") +
                   kernelName(randomKernels()));
    setKernelCeiling(KernelSet::Avx512);
}
BENCHMARK(BM_EncodeDrawn)->ArgsProduct({{12, 15, 16, 22, 25}, {0, 1}, {int(KernelSet::Avx512), int(KernelSet::Avx2), int(KernelSet::Scalar)}});

// Ignores every callback, so a run spends nothing on display and no message can hold it up.
class NullHost : public RunHost {
    void showMessage(const Message&) override {}
    void setBlockProgress(int) override {}
    void setFileProgress(int) override {}
    void processPending() override {}
    void lockInterface(bool) override {}
};

// One run of a single block writing 64 MiB into the temporary folder.
void runBlock(benchmark::State& state, const char* type, const char* method, std::vector<std::string> values) {
    // Builds the record as the separator before the method and before each value: values 0,
    // 16777215 and 1 give ";;;method;;;0;;;16777215;;;1".
    std::string record = ";;;" + W(method);
    for (const std::string& v : values) record += ";;;" + v;
    BlockTable table;
    table.assign({{W(type), record}});
    RunOptions options;
    options.directory = std::filesystem::temp_directory_path();
    options.name = "vertulan-bench";
    options.extension = "bin";
    // Every iteration writes to the same name, so each run has to be able to replace the file of
    // the one before.
    options.rewrite = true;
    NullHost host;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        GenerationRun run(table, options, host);
        const RunResult r = run.execute();
        // Counts the size found on disk instead of assuming 64 MiB. This overload of file_size
        // throws when nothing exists at r.path.
        bytes += std::int64_t(std::filesystem::file_size(r.path));
    }
    // The name here must stay in step with options.name and options.extension, or the scratch file
    // is left behind.
    std::filesystem::remove(options.directory / "vertulan-bench.bin");
    state.SetBytesProcessed(bytes);
}

// 0 to 16777215 in steps of 1 is 16777216 values; at 4 bytes each that is exactly 64 MiB.
void BM_RunIntegerIteration(benchmark::State& s) { runBlock(s, "Unsigned Int", "Последовательный перебор", {"0", "16777215", "1"}); }
// 0 to 4194303 in steps of 0.5 is 8388607 values; at 8 bytes each that is 67108856, one value
// short of 64 MiB.
void BM_RunFractionalIteration(benchmark::State& s) { runBlock(s, "Double", "Последовательный перебор", {"0", "4194303", "0.5"}); }
void BM_RunRandomBytes(benchmark::State& s) { runBlock(s, "Unsigned Char", "Произвольно чисел/символов", {"67108864"}); }
// 7456540 repeats of the 9 letters make 67108860 bytes, 4 short of 64 MiB.
void BM_RunSymbols(benchmark::State& s) { runBlock(s, "AnsiString", "Строка символов", {"telemetry", "7456540"}); }
BENCHMARK(BM_RunIntegerIteration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFractionalIteration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRandomBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunSymbols)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
