// The registry of the machine: one tree shared by every process, persisted
// by RegistryStore, per-process key handles that carry the path and view
// they were opened with, and one-shot change watches that signal an event
// of the watching process. It has no lock: only the daemon's loop thread
// touches it, and kernel threads (a driver's registry calls) reach it
// through Daemon::RunOnLoop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RegistryStore.h"
#include "RegistryTree.h"

namespace machine {

class Daemon;
struct Object;
struct ProcessRecord;

struct KeyHandle {
  std::shared_ptr<RegistryNode> node;
  std::vector<std::u16string> logicalPath;  // as the program named it
  uint32_t viewBits = 32;
  uint32_t access = 0;  // granted, generic rights mapped
};

struct RegistryWatch {
  uint32_t processId;
  uint64_t key;
  uint32_t thread;  // 0 when the watch outlives its thread
  std::shared_ptr<RegistryNode> node;
  bool subtree;
  uint32_t filter;
  Object *event;  // referenced until the watch fires
};

// The wall clock as a FILETIME: the time a change is stamped with.
int64_t RegistryTimeNow();

class Registry {
 public:
  explicit Registry(Daemon &daemon);
  // Compacts what changed since Settle (everything, if it never ran).
  ~Registry();
  // Compacts the journal into the hive while the machine stops, before
  // it drops its connections: a tool that saw its channel close finds the
  // registry's files settled.
  void Settle();

  Daemon &daemon() { return daemon_; }
  RegistryTree &tree() { return tree_; }

  // The handle's key; null (and the error) for an unknown or deleted key.
  KeyHandle *Key(uint32_t processId, uint64_t key, uint32_t *error);
  uint64_t AddKey(uint32_t processId, KeyHandle key);
  void CloseKey(uint32_t processId, uint64_t key);

  // Applies, journals and announces one change: 0 or a Win32 error.
  uint32_t Change(const RegistryChange &change);

  void Watch(RegistryWatch watch) { watches_.push_back(std::move(watch)); }
  void ThreadEnded(uint32_t processId, uint32_t thread);
  void ProcessEnded(ProcessRecord &process);

 private:
  void Fire(const std::vector<size_t> &indexes);
  // Fires the watches that a change of the given kind at node sees.
  void Announce(const RegistryNode *node, uint32_t filterBit);

  Daemon &daemon_;
  RegistryTree tree_;
  RegistryStore store_;
  std::map<uint32_t, std::map<uint64_t, KeyHandle>> keys_;  // by process id
  std::vector<RegistryWatch> watches_;
  size_t settledJournalBytes_ = SIZE_MAX;
};

}  // namespace machine
