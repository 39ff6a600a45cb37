// The bitness a program or module declares. Every binary here is a 64-bit
// Linux object; which ones stand for 64-bit Windows programs and DLLs is
// declared by a section that they link in (the target win32_declare_64bit),
// so the machine knows it from the program file itself at spawn, and the
// loader from the module file before it maps it.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

inline constexpr char kBitnessSection[] = ".tavra_bitness";

// 64 when the file carries the section with the value 64, else 32.
uint32_t DeclaredBitness(const std::string &hostPath);

}  // namespace machine
