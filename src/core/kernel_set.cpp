/*
 * Chooses the widest kernels that both the processor and a process-wide ceiling allow. The ceiling
 * is one atomic, started from the environment on first use and replaced by setKernelCeiling; the
 * processor's features are looked up once and kept. The ceiling itself is read at each query, so a
 * change affects later choices.
 */
#include "core/kernel_set.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vertulan {

namespace {

std::atomic<int>& ceilingChosen() {
    static std::atomic<int> chosen{int(kernelCeilingOf(std::getenv("VERTULAN_PLAIN_KERNELS")))};
    return chosen;
}

#if defined(__x86_64__) && defined(__GNUC__)
bool processorHasAvx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("avx512bw");
    return have;
}
bool processorHasAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
bool processorHasAvx512() { return false; }
bool processorHasAvx2() { return false; }
#endif

}  // namespace

KernelSet kernelCeilingOf(const char* text) {
    if (text == nullptr || *text == '\0' || std::strcmp(text, "0") == 0) return KernelSet::Avx512;
    if (std::strcmp(text, "scalar") == 0) return KernelSet::Scalar;
    // Any other text, not just "1", lands here.
    return KernelSet::Avx2;
}

KernelSet kernelCeiling() { return KernelSet(ceilingChosen().load(std::memory_order_relaxed)); }

void setKernelCeiling(KernelSet ceiling) { ceilingChosen().store(int(ceiling), std::memory_order_relaxed); }

bool useAvx512Kernels() { return kernelCeiling() == KernelSet::Avx512 && processorHasAvx512(); }

// Relies on KernelSet running from narrow to wide: under an Avx512 ceiling, a processor with only
// AVX2 still gets the AVX2 kernels.
bool useAvx2Kernels() { return kernelCeiling() >= KernelSet::Avx2 && processorHasAvx2(); }

KernelSet randomKernels() {
    if (useAvx512Kernels()) return KernelSet::Avx512;
    if (useAvx2Kernels()) return KernelSet::Avx2;
    return KernelSet::Scalar;
}

}  // namespace vertulan
