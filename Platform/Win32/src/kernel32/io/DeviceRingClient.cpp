#include "DeviceRingClient.h"

#include <win32/machine.h>

#include <map>
#include <memory>
#include <mutex>

#include <machine/DeviceMessages.h>
#include <machine/Futex.h>

#include "MachineLink.h"
#include "SharedHeap.h"

namespace win32 {

namespace {

// One handle's ring. Threads post under `lock`; the memory goes back to the
// heap when the last user lets go, after the handle's close.
struct ClientDeviceRing {
  ~ClientDeviceRing() {
    if (shared != nullptr) SharedHeap::Get().Free(shared);
  }
  std::mutex lock;
  machine::DeviceRing *shared = nullptr;  // null: the handle has no ring
  uint32_t posted = 0;
  bool retired = false;
  bool attached = false;    // asked for (at the handle's second request)
  uint64_t generation = 0;  // the machine link the ring was attached on
};

std::mutex deviceRingsLock;
std::map<HANDLE, std::shared_ptr<ClientDeviceRing>> deviceRings;

// A refusal (an overlapped handle, no quota left) leaves the handle without
// a ring for good.
std::shared_ptr<ClientDeviceRing> AttachRingTo(HANDLE device) {
  auto ring = std::make_shared<ClientDeviceRing>();
  ring->generation = MachineLink::Get().generation();
  auto *shared = static_cast<machine::DeviceRing *>(
      SharedHeap::Get().Allocate(sizeof(machine::DeviceRing), alignof(machine::DeviceRing)));
  if (shared != nullptr) {
    machine::AttachDeviceRingRequest request{
        machine::HeaderFor<machine::AttachDeviceRingRequest>(machine::Op::AttachDeviceRing),
        reinterpret_cast<uint64_t>(device), SharedHeap::Get().OffsetOf(shared)};
    std::vector<uint8_t> reply;
    uint32_t error = 0;
    if (MachineLink::Get().Call(&request, sizeof request, reply, &error) && error == 0)
      ring->shared = shared;
    else
      SharedHeap::Get().Free(shared);
  }
  return ring;
}

// A handle used once (a query) goes through the loop and costs the daemon
// no thread; from its second request on it has a ring.
std::shared_ptr<ClientDeviceRing> DeviceRingOf(HANDLE device) {
  std::lock_guard guard(deviceRingsLock);
  auto &ring = deviceRings[device];
  if (!ring || ring->generation != MachineLink::Get().generation()) {
    ring = std::make_shared<ClientDeviceRing>();
    ring->generation = MachineLink::Get().generation();
  } else if (!ring->attached) {
    ring = AttachRingTo(device);
    ring->attached = true;
  }
  return ring;
}

std::shared_ptr<ClientDeviceRing> FoundDeviceRing(HANDLE device) {
  std::lock_guard guard(deviceRingsLock);
  auto found = deviceRings.find(device);
  return found == deviceRings.end() ? nullptr : found->second;
}

}  // namespace

bool PostToDeviceRing(HANDLE device, const machine::DeviceRingEntry &entry) {
  std::shared_ptr<ClientDeviceRing> ring = DeviceRingOf(device);
  std::lock_guard guard(ring->lock);
  machine::DeviceRing *shared = ring->shared;
  if (shared == nullptr || ring->retired || shared->ended.load() != 0 ||
      ring->posted - shared->taken.load(std::memory_order_acquire) >= machine::kDeviceRingEntries)
    return false;
  shared->entries[ring->posted % machine::kDeviceRingEntries] = entry;
  shared->posted.store(++ring->posted);
  if (shared->serverSleeps.load() != 0) machine::FutexWakeAll(&shared->posted);
  return true;
}

void RetireDeviceRing(HANDLE device) {
  std::shared_ptr<ClientDeviceRing> ring = FoundDeviceRing(device);
  if (!ring) return;
  std::lock_guard guard(ring->lock);
  ring->retired = true;
}

void ForgetDeviceRing(HANDLE device) {
  std::lock_guard guard(deviceRingsLock);
  deviceRings.erase(device);
}

}  // namespace win32

using namespace win32;

extern "C" {

machine::DeviceRing *TavraDeviceRing(HANDLE device) {
  std::shared_ptr<ClientDeviceRing> ring = FoundDeviceRing(device);
  return ring ? ring->shared : nullptr;
}

LONG TavraDeviceRingWaiting(HANDLE device) {
  machine::DeviceRing *shared = TavraDeviceRing(device);
  return shared ? static_cast<LONG>(shared->posted.load() - shared->taken.load()) : -1;
}

}  // extern "C"
