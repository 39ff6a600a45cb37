/*
 * Per-port node whose running flag is read and changed under nodeLock. InitNode must run first,
 * because it initializes that lock.
 */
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

bool MidiStreamNode::SetRunning(bool on) {
  QueuedSpinLockScope guard(nodeLock, LockLevel::Raise);
  // Returns true only when the state actually changed.
  if (running == on) return false;
  running = on;
  return true;
}

bool MidiStreamNode::IsRunning() {
  QueuedSpinLockScope guard(nodeLock, LockLevel::Raise);
  return running;
}
