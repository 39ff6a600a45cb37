// The device service's files, requests and request rings, shared by its
// sources (DeviceService.cpp and the Device*.cpp beside it).
#pragma once

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <kernel/CallerBuffers.h>
#include <kernel/Requestor.h>
#include <machine/DeviceRing.h>
#include <wdm.h>

#include "DeviceService.h"

namespace machine {

struct DeviceService::File {
  Object *object = nullptr;
  PDEVICE_OBJECT device = nullptr;
  std::shared_ptr<DeviceRequestor> requestor;  // the opener's
  FILE_OBJECT fileObject{};
  std::u16string fileName;
  std::u16string path;
  // The object of the file this one was created relative to, held until
  // this one has closed; null for an interface's file.
  Object *related = nullptr;
  bool synchronous = true;
  uint32_t qualityOfService = 0;  // the opener's (<machine/QualityOfService.h>), recorded with the create
  // Under the service's lock:
  bool closing = false;    // the last handle is gone
  bool cleanedUp = false;  // IRP_MJ_CLEANUP has returned
  bool closeSent = false;  // IRP_MJ_CLOSE is on its way
  size_t outstanding = 0;  // requests not yet retired
  // Requests inside the driver's dispatch routine. Cleanup waits for them,
  // as Windows runs a dying thread's I/O down before its handles close: a
  // request still in dispatch would otherwise set up what cleanup tears down
  // after cleanup has run.
  // Once the file is closing, whoever brings this to 0 queues the cleanup
  // (the last close holds it too while it cancels).
  size_t dispatching = 0;
  std::deque<IoRequest *> queued;
  std::set<IoRequest *> active;
};

struct DeviceService::RequestRing {
  File *file = nullptr;  // held open (one of its outstanding) until the worker ends
  std::shared_ptr<DeviceRequestor> requestor;
  uint32_t processId = 0;
  uint64_t handle = 0;
  uint32_t access = 0;           // the handle's, fixed for its life
  DeviceRing *shared = nullptr;  // in the requestor's heap, written by the program
  // Who takes entries: the worker, or the loop emptying the ring. Never
  // held while a driver runs or while anything waits on the program.
  std::mutex takeLock;
  std::atomic<uint32_t> taken{0};  // the daemon's own count
  bool retired = false;            // under takeLock: the ring is not read again
  // The worker sleeps on this and on the ring's `posted`; the loop wakes it
  // here, in the daemon's memory, to end it.
  std::atomic<uint32_t> stop{0};
  // The worker's: the last issuer's real-time level, read at the program's
  // scheduling serial `levelSerial` (RingIssuerLevel).
  uint32_t levelThread = 0;
  uint32_t levelSerial = 0;
  int level = 0;
};


// What the I/O manager sets once a request it built has completed to its
// issuer: the point where the result goes back to the caller's block.
class DeviceService::Completion final : public Kernel::UserObject {
 public:
  explicit Completion(IoRequest *request) : request_(request) {
    reference.Event.Header.Type = Kernel::UserEventHeaderType;
    reference.Object = this;
  }
  LONG Set() override {
    Publish(request_);
    return 0;
  }
  void Clear() override {}
  LONG ReadState() override { return 0; }
  void Reference() override {}
  void Dereference() override {}

  Kernel::UserEventReference reference{};

 private:
  IoRequest *request_;
};

struct DeviceService::IoRequest {
  explicit IoRequest(DeviceService &owner) : service(owner) {}

  DeviceService &service;
  File *file = nullptr;
  std::shared_ptr<DeviceRequestor> requestor;
  IoBlock *block = nullptr;
  uint8_t *blockOutput = nullptr;
  bool notify = false;
  uint32_t threadId = 0;     // the issuing thread
  uint64_t overlapped = 0;   // the caller's OVERLAPPED, 0 for none
  ULONG code = 0;
  Kernel::CallerBuffers callerBuffers;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  IO_STATUS_BLOCK status{};
  // An overlapped caller hears back once the dispatch routine has returned,
  // so that a request the driver completed at once returns TRUE at once.
  std::optional<ReplyTo> replyTo;
  // Under the service's lock: the dispatch and the completion each hold
  // the request, and so does a canceller while it cancels.
  int holds = 2;
  // Orders a cancel against the completion that frees the IRP.
  std::recursive_mutex guard;
  PIRP irp = nullptr;
  bool cancelRequested = false;  // before the IRP exists
  Completion completion{this};
};

namespace {

inline std::string Hex(const void *pointer) {
  char text[24];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

}  // namespace machine
