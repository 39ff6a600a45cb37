// The object namespace and the dispatcher objects it names. An object lives
// while something references it (handles, a running thread or process); a
// name lives as long as its object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <machine/Messages.h>

#include "Arena.h"
#include "FlightRecorder.h"

namespace machine {

struct Object {
  ObjectType type = ObjectType::None;
  uint32_t slot = 0;
  uint32_t references = 0;
  uint32_t processId = 0;  // the process a thread or process object stands for
  std::u16string name;
};

struct SemaphoreCounts {
  uint32_t initial;
  uint32_t maximum;
};

class ObjectManager {
 public:
  ObjectManager(Arena &arena, FlightRecorder &recorder) : arena_(arena), recorder_(recorder) {}

  struct CreateResult {
    uint32_t error = 0;
    Object *object = nullptr;
    bool existed = false;
  };
  // Opens the existing object of that name (initial state and owner ignored)
  // or makes a new one, with one reference for the caller.
  // `counts` are a semaphore's initial and maximum count.
  CreateResult Create(ObjectType type, uint32_t flags, uint32_t ownerThread, const std::u16string &name,
                      SemaphoreCounts counts = {0, 0});
  CreateResult Open(ObjectType type, const std::u16string &name);

  void AddReference(Object *object) { ++object->references; }
  void Release(Object *object);
  // Called when the last reference to an object of that type goes, before
  // the object does (a service's own state behind the handle).
  using Closer = std::function<void(Object *)>;
  void SetCloser(ObjectType type, Closer closer) { closers_[type] = std::move(closer); }

  // Marks every mutex whose owning thread no longer exists as abandoned and
  // wakes its waiters.
  void AbandonOrphanedMutexes();
  // Frees the slots of closed mutexes whose owner has let go (released,
  // abandoned, or gone).
  void ReapClosedMutexes();

  Arena &arena() { return arena_; }
  const std::map<uint32_t, std::unique_ptr<Object>> &objects() const { return objects_; }
  size_t nameCount() const { return names_.size(); }

 private:
  Object *Make(ObjectType type, uint32_t word, uint32_t flags, const std::u16string &name);

  Arena &arena_;
  FlightRecorder &recorder_;
  std::map<uint32_t, std::unique_ptr<Object>> objects_;  // by slot
  std::map<std::u16string, Object *> names_;
  std::map<ObjectType, Closer> closers_;
  // Mutexes whose last handle closed while a live thread owned them: the
  // owner's thread end still writes to the slot, so the slot stays taken
  // (unnamed, unreferenced) until the owner lets go.
  std::set<Object *> closedButOwned_;
};

// Windows names objects in the session namespace unless they say Global\;
// this machine has one session, so Local\X and X are the same name.
std::u16string CanonicalName(const std::u16string &name);


}  // namespace machine
