#include "quorvane_simd/instruction_set.h"

#include <cstdlib>
#include <cstring>

namespace quorvane_simd {
namespace {

constexpr const char* kCapVariable = "QUORVANE_INSTRUCTION_SET";

InstructionSet detect() {
  const char* cap = std::getenv(kCapVariable);
  if (cap != nullptr && std::strcmp(cap, instruction_set_name(InstructionSet::Sse2)) == 0) {
    return InstructionSet::Sse2;
  }
  return cpu_supports(InstructionSet::Avx2Fma) ? InstructionSet::Avx2Fma : InstructionSet::Sse2;
}

}  // namespace

bool cpu_supports(InstructionSet set) {
  switch (set) {
    case InstructionSet::Sse2:
      return true;
    case InstructionSet::Avx2Fma:
      // libgcc's answer includes the operating system's support for the YMM state. The
      // initialisation makes it safe before static constructors ran (a host may load the
      // bundle from anywhere).
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }
  return false;
}

InstructionSet detected_instruction_set() {
  static const InstructionSet detected = detect();
  return detected;
}

std::vector<InstructionSet> supported_instruction_sets() {
  std::vector<InstructionSet> sets{InstructionSet::Sse2};
  if (cpu_supports(InstructionSet::Avx2Fma)) sets.push_back(InstructionSet::Avx2Fma);
  return sets;
}

const char* instruction_set_name(InstructionSet set) {
  switch (set) {
    case InstructionSet::Sse2:
      return "sse2";
    case InstructionSet::Avx2Fma:
      return "avx2+fma";
  }
  return "sse2";
}

}  // namespace quorvane_simd
