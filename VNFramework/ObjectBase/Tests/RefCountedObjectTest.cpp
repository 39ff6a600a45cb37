/*
 * Tests the counted base and its pointers: counts and ownership, run-time conversion,
 * copy-on-share of unshareable objects and its failure paths, the messages of misuse, and the
 * release of internal references by the last outside owner, also when owners race on several
 * threads. Tracked and RaceCounters record destruction, so each test sees exactly when an object
 * is deleted. Client and RacingClient hold RCPtrs to themselves, count them as internal references
 * and let the override drop them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ObjectBase/Holder.h"
#include "ObjectBase/Mutex.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TaggableObject.h"
#include "Notification/NotificationQueue.h"
#include "Utilities/Storage/StringT.h"

namespace RefTest {

using VN::LRefCountedObject;
using VN::RCPtr;

// Counts its destructions so tests see exactly when an object goes.
class Tracked : public virtual LRefCountedObject {
 public:
  explicit Tracked(int *destroyed) : m_destroyed(destroyed) {}
  ~Tracked() override { ++*m_destroyed; }

 private:
  int *m_destroyed;
};

class Other : public virtual LRefCountedObject {};
class Both : public Tracked, public Other {
 public:
  using Tracked::Tracked;
};

class Copyable : public virtual LRefCountedObject {
 public:
  explicit Copyable(int value) : value(value) {}
  RCPtr<LRefCountedObject> CreateCopy() const override { return RCPtr<LRefCountedObject>(new Copyable(value)); }
  int value;
};

class NullCopy : public virtual LRefCountedObject {
 public:
  RCPtr<LRefCountedObject> CreateCopy() const override { return {}; }
};

// Registered with holders that point back at it; counts the override's calls.
class Client : public Tracked {
 public:
  Client(int *destroyed, int *calls, bool dropHolders)
      : Tracked(destroyed), m_calls(calls), m_dropHolders(dropHolders) {}
  HRESULT ReleaseInternalReferences() override {
    ++*m_calls;
    if (m_dropHolders) {
      for (auto &holder : holders) {
        AddInternalReferences(-1);
        holder.Reset();
      }
    }
    return LRefCountedObject::ReleaseInternalReferences();
  }
  void Register() {
    holders.emplace_back(this);
    AddInternalReferences(1);
  }
  std::vector<RCPtr<Client>> holders;

 private:
  int *m_calls;
  bool m_dropHolders;
};

TEST(RefCountedObject, PointerOwnsTheObject) {
  int destroyed = 0;
  auto *object = new Tracked(&destroyed);
  // A new object starts at count 0; the first RCPtr takes it to 1.
  EXPECT_EQ(object->GetRefCount(), 0);
  {
    RCPtr<Tracked> p(object);
    EXPECT_EQ(object->GetRefCount(), 1);
    RCPtr<Tracked> q = p;
    EXPECT_EQ(object->GetRefCount(), 2);
    // Assigning the pointer already held returns early in Assign, so the count stays 2.
    q = p;
    EXPECT_EQ(object->GetRefCount(), 2);
    q.Reset();
    // Reset on an empty pointer does nothing, so the second call releases nothing.
    q.Reset();
    EXPECT_EQ(object->GetRefCount(), 1);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObject, AssignmentTakesTheNewBeforeDroppingTheOld) {
  int destroyed = 0;
  RCPtr<Tracked> a(new Tracked(&destroyed));
  RCPtr<Tracked> b(new Tracked(&destroyed));
  // b's object is referenced before a's is released; a's object goes from 1 to 0 and is deleted,
  // hence one destruction.
  a = b;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(b->GetRefCount(), 2);
}

TEST(RefCountedObject, ConversionCastsAtRunTime) {
  int destroyed = 0;
  // Both derives from Tracked and Other, so the dynamic_cast in the converting constructor finds
  // the Other part, and the copy adds a second reference.
  RCPtr<Tracked> tracked(new Both(&destroyed));
  RCPtr<Other> cross(tracked);
  ASSERT_TRUE(cross);
  EXPECT_EQ(tracked->GetRefCount(), 2);

  RCPtr<Tracked> plain(new Tracked(&destroyed));
  // A plain Tracked is no Other: the cast yields null, Init takes no reference and the count stays
  // 1.
  RCPtr<Other> unrelated(plain);
  EXPECT_FALSE(unrelated);
  EXPECT_EQ(plain->GetRefCount(), 1);
}

TEST(RefCountedObject, UnshareableObjectGetsOneOwnerOnly) {
  RCPtr<Copyable> first(new Copyable(7));
  RCPtr<Copyable> second = first;
  try {
    // Refused while second also holds the object at count 2; the detail is empty, so the message
    // has four parts.
    first->SetUnshareable(true);
    FAIL();
  } catch (const VN::ExceptionBase &e) {
    EXPECT_STREQ(e.What(),
                 "Runtime Error : VN::LRefCountedObject::SetUnshareable : ObjectBase\\RefCountedObject : Line 31");
  }
  second.Reset();
  first->SetUnshareable(true);
  // Init adds a reference, sees the object unshareable and calls Unshare; at count 2 that swaps in
  // CreateCopy's new, shareable object, so first's object is back at count 1.
  RCPtr<Copyable> third = first;
  EXPECT_NE(third.Get(), first.Get());
  EXPECT_EQ(third->value, 7);
  EXPECT_TRUE(third->IsShareable());
  EXPECT_FALSE(first->IsShareable());
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(third->GetRefCount(), 1);
}

TEST(RefCountedObject, FailedCopyOnShareLosesNoReference) {
  RCPtr<Other> first(new Other);
  first->SetUnshareable(true);
  // Other has no CreateCopy, so the base throws inside Init; Init resets the new pointer, giving
  // back its reference, and first stays at 1.
  EXPECT_THROW(RCPtr<Other>{first}, std::logic_error);
  EXPECT_EQ(first->GetRefCount(), 1);
  RCPtr<Other> second(new Other);
  // Assign puts second's old object back when Init throws, so neither object gains or loses a
  // reference.
  EXPECT_THROW(second = first, std::logic_error);
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(second->GetRefCount(), 1);
}

TEST(RefCountedObject, UnshareCopiesOnlyWhenShared) {
  RCPtr<Copyable> first(new Copyable(3));
  Copyable *original = first.Get();
  // A sole owner at count 1 keeps its object.
  first.Unshare();
  EXPECT_EQ(first.Get(), original);
  RCPtr<Copyable> second = first;
  // At count 2 second takes a copy; the original drops to 1, held only by first.
  second.Unshare();
  EXPECT_NE(second.Get(), original);
  EXPECT_EQ(original->GetRefCount(), 1);
}

TEST(RefCountedObject, UnshareWithoutUsableCopyNamesTheType) {
  RCPtr<NullCopy> first(new NullCopy);
  RCPtr<NullCopy> second = first;
  try {
    // The null copy is assigned, releasing second's reference, and then Unshare throws with the
    // type name as detail; first keeps count 1.
    second.Unshare();
    FAIL();
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(),
                 "Logic Error : class RefTest::NullCopy : VN::ConstRCPtr<class RefTest::NullCopy>::Unshare : "
                 "objectbase\\RefCountedObject : Line 371");
  }
  EXPECT_EQ(first->GetRefCount(), 1);
}

TEST(RefCountedObject, MisuseThrowsTheDocumentedMessages) {
  RCPtr<Copyable> a(new Copyable(1));
  RCPtr<Copyable> b(new Copyable(2));
  RCPtr<Other> other(new Other);
  struct Case {
    std::function<void()> misuse;
    const char *message;
  };
  // Each misuse reaches a base method that always throws: the assignment operator, Undo and
  // CreateCopy.
  const Case cases[] = {
      {[&] { *a = *b; },
       "Domain Error : Invalid Assignment of RefCountedObject : VN::LRefCountedObject::operator = : "
       "ObjectBase\\RefCountedObject : Line 23"},
      {[&] { a->Undo(); },
       "Logic Error : Undo() not implemented for RefCountedObject : VN::LRefCountedObject::Undo : "
       "objectbase\\RefCountedObject : Line 157"},
      {[&] { other->CreateCopy(); },
       "Logic Error : CreateCopy() not implemented for RefCountedObject : VN::LRefCountedObject::CreateCopy : "
       "objectbase\\RefCountedObject : Line 230"},
  };
  for (const auto &c : cases) {
    try {
      c.misuse();
      ADD_FAILURE() << c.message;
    } catch (const VN::ExceptionBase &e) {
      EXPECT_STREQ(e.What(), c.message);
    }
  }
  // The implicit assignment copies base subobjects before members, so the base's throw leaves
  // value at 1.
  EXPECT_EQ(a->value, 1);
}

// One row gives the number of self-references registered, whether the override drops them, and the
// override calls and destructions expected after the only outside owner resets.
struct InternalCase {
  int registrations;
  bool dropHolders;
  int calls;
  int destroyed;
};

TEST(RefCountedObject, LastOutsideReleaseAsksInternalHoldersToLetGo) {
  const InternalCase cases[] = {
      {2, true, 1, 1},   // the nested releases of the holders skip the override
      {2, false, 1, 0},  // the base drops nothing: the holders keep it
      {0, true, 0, 1},   // no internal references: no call
  };
  for (const auto &c : cases) {
    int destroyed = 0, calls = 0;
    auto *client = new Client(&destroyed, &calls, c.dropHolders);
    RCPtr<Client> owner(client);
    // Each registration adds a self-held RCPtr and one internal reference: two give count 3 and
    // internal 2.
    for (int i = 0; i < c.registrations; ++i) client->Register();
    // Count 3 equals internal 2 plus 1, so Release calls the override. The holders' nested
    // releases find the count above internal plus 1 and just decrement, and the final decrement in
    // Release reaches 0 only if they were dropped.
    owner.Reset();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(destroyed, c.destroyed);
    if (destroyed) continue;
    // Without dropping, the final decrement leaves the two holders' references.
    EXPECT_EQ(client->GetRefCount(), c.registrations);
    // Back to internal 0, so the holders' releases take the plain decrement path.
    client->AddInternalReferences(-c.registrations);
    // Moved out first, so the last Reset deletes the client while the vector being cleared lives
    // here, not inside the deleted object.
    std::vector<RCPtr<Client>> holders = std::move(client->holders);
    holders.clear();
    EXPECT_EQ(destroyed, 1);
  }
}

TEST(RefCountedObject, ReleaseInternalReferencesReportsWhetherOnlyOneOwnerIsLeft) {
  int destroyed = 0, calls = 0;
  RCPtr<Client> owner(new Client(&destroyed, &calls, false));
  // Called on the base directly: with internal 0 and count 1 it gives S_OK, and with one internal
  // reference it gives E_FAIL.
  EXPECT_EQ(owner->LRefCountedObject::ReleaseInternalReferences(), S_OK);
  owner->AddInternalReferences(1);
  EXPECT_EQ(owner->LRefCountedObject::ReleaseInternalReferences(), E_FAIL);
  owner->AddInternalReferences(-1);
}

TEST(RefCountedObject, ToStringNamesTheDynamicClass) {
  int destroyed = 0;
  RCPtr<LRefCountedObject> object(new Both(&destroyed));
  // typeid(*this) gives the dynamic type, so a base pointer still yields Both.
  EXPECT_TRUE(object->ToString().EqualsChars(u"class RefTest::Both"));
  RCPtr<VN::LTaggableObject> taggable(new VN::LTaggableObject);
  EXPECT_TRUE(taggable->ToString().EqualsChars(u"class VN::LTaggableObject"));
}

TEST(RefCountedObject, TaggableObjectHoldsItsTag) {
  int destroyed = 0;
  RCPtr<VN::LTaggableObject> taggable(new VN::LTaggableObject);
  taggable->SetTag(RCPtr<LRefCountedObject>(new Tracked(&destroyed)));
  // The taggable object is the tag's only owner, so its deletion deletes the tag.
  EXPECT_EQ(taggable->GetTag()->GetRefCount(), 1);
  taggable.Reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(Holder, StartsAtZeroAndKeepsItsValue) {
  // Create defaults to T(), 0.0 for double.
  auto holder = VN::LHolder<double>::Create();
  EXPECT_EQ(holder->GetValue(), 0.0);
  holder->SetValue(2.5);
  EXPECT_EQ(holder->GetValue(), 2.5);
  EXPECT_TRUE(VN::LHolder<bool>::Create(true)->GetValue());
  EXPECT_EQ(VN::LHolder<LONG>::Create(-4)->GetValue(), -4);
}

TEST(Mutex, IsRecursiveAndExcludesOtherThreads) {
  VN::Mutex mutex;
  int shared = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      // The same thread takes the mutex twice, which the recursive critical section allows. The
      // lock keeps the other thread out, so the plain increment loses nothing: 2 × 10000.
      VN::CriticalSectionLock outer(mutex);
      VN::CriticalSectionLock inner(mutex);
      shared = shared + 1;
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(shared, 20000);
}

// Copies and releases on several threads at once leave exact counts.
TEST(RefCountedObject, CountsStayExactUnderConcurrentCopies) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  int destroyed = 0;
  RCPtr<Tracked> shared(new Tracked(&destroyed));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  // Each thread parks its last copy here, so after the joins the count is 1 + 8.
  std::vector<RCPtr<Tracked>> last(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      std::vector<RCPtr<Tracked>> copies;
      for (int i = 0; i < kRounds; ++i) {
        copies.push_back(shared);
        // Keeps at most 16 copies by dropping the oldest 8, so releases interleave with copies
        // throughout.
        if (copies.size() > 16) copies.erase(copies.begin(), copies.begin() + 8);
      }
      last[t] = copies.back();
    });
  }
  go = true;
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(shared->GetRefCount(), 1 + kThreads);

  // The final releases race each other; exactly one of them deletes.
  shared.Reset();
  threads.clear();
  go = false;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      // Without internal references each Release is a compare-exchange decrement, and only the one
      // that takes the count from 1 to 0 deletes.
      last[t].Reset();
    });
  }
  go = true;
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(destroyed, 1);
}

// The last two outside owners release on two threads at the same moment,
// round after round: whichever release is the last outside one asks the
// internal holders to let go, exactly once, and the object is always freed.
class RaceCounters {
 public:
  // One flag per object, set by Gone from the destructor; the () starts them all false.
  explicit RaceCounters(int objects) : m_gone(new std::atomic<bool>[static_cast<size_t>(objects)]()) {}
  void Gone(int index) {
    m_gone[index].store(true);
    destroyed.fetch_add(1);
  }
  bool IsGone(int index) const { return m_gone[index].load(); }

  std::atomic<int> destroyed{0};
  std::atomic<int> calls{0};

 private:
  std::unique_ptr<std::atomic<bool>[]> m_gone;
};

// Holds `holders` internal references to itself; the override drops them.
class RacingClient : public virtual LRefCountedObject {
 public:
  // Each holder is an RCPtr to this object counted as internal, so h holders give count h before
  // any outside owner.
  RacingClient(RaceCounters &counters, int index, int holders) : m_counters(counters), m_index(index) {
    for (int i = 0; i < holders; ++i) {
      m_holders.emplace_back(this);
      AddInternalReferences(1);
    }
  }
  // Marks this index gone and counts one destruction.
  ~RacingClient() override { m_counters.Gone(m_index); }
  HRESULT ReleaseInternalReferences() override {
    m_counters.calls.fetch_add(1);
    DropHolders();
    return LRefCountedObject::ReleaseInternalReferences();
  }
  void DropHolders() {
    // Lowering the internal count by the whole number at once lets the holders' releases see
    // internal 0 and just decrement; the moved-out vector is not a member of the object they may
    // delete.
    std::vector<RCPtr<RacingClient>> holders = std::move(m_holders);
    AddInternalReferences(-static_cast<LONG>(holders.size()));
    holders.clear();
  }

 private:
  RaceCounters &m_counters;
  int m_index;
  std::vector<RCPtr<RacingClient>> m_holders;
};

// The real queue: its posting receiver holds it internally.
class CountedQueue : public VN::LNotificationQueue {
 public:
  CountedQueue(RaceCounters &counters, int index) : m_counters(counters), m_index(index) {}
  ~CountedQueue() override { m_counters.Gone(m_index); }
  // Counts the call, then leaves the release of internal references to the queue's own override.
  HRESULT ReleaseInternalReferences() override {
    m_counters.calls.fetch_add(1);
    return LNotificationQueue::ReleaseInternalReferences();
  }

 private:
  RaceCounters &m_counters;
  int m_index;
};

TEST(RefCountedObject, LastOutsideReleasesRacingOnTwoThreadsFreeTheObjectOnce) {
  constexpr int kRounds = 2000;
  struct Case {
    const char *name;
    std::function<LRefCountedObject *(RaceCounters &, int)> create;
    int callsPerObject;
    // Lets go of an object that the release left to its internal holders.
    std::function<void(LRefCountedObject *)> free;
  };
  auto client = [](int holders) {
    return [holders](RaceCounters &c, int index) { return new RacingClient(c, index, holders); };
  };
  // The objects are stored as LRefCountedObject*, a virtual base, so only a dynamic_cast reaches
  // RacingClient.
  auto dropHolders = [](LRefCountedObject *o) { dynamic_cast<RacingClient *>(o)->DropHolders(); };
  // With h holders and two outside owners the count is h + 2; only the release that finds h + 1
  // calls the override, so once per object, and never for no holder, since Release needs internal
  // above 0.
  const Case cases[] = {
      {"no internal holder", client(0), 0, dropHolders},
      {"one internal holder", client(1), 1, dropHolders},
      {"two internal holders", client(2), 1, dropHolders},
      {"notification queue", [](RaceCounters &c, int index) { return new CountedQueue(c, index); }, 1,
       [](LRefCountedObject *o) { dynamic_cast<CountedQueue *>(o)->ReleaseQueue(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RaceCounters counters(kRounds);
    std::vector<LRefCountedObject *> objects(kRounds);
    std::vector<RCPtr<LRefCountedObject>> first(kRounds), second(kRounds);
    for (int i = 0; i < kRounds; ++i) {
      objects[i] = c.create(counters, i);
      // Two outside owners per object, one for each thread.
      first[i] = objects[i];
      second[i] = objects[i];
    }
    // A spinning rendezvous per round: both releases start at the same moment.
    std::atomic<int> arrived{0};
    // Each thread bumps arrived, then spins until both have arrived for this round (two per
    // round), so the two Resets of one object start together.
    auto release = [&](std::vector<RCPtr<LRefCountedObject>> &owners) {
      int round = 0;
      for (auto &owner : owners) {
        arrived.fetch_add(1);
        round += 2;
        while (arrived.load() < round) {
        }
        // If both threads read the same count, one compare-exchange fails and that Release judges
        // again from the count it saw, finding itself last.
        owner.Reset();
      }
    };
    std::thread other([&] { release(second); });
    release(first);
    other.join();
    // Each object is destroyed once, and objects with internal holders get exactly one override
    // call each.
    EXPECT_EQ(counters.destroyed.load(), kRounds);
    EXPECT_EQ(counters.calls.load(), kRounds * c.callsPerObject);
    // One failure stays one: free what the release left behind.
    for (int i = 0; i < kRounds; ++i)
      if (!counters.IsGone(i)) c.free(objects[i]);
  }
}

}  // namespace RefTest
