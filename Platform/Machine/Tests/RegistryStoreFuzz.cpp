// libFuzzer entry for the registry's files as the daemon reads them at boot:
// the bytes up to the journal's magic ("TVRJ") are hive.txt, the rest is
// journal.bin. A record whose CRC field is 0 gets its true CRC first, so
// that mutated records reach the record decoder (a mutation seldom keeps a
// CRC right); the others meet the CRC check as they are. Whatever they hold, the snapshot written from the tree they
// give reads back without damage, and writing and reading it again changes
// nothing more (names a snapshot cannot hold are settled by the first write).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "RegistryStore.h"
#include "RegistryTree.h"

namespace {

std::string Snapshot(const machine::RegistryTree &tree, uint64_t generation) {
  std::ostringstream out;
  machine::WriteSnapshot(out, tree, generation);
  return out.str();
}

// Reads a snapshot this store wrote: it must read whole.
std::string ReadWritten(const std::string &text) {
  machine::RegistryTree tree;
  std::istringstream in(text);
  uint64_t generation = 0;
  std::string badLine;
  if (!machine::ReadSnapshot(in, tree, generation, badLine)) std::abort();
  return Snapshot(tree, generation);
}

// The journal's layout: a 16-byte header, then records of a 32-bit length,
// a 32-bit CRC and the payload.
void FillZeroCrcs(std::string &journal) {
  for (size_t at = 16; at <= journal.size() && journal.size() - at >= 8;) {
    uint32_t bytes, crc;
    std::memcpy(&bytes, journal.data() + at, 4);
    std::memcpy(&crc, journal.data() + at + 4, 4);
    if (bytes > journal.size() - at - 8) return;
    if (crc == 0) {
      crc = machine::Crc32(journal.data() + at + 8, bytes);
      std::memcpy(journal.data() + at + 4, &crc, 4);
    }
    at += 8 + size_t{bytes};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const size_t split = std::min(input.find("TVRJ"), input.size());
  machine::RegistryTree tree;
  uint64_t generation = 0;
  std::string badLine;
  std::istringstream snapshot{std::string(input.substr(0, split))};
  if (split != 0) machine::ReadSnapshot(snapshot, tree, generation, badLine);
  std::string journal(input.substr(split));
  FillZeroCrcs(journal);
  if (machine::ReplayJournal(journal, generation, tree) > journal.size()) std::abort();

  const std::string once = ReadWritten(Snapshot(tree, generation));
  if (ReadWritten(once) != once) std::abort();
  return 0;
}
