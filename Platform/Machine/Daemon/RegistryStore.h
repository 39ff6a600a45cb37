// Persistence of the registry in Registry/ under the system root: a sorted
// text snapshot (hive.txt) and an append-only journal (journal.bin) of the
// changes made since, one CRC-checked record each. A change is in the
// journal before its request is answered, so a daemon killed at any point
// boots with every acknowledged change; a torn last record is dropped.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "RegistryTree.h"

namespace machine {

class RegistryStore {
 public:
  explicit RegistryStore(std::string folder) : folder_(std::move(folder)) {}
  ~RegistryStore();
  RegistryStore(const RegistryStore &) = delete;
  RegistryStore &operator=(const RegistryStore &) = delete;

  // Reads the snapshot and replays the journal's good records; problems
  // (a damaged snapshot, a torn journal tail) are described in *report and
  // the damaged file is kept beside the store.
  void Load(RegistryTree &tree, std::string *report);
  bool Append(const RegistryChange &change);
  // Writes a new snapshot and starts an empty journal of the next generation.
  bool Compact(const RegistryTree &tree);

  size_t journalBytes() const { return journalBytes_; }

 private:
  bool OpenJournal(bool fresh);
  std::string Path(const char *file) const { return folder_ + "/" + file; }

  std::string folder_;
  int journal_ = -1;
  uint64_t generation_ = 0;
  size_t journalBytes_ = 0;
};

// The store's readers and writer without its files. ReadSnapshot applies
// hive.txt's text to tree: false, with the line that does not parse or
// apply, for a damaged one (what came before it is applied). ReplayJournal
// applies journal.bin's good records of that generation: the bytes up to
// the end of the last good one, 0 for a journal without a header of it.
bool ReadSnapshot(std::istream &in, RegistryTree &tree, uint64_t &generation, std::string &badLine);
void WriteSnapshot(std::ostream &out, const RegistryTree &tree, uint64_t generation);
size_t ReplayJournal(const std::string &bytes, uint64_t generation, RegistryTree &tree);

// The record form of one change (without its length and CRC) and back.
std::string EncodeChange(const RegistryChange &change);
bool DecodeChange(const std::string &bytes, RegistryChange &change);

uint32_t Crc32(const void *data, size_t bytes);

}  // namespace machine
