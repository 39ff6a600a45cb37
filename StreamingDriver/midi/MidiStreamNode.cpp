#include "MidiStreamClient.h"
#include "QueuedSpinLock.h"

void MidiStreamNode::InitNode(MidiStreamClient *client, ULONG portIndex, LONG id) {
  configurationId = id;
  port = portIndex;
  running = false;
  marker = LiveMarker;
  KeInitializeSpinLock(&nodeLock);
  owner = client;
}

// An output stream's every send asks for the state it is already in: that
// answer needs no lock. A change still takes it, so that of two callers
// racing for the same change exactly one sees it.
bool MidiStreamNode::SetRunning(bool on) {
  if (__atomic_load_n(&running, __ATOMIC_ACQUIRE) == on) return false;
  QueuedSpinLockScope guard(nodeLock, LockLevel::Raise);
  if (running == on) return false;
  __atomic_store_n(&running, on, __ATOMIC_RELEASE);
  return true;
}

bool MidiStreamNode::IsRunning() { return __atomic_load_n(&running, __ATOMIC_ACQUIRE); }
