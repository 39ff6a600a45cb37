/*
 * Reads a program file's ELF section headers to find a section named kBitnessSection. It returns
 * 64 only when that section's first four bytes hold 64. Any unreadable, non-ELF, non-64-bit-class
 * or inconsistent file, or a file without that section, counts as 32.
 */
#include "machine/ProgramBitness.h"

#include <cstring>
#include <fstream>
#include <vector>

#include <elf.h>

namespace machine {

namespace {

// Seeks and reads count items of T in one call; a short read or an earlier stream failure makes it
// return false.
template <typename T>
bool ReadAt(std::ifstream &file, uint64_t offset, T *out, size_t count = 1) {
  file.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(file.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(sizeof(T) * count)));
}

}  // namespace

uint32_t DeclaredBitness(const std::string &hostPath) {
  std::ifstream file(hostPath, std::ios::binary);
  Elf64_Ehdr header;
  if (!ReadAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum)
    return 32;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(file, header.e_shoff, sections.data(), sections.size())) return 32;
  const Elf64_Shdr &names = sections[header.e_shstrndx];
  // Caps the section-name table at 1 MiB before allocating for it. The extra zero byte guarantees
  // strcmp stops inside the buffer.
  if (names.sh_size > (1u << 20)) return 32;
  std::vector<char> text(names.sh_size + 1, '\0');
  if (!ReadAt(file, names.sh_offset, text.data(), names.sh_size)) return 32;
  for (const Elf64_Shdr &section : sections) {
    uint32_t value = 0;
    // sh_name must point inside the name table, and the section must hold at least the four bytes
    // read.
    if (section.sh_name < names.sh_size && std::strcmp(text.data() + section.sh_name, kBitnessSection) == 0 &&
        section.sh_size >= sizeof(value) && ReadAt(file, section.sh_offset, &value))
      return value == 64 ? 64 : 32;
  }
  return 32;
}

}  // namespace machine
