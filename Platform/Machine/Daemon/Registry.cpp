/*
 * Keeps the machine's registry tree, its journal-backed store, each process's open key handles and
 * its pending change watches. Construction loads the store and registers a rundown hook that
 * closes a dead process's keys. Each change is written to the journal before it is applied, then
 * logged and announced: Announce picks the watches that see it, and Fire signals and drops them,
 * so a watch fires at most once. Closing a key, or ending the watch's thread or process, fires the
 * watches tied to it. The journal is folded into the hive past a size bound, at Settle, and at
 * destruction if it grew since Settle.
 */
#include "Registry.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <machine/Text.h>
#include <winerror.h>

#include "Daemon.h"

namespace machine {

namespace {

// Key handles are handed out upward from here in steps of 4.
constexpr uint64_t kFirstKeyHandle = 0x100000;  // apart from the process's object handles
constexpr size_t kCompactJournalBytes = 4 << 20;

constexpr uint32_t kNotifyName = 0x1;
constexpr uint32_t kNotifyLastSet = 0x4;
constexpr uint32_t kNotifySecurity = 0x8;

// Only strict ancestors count, since the walk starts at the node's parent. A change at A\B\C is
// below A, but a node is never below itself.
bool IsBelow(const RegistryNode *node, const RegistryNode *ancestor) {
  for (const RegistryNode *at = node ? node->parent : nullptr; at; at = at->parent)
    if (at == ancestor) return true;
  return false;
}

std::string Describe(const RegistryChange &change) {
  // Indexed by the change's kind, in enum order.
  static const char *const kKinds[] = {"", "create", "delete key", "set", "delete value", "security"};
  std::u16string text;
  for (const std::u16string &part : change.path) text += part + u"\\";
  return std::string(kKinds[static_cast<int>(change.kind)]) + " " + ToUtf8(text + change.name);
}

}  // namespace

Registry::Registry(Daemon &daemon) : daemon_(daemon), store_(daemon.root() + "/Registry") {
  std::string report;
  store_.Load(tree_, &report);
  if (!report.empty()) {
    std::fprintf(stderr, "emhostd: %s", report.c_str());
    daemon_.recorder().Record(Ring::Registry, report);
  }
  // The hook closes every key the process left open, which fires the watches on those keys.
  daemon_.processes().OnRundown([this](ProcessRecord *process) { ProcessEnded(*process); });
}

Registry::~Registry() {
  // settledJournalBytes_ starts at SIZE_MAX, so a registry that never settled always compacts
  // here.
  if (store_.journalBytes() != settledJournalBytes_) store_.Compact(tree_);
}

void Registry::Settle() {
  store_.Compact(tree_);
  settledJournalBytes_ = store_.journalBytes();
}

KeyHandle *Registry::Key(uint32_t processId, uint64_t key, uint32_t *error) {
  auto process = keys_.find(processId);
  KeyHandle *found = nullptr;
  if (process != keys_.end()) {
    auto entry = process->second.find(key);
    if (entry != process->second.end()) found = &entry->second;
  }
  *error = !found ? ERROR_INVALID_HANDLE : found->node->deleted ? ERROR_KEY_DELETED : 0;
  return *error == 0 ? found : nullptr;
}

uint64_t Registry::AddKey(uint32_t processId, KeyHandle key) {
  auto &table = keys_[processId];
  uint64_t handle = kFirstKeyHandle;
  // This takes the first free multiple of 4 at or after the base. With 0x100000 and 0x100004 taken
  // the next is 0x100008, and if 0x100000 was closed it is reused.
  for (auto it = table.lower_bound(handle); it != table.end() && it->first == handle; ++it) handle += 4;
  table[handle] = std::move(key);
  return handle;
}

void Registry::CloseKey(uint32_t processId, uint64_t key) {
  std::vector<size_t> closing;
  for (size_t i = 0; i < watches_.size(); ++i)
    if (watches_[i].processId == processId && watches_[i].key == key) closing.push_back(i);
  Fire(closing);
  keys_[processId].erase(key);
}

int64_t RegistryTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Counts 100-nanosecond ticks and shifts them from the Unix epoch to the FILETIME epoch.
  return (int64_t{now.tv_sec} * 10000000 + now.tv_nsec / 100) + 116444736000000000;
}

uint32_t Registry::Change(const RegistryChange &change) {
  using Kind = RegistryChange::Kind;
  // The node and its parent are looked up before the change applies, so they are the ones the path
  // named beforehand. For CreateKey the node may be null.
  std::shared_ptr<RegistryNode> node = tree_.Find(change.path);
  RegistryNode *parent = node ? node->parent : nullptr;
  std::vector<std::shared_ptr<RegistryNode>> created;
  // Journal first: a change is acknowledged only once it is on file. A
  // change that then fails to apply fails the same way at replay.
  if (!store_.Append(change)) {
    daemon_.recorder().Record(Ring::Registry, "journal write failed: " + Describe(change));
    return ERROR_GEN_FAILURE;
  }
  uint32_t error = tree_.Apply(change, &created);
  if (error != 0) return error;
  daemon_.recorder().Record(Ring::Registry, Describe(change));
  switch (change.kind) {
    case Kind::CreateKey:
      for (const auto &key : created) Announce(key->parent, kNotifyName);
      break;
    case Kind::DeleteKey: {
      std::vector<size_t> onKey;
      for (size_t i = 0; i < watches_.size(); ++i)
        if (watches_[i].node == node) onKey.push_back(i);
      Fire(onKey);
      Announce(parent, kNotifyName);
      break;
    }
    case Kind::SetValue:
    case Kind::DeleteValue:
      Announce(node.get(), kNotifyLastSet);
      break;
    case Kind::SetSecurity:
      Announce(node.get(), kNotifySecurity);
      break;
  }
  // Above 4 MiB of journal, the tree is compacted into the store.
  if (store_.journalBytes() > kCompactJournalBytes) store_.Compact(tree_);
  return 0;
}

void Registry::Announce(const RegistryNode *node, uint32_t filterBit) {
  std::vector<size_t> seen;
  for (size_t i = 0; i < watches_.size(); ++i) {
    const RegistryWatch &watch = watches_[i];
    if ((watch.filter & filterBit) && (watch.node.get() == node || (watch.subtree && IsBelow(node, watch.node.get()))))
      seen.push_back(i);
  }
  Fire(seen);
}

void Registry::Fire(const std::vector<size_t> &indexes) {
  for (size_t index : indexes) {
    Object *event = watches_[index].event;
    daemon_.arena().Signal(event->slot, kSignalled);
    daemon_.objects().Release(event);
  }
  // Erasure runs from the back so the indexes not yet erased stay valid. This needs them
  // ascending, as every caller builds them.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
    watches_.erase(watches_.begin() + static_cast<ptrdiff_t>(*it));
}

void Registry::ThreadEnded(uint32_t processId, uint32_t thread) {
  std::vector<size_t> ending;
  for (size_t i = 0; i < watches_.size(); ++i)
    if (watches_[i].processId == processId && watches_[i].thread == thread && thread != 0) ending.push_back(i);
  Fire(ending);
}

void Registry::ProcessEnded(ProcessRecord &process) {
  auto table = keys_.find(process.processId);
  if (table == keys_.end()) return;
  std::vector<uint64_t> open;
  // Handles are copied out first because CloseKey erases from the map being walked. The emptied
  // per-process map is then dropped.
  for (const auto &[handle, key] : table->second) open.push_back(handle);
  for (uint64_t handle : open) CloseKey(process.processId, handle);
  keys_.erase(process.processId);
}

}  // namespace machine
