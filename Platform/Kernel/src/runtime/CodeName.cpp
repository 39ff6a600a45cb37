/*
 * Names a code address by asking the dynamic linker for the symbol and module that hold it. When
 * the linker has no name for it, the module's file is mapped and its ELF symbol tables are
 * searched for a function whose range covers the address's offset from the module's load base.
 * ModuleFile owns the read-only mapping for the length of one search and hands out bounds-checked
 * pointers into it. FunctionHolding walks the section headers to the full and then the dynamic
 * symbol table, and Demangled turns the found name into readable C++ where it can.
 */
#include "CodeName.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Kernel {

namespace {

// A module's file, mapped read-only while its symbols are searched.
class ModuleFile {
 public:
  // If open, fstat or mmap fails, or the file is empty, data_ stays null; every At then returns
  // null, so the search finds nothing instead of failing.
  explicit ModuleFile(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_size > 0) {
      void *map = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        data_ = static_cast<const unsigned char *>(map);
        size_ = static_cast<size_t>(status.st_size);
      }
    }
    // The mapping stays valid after its descriptor is closed, so the descriptor is not kept.
    close(fd);
  }
  ~ModuleFile() {
    if (data_ != nullptr) munmap(const_cast<unsigned char *>(data_), size_);
  }
  ModuleFile(const ModuleFile &) = delete;
  ModuleFile &operator=(const ModuleFile &) = delete;

  // `count` aligned objects at `offset`, or null where they would not lie
  // wholly inside the file.
  template <class T>
  const T *At(uint64_t offset, uint64_t count) const {
    // The check uses division and subtraction so that nothing can overflow: count is first limited
    // to what fits in the file, and only then is count * sizeof(T) subtracted from size_. For
    // example, with size_ 100, a 24-byte T and count 4: 4 ≤ 4, so offset must be at most 4.
    if (data_ == nullptr || count > size_ / sizeof(T) || offset > size_ - count * sizeof(T) ||
        offset % alignof(T) != 0)
      return nullptr;
    return reinterpret_cast<const T *>(data_ + offset);
  }

 private:
  const unsigned char *data_ = nullptr;
  size_t size_ = 0;
};

// The function of the file's symbol table (every function, the internal
// ones too), or else of its dynamic symbols, that holds `value`.
std::string FunctionHolding(const ModuleFile &file, uint64_t value) {
  // Only 64-bit ELF files whose section header entries are Elf64_Shdr-sized are read; anything
  // else gives an empty name.
  const auto *header = file.At<Elf64_Ehdr>(0, 1);
  if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr))
    return {};
  const auto *sections = file.At<Elf64_Shdr>(header->e_shoff, header->e_shnum);
  if (sections == nullptr) return {};
  // The full symbol table comes first because it also lists internal functions; the dynamic table
  // serves when the file has none.
  for (Elf64_Word type : {SHT_SYMTAB, SHT_DYNSYM}) {
    for (size_t i = 0; i < header->e_shnum; ++i) {
      const Elf64_Shdr &table = sections[i];
      // sh_link names the table's string section; an index outside the header table is passed
      // over, because it would read past sections.
      if (table.sh_type != type || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= header->e_shnum)
        continue;
      const uint64_t count = table.sh_size / sizeof(Elf64_Sym);
      const Elf64_Shdr &strings = sections[table.sh_link];
      const auto *symbols = file.At<Elf64_Sym>(table.sh_offset, count);
      const char *names = file.At<char>(strings.sh_offset, strings.sh_size);
      if (symbols == nullptr || names == nullptr) continue;
      for (uint64_t s = 0; s < count; ++s) {
        const Elf64_Sym &symbol = symbols[s];
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF) continue;
        // A zero-sized function still claims its first byte. With st_value 0x1000 and size 0x40,
        // the values 0x1000 through 0x103f match.
        if (value < symbol.st_value || value - symbol.st_value >= std::max<uint64_t>(symbol.st_size, 1)) continue;
        if (symbol.st_name >= strings.sh_size) continue;
        const size_t room = strings.sh_size - symbol.st_name;
        const size_t length = strnlen(names + symbol.st_name, room);
        // A name with no terminating NUL inside its string table is skipped, so nothing is read
        // past the table's end.
        if (length < room) return std::string(names + symbol.st_name, length);
      }
    }
  }
  return {};
}

std::string Demangled(const std::string &name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  // When demangling fails, as it does for a plain C name, the raw name is returned.
  return status == 0 && text != nullptr ? std::string(text.get()) : name;
}

}  // namespace

std::string CodeName(const void *address) {
  Dl_info info{};
  link_map *module = nullptr;
  // With RTLD_DL_LINKMAP, dladdr1 also yields the link_map of the module that holds the address.
  if (dladdr1(address, &info, reinterpret_cast<void **>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr) {
    char text[48];
    std::snprintf(text, sizeof text, "%p (no symbol)", address);
    return text;
  }
  // The program itself has no path in the link map.
  const bool program = module->l_name == nullptr || module->l_name[0] == '\0';
  const char *path = program ? "/proc/self/exe" : module->l_name;
  const char *slash = program ? nullptr : std::strrchr(path, '/');
  const char *moduleName = program ? program_invocation_short_name : slash != nullptr ? slash + 1 : path;
  // l_addr is the module's load bias, so offset is the address in the file's own terms, which is
  // what symbol values record.
  const uint64_t offset = reinterpret_cast<uintptr_t>(address) - module->l_addr;
  char where[320];
  std::snprintf(where, sizeof where, "%s+0x%llx", moduleName, static_cast<unsigned long long>(offset));
  // The file is mapped only when the linker gave no name; the temporary ModuleFile is unmapped at
  // the end of this statement.
  std::string name = info.dli_sname != nullptr ? std::string(info.dli_sname) : FunctionHolding(ModuleFile(path), offset);
  if (name.empty()) return std::string(where) + " (no symbol)";
  return Demangled(name) + " (" + where + ")";
}

}  // namespace Kernel
