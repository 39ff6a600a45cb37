// libFuzzer entry for the registry's files as the daemon reads them at boot:
// the bytes up to the journal's magic ("TVRJ") are hive.txt, the rest is
// journal.bin. Whatever they hold, the snapshot written from the tree they
// give reads back without damage, and writing and reading it again changes
// nothing more (names a snapshot cannot hold are settled by the first write).
#include <cstdint>
#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const size_t split = std::min(input.find("TVRJ"), input.size());
  machine::RegistryTree tree;
  uint64_t generation = 0;
  std::string badLine;
  std::istringstream snapshot{std::string(input.substr(0, split))};
  if (split != 0) machine::ReadSnapshot(snapshot, tree, generation, badLine);
  const std::string journal(input.substr(split));
  if (machine::ReplayJournal(journal, generation, tree) > journal.size()) std::abort();

  const std::string once = ReadWritten(Snapshot(tree, generation));
  if (ReadWritten(once) != once) std::abort();
  return 0;
}
