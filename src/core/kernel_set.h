#pragma once
// Which instruction sets the program's own bulk kernels may use (the random
// draws and their encoding, the CRC's carry-less folding): the widest the
// processor has, unless the environment variable VERTULAN_PLAIN_KERNELS asks
// for narrower ones, as a processor without them would run:
//   VERTULAN_PLAIN_KERNELS=1       no AVX-512 kernels (AVX2 ones where the processor has AVX2)
//   VERTULAN_PLAIN_KERNELS=scalar  none of the program's vector kernels
// Unset, empty or "0" leaves every kernel the processor has. Every choice
// writes the same bytes.
#include <cstdint>

namespace vertulan {

enum class KernelSet : std::uint8_t {
    Scalar,  // plain loops (the compiler's own vector code for the baseline processor)
    Avx2,    // 256-bit kernels; 128-bit carry-less multiplication for the CRC
    Avx512,  // 512-bit kernels
};

// The widest set the kernels may use now: the environment's ceiling, read
// once, or the one a test chose.
KernelSet kernelCeiling();
// A ceiling for the kernels from now on (tests compare the sets' bytes).
void setKernelCeiling(KernelSet ceiling);
// The ceiling VERTULAN_PLAIN_KERNELS names (`text` null when it is unset).
KernelSet kernelCeilingOf(const char* text);

// Whether the processor runs the set's random kernels and the ceiling allows them.
bool useAvx512Kernels();
bool useAvx2Kernels();
// The set the random kernels run: the widest of those two, else Scalar.
KernelSet randomKernels();

}  // namespace vertulan
