/*
 * Creates and shares events, mutexes and semaphores that live in dispatcher-arena slots, with
 * reference counts and a table of names. Create and Open share one object per name and type, and
 * Release frees the slot on the last reference. A closed mutex still held by a live thread keeps
 * its slot in closedButOwned_ until ReapClosedMutexes finds it free. AbandonOrphanedMutexes marks
 * mutexes whose owner thread died as abandoned.
 */
#include "ObjectManager.h"

#include <cstdio>
#include <string>

#include <sys/stat.h>

#include <machine/Futex.h>
#include <machine/Text.h>

#include <winerror.h>

namespace machine {

namespace {

bool ThreadExists(uint32_t tid) {
  struct stat info {};
  // A thread counts as existing while /proc has an entry for its id.
  return stat(("/proc/" + std::to_string(tid)).c_str(), &info) == 0;
}

// A mutex word holds its owner's thread id; 0 means free and kMutexAbandoned means its owner died.
bool HeldByLiveThread(uint32_t word) { return word != 0 && word != kMutexAbandoned && ThreadExists(word); }

uint32_t InitialWord(ObjectType type, uint32_t flags, uint32_t ownerThread, uint32_t initialCount) {
  switch (type) {
    case ObjectType::Event:
      return (flags & kInitialState) ? kSignalled : 0;
    case ObjectType::Mutex:
      return (flags & kInitialOwner) ? ownerThread : 0;
    case ObjectType::Semaphore:
      return initialCount;
    default:
      return 0;
  }
}

}  // namespace

std::u16string CanonicalName(const std::u16string &name) {
  static const std::u16string local = u"Local\\";
  // Example: `Local\Foo` and `Foo` both give `Foo`, so they name one object. The match is
  // case-sensitive.
  if (name.compare(0, local.size(), local) == 0) return name.substr(local.size());
  return name;
}

Object *ObjectManager::Make(ObjectType type, uint32_t word, uint32_t flags, const std::u16string &name) {
  // Reaping first lets slots of released mutexes be reused by this allocation.
  ReapClosedMutexes();
  uint32_t slot = arena_.Allocate(type, word, flags);
  // An allocation result of kArenaSlots means the arena is full.
  if (slot == kArenaSlots) return nullptr;
  auto object = std::make_unique<Object>();
  object->type = type;
  object->slot = slot;
  object->references = 1;
  object->name = name;
  Object *raw = object.get();
  objects_[slot] = std::move(object);
  if (!name.empty()) names_[name] = raw;
  recorder_.Record(Ring::Objects, std::string("create ") + TypeName(type) + " slot " + std::to_string(slot) +
                                      (name.empty() ? "" : " \"" + ToUtf8(name) + "\""));
  return raw;
}

ObjectManager::CreateResult ObjectManager::Create(ObjectType type, uint32_t flags, uint32_t ownerThread,
                                                  const std::u16string &rawName, SemaphoreCounts counts) {
  std::u16string name = CanonicalName(rawName);
  if (!name.empty()) {
    CreateResult existing = Open(type, name);
    // A name in use returns the existing object with a new reference and existed set, or the
    // other-type error. A new object is made only when the name is unknown.
    if (existing.object || existing.error != ERROR_FILE_NOT_FOUND) {
      existing.existed = existing.object != nullptr;
      return existing;
    }
  }
  // Manual reset is kept only for events; the flag means nothing to the other types.
  uint32_t objectFlags = (type == ObjectType::Event && (flags & kManualReset)) ? uint32_t{kManualReset} : 0u;
  Object *object = Make(type, InitialWord(type, flags, ownerThread, counts.initial), objectFlags, name);
  if (!object) return {ERROR_NOT_ENOUGH_MEMORY, nullptr, false};
  // An initially owned mutex starts with value 1 beside its owner's id in the word.
  if (type == ObjectType::Mutex && (flags & kInitialOwner)) arena_.Slot(object->slot)->value.store(1);
  // For a semaphore the word holds the current count and value holds the maximum.
  if (type == ObjectType::Semaphore) arena_.Slot(object->slot)->value.store(counts.maximum);
  return {0, object, false};
}

ObjectManager::CreateResult ObjectManager::Open(ObjectType type, const std::u16string &rawName) {
  auto found = names_.find(CanonicalName(rawName));
  if (found == names_.end()) return {ERROR_FILE_NOT_FOUND, nullptr, false};
  // A name taken by an object of another type is reported as a bad handle.
  if (found->second->type != type) return {ERROR_INVALID_HANDLE, nullptr, false};
  // Each successful Open adds a reference that needs its own Release.
  AddReference(found->second);
  recorder_.Record(Ring::Objects, std::string("open ") + TypeName(type) + " slot " +
                                      std::to_string(found->second->slot) + " \"" + ToUtf8(found->second->name) + "\"");
  return {0, found->second, false};
}

void ObjectManager::Release(Object *object) {
  if (--object->references != 0) return;
  if (auto closer = closers_.find(object->type); closer != closers_.end()) closer->second(object);
  recorder_.Record(Ring::Objects, std::string("delete ") + TypeName(object->type) + " slot " +
                                      std::to_string(object->slot) +
                                      (object->name.empty() ? "" : " \"" + ToUtf8(object->name) + "\""));
  // The name is freed before any slot is kept, so a later Create with that name makes a new object
  // even while a closed mutex lingers.
  if (!object->name.empty()) names_.erase(object->name);
  object->name.clear();
  if (object->type == ObjectType::Mutex && HeldByLiveThread(arena_.Slot(object->slot)->word.load())) {
    // The Object stays in objects_ with its slot until a reap sees the mutex free or its owner
    // gone.
    closedButOwned_.insert(object);
    return;
  }
  uint32_t slot = object->slot;
  arena_.Free(slot);
  objects_.erase(slot);
}

void ObjectManager::ReapClosedMutexes() {
  for (auto it = closedButOwned_.begin(); it != closedButOwned_.end();) {
    Object *object = *it;
    if (HeldByLiveThread(arena_.Slot(object->slot)->word.load())) {
      ++it;
      continue;
    }
    it = closedButOwned_.erase(it);
    recorder_.Record(Ring::Objects, "free closed mutex slot " + std::to_string(object->slot));
    uint32_t slot = object->slot;
    arena_.Free(slot);
    objects_.erase(slot);
  }
}

void ObjectManager::AbandonOrphanedMutexes() {
  for (auto &[slot, object] : objects_) {
    if (object->type != ObjectType::Mutex) continue;
    DispatcherSlot *s = arena_.Slot(slot);
    uint32_t owner = s->word.load();
    if (owner == 0 || owner == kMutexAbandoned || ThreadExists(owner)) continue;
    // The exchange succeeds only if the word still holds the dead owner, so a concurrent release
    // or acquire is not overwritten.
    if (s->word.compare_exchange_strong(owner, kMutexAbandoned)) {
      s->value.store(0);
      // Waiters are woken so they see the abandoned state instead of sleeping on a dead owner.
      if (s->waiters.load() != 0) FutexWakeAll(&s->word);
      recorder_.Record(Ring::Objects, "abandon mutex slot " + std::to_string(slot) + " owner " + std::to_string(owner));
    }
  }
  // Mutexes that were closed and have just been abandoned are freed in the same pass.
  ReapClosedMutexes();
}

}  // namespace machine
