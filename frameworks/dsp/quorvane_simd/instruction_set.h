// The instruction sets the signal kernels are built for, and the one this CPU runs. Every
// kernel exists in the x86-64 baseline (SSE2) and in an AVX2+FMA form; the objects that own
// kernels take the set when they are built (at activation) and keep it, so the choice is the
// running CPU's, never the build machine's. Any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvane_simd {

enum class InstructionSet : uint8_t {
  // x86-64 baseline: SSE2. Runs everywhere.
  Sse2,
  // AVX2 with fused multiply-add: 256-bit vectors; the filters fuse their multiply-adds.
  Avx2Fma,
};

// Whether this CPU (and the operating system, which must save the wide registers) runs `set`.
bool cpu_supports(InstructionSet set);

// The widest set this CPU runs, looked up once per process. `QUORVANE_INSTRUCTION_SET=sse2` in
// the environment holds it at the baseline (to compare or test the baseline on a newer CPU);
// nothing can raise it above what the CPU runs.
InstructionSet detected_instruction_set();

// Every set this CPU runs, the baseline first (for tests and benchmarks that try each one).
std::vector<InstructionSet> supported_instruction_sets();

// "sse2" or "avx2+fma".
const char* instruction_set_name(InstructionSet set);

}  // namespace quorvane_simd

// Compiles one function for AVX2+FMA. Only ever called after `cpu_supports(Avx2Fma)`. The
// modules holding such functions build with -ffp-contract=off, so a multiply and an add fuse
// only where a kernel asks for it.
#define QUORVANE_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
