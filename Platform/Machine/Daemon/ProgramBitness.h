// The bitness a program declares. Every binary here is a 64-bit Linux
// program; which ones stand for 64-bit Windows programs is declared by a
// section that those programs link in (the target win32_declare_64bit), so
// the machine knows it from the program file itself at spawn.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

inline constexpr char kBitnessSection[] = ".tavra_bitness";

// 64 when the file carries the section with the value 64, else 32.
uint32_t DeclaredBitness(const std::string &hostPath);

}  // namespace machine
