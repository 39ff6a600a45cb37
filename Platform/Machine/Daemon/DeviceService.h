// Device I/O: the daemon hosts the kernel runtime in real-time mode and the
// kernel modules named at boot; programs open the device interfaces drivers
// publish and send them requests. A request's buffers are copied in from a
// block in the caller's shared heap and its output copied back there when
// the driver completes it, on whichever thread that happens; the block's
// futex word tells the caller.
//
// Threads: the loop checks a request, queues it and answers; drivers are
// called (create, device control, cleanup, close) only on the kernel's
// PASSIVE_LEVEL worker threads, in the requestor's context, so a driver
// that waits in dispatch holds up no one else. Files and their request
// queues are shared between the two under `lock_`, which is never held while
// a driver runs. A request is retired by whoever lets go of it last: the
// worker that dispatched it, the completion, or a canceller.
//
// A synchronous handle may have a request ring in its process's shared heap
// (<machine/DeviceRing.h>, DeviceRings.cpp): a worker thread of its own
// waits on it, takes what the program posts, checks it as Control does and
// dispatches it itself, so the period loop's answer never wakes the loop.
// Entries are taken under the ring's own lock (the worker's, or the loop's
// when a cancel, a close or a rundown empties the ring first), never while
// a driver runs; the worker holds its file open until the ring is retired.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <kernel/Host.h>
#include <machine/DeviceMessages.h>
#include <machine/DeviceRing.h>
#include <machine/SharedHeap.h>

#include "Daemon.h"
#include "DeviceRequestor.h"
#include "KernelModule.h"
#include "KernelRegistry.h"
#include "PnpManager.h"

namespace machine {

class DeviceService {
 public:
  DeviceService(Daemon &daemon, std::shared_ptr<Registry> registry);
  ~DeviceService();
  DeviceService(const DeviceService &) = delete;
  DeviceService &operator=(const DeviceService &) = delete;

  void ListInterfaces(const Request &request, Reply &reply);
  void Open(const Request &request, Reply &reply);
  void OpenRelated(const Request &request, Reply &reply);
  void MapHeap(const Request &request, Reply &reply);
  void Control(const Request &request, Reply &reply);
  void AttachRing(const Request &request, Reply &reply);
  void Cancel(const Request &request, Reply &reply);
  void Counts(const Request &request, Reply &reply);
  void PlugTavra(const Request &request, Reply &reply);
  void Pnp(const Request &request, Reply &reply);
  void Power(const Request &request, Reply &reply);
  void StepKernel(const Request &request, Reply &reply);
  void KernelState(const Request &request, Reply &reply);
  void TavraControl(const Request &request, Reply &reply);
  void PlanPropertyFaults(const Request &request, Reply &reply);
  void DescribeDeviceNode(const Request &request, Reply &reply);
  void BindDeviceDriver(const Request &request, Reply &reply);

 private:
  struct File;
  struct IoRequest;
  class Completion;
  struct RequestRing;
  // What a request names, from a DeviceControl request or a ring entry.
  struct RequestFields {
    uint64_t block;
    uint32_t code;
    uint32_t inputLength;
    uint32_t outputLength;
    uint32_t threadId;
    uint64_t overlapped;
    uint64_t inputAddress;
    uint64_t outputAddress;
  };
  class EventReference;
  // Where a deferred answer goes: the connection is checked again before it
  // is sent, since its descriptor may have been closed and reused.
  struct ReplyTo {
    int fd;
    uint64_t connection;
    uint16_t op;
    uint32_t sequence;
  };

  void Start();
  void Stop();
  // Loop thread: the kernel, started at boot when modules are named, else at
  // the first request that needs it.
  Kernel::InProcessHost &Host();
  PnpManager &Pnp();
  void LoadModule(const std::string &path);
  bool FilesOpenOn(PDEVICE_OBJECT pdo);
  Object *NextToClose();
  // Where a PnP answer goes once the PnP manager has sent its IRPs.
  PnpManager::Done AnswerLater(const Request &request, Reply &reply);
  void RecordKsRequest(const IoRequest &io);
  std::shared_ptr<DeviceRequestor> RequestorFor(ProcessRecord *process);
  NTSTATUS ResolveEvent(uint32_t processId, HANDLE handle, ACCESS_MASK access, Kernel::UserEventReference **out);
  void Log(const std::string &line);

  ReplyTo ReplyToOf(const Request &request);
  // Loop thread: sends a deferred answer if its connection is still there.
  void Answer(const ReplyTo &to, uint32_t error);
  void StartOpen(const Request &request, Reply &reply, std::unique_ptr<File> file, uint32_t desired, uint32_t flags);
  void ReleaseRelated(File &file);
  void FinishOpen(std::unique_ptr<File> file, uint32_t processId, ReplyTo to, NTSTATUS status, uint32_t access,
                  bool inherit);

  File *FileOf(ProcessRecord *process, uint64_t handle);
  // Whether a handle with `access` may send `code` (its access bits).
  static bool AccessAllows(uint32_t access, uint32_t code);
  // The caller's block for `fields`, checked against its heap; null when it
  // lies outside or is misaligned.
  static IoBlock *BlockOf(DeviceRequestor &requestor, const RequestFields &fields);
  IoRequest *MakeRequest(File &file, std::shared_ptr<DeviceRequestor> requestor, IoBlock *block,
                         const RequestFields &fields, bool notify);
  // Queues the request on its file; true when the caller dispatches it now.
  bool Queue(IoRequest *io);
  // Completes a block that never became a request (a refusal, or a ring
  // entry a close or a rundown cancelled).
  static void CompleteBlock(DeviceRequestor &requestor, IoBlock *block, NTSTATUS status);

  // Rings (DeviceRings.cpp).
  void ServeRing(std::shared_ptr<RequestRing> ring);
  // The worker's: the real-time level `thread` of the ring's process has now.
  static int RingIssuerLevel(RequestRing &ring, uint32_t thread);
  // Under the ring's lock: takes every posted entry; at most one request for
  // the caller to dispatch itself, else null (the rest queue, or go to a
  // worker when `dispatchHere` is false). With `cancel`, entries complete
  // cancelled instead.
  IoRequest *TakePosted(RequestRing &ring, bool cancel, bool dispatchHere);
  // Loop thread: empties the ring (taking or cancelling what is posted) and
  // retires it; its worker ends and lets go of its file.
  void RetireRing(const std::shared_ptr<RequestRing> &ring, bool cancel);
  // Loop thread: the rings of one process (0: any) on one file (null: any).
  std::vector<std::shared_ptr<RequestRing>> RingsOf(uint32_t processId, const File *file);
  void DrainRings(uint32_t processId, const File *file);
  void ReleaseFileHold(File &file);
  NTSTATUS SendFileRequest(File &file, UCHAR major);
  void Dispatch(IoRequest *request);
  static uint32_t IssuingThread(const IoRequest *request);
  static void Publish(IoRequest *request);
  // Drops one hold on the request; the last one retires it.
  void Release(IoRequest *request);
  // Which requests of a file a cancel reaches: 0 in a field matches any.
  struct CancelSelector {
    uint32_t processId = 0;
    uint32_t threadId = 0;
    uint64_t overlapped = 0;
  };
  // Cancels the file's requests that match; how many there were.
  size_t CancelMatching(File &file, const CancelSelector &selector);
  void OnLastClose(Object *object);
  void Cleanup(File *file);
  void FinishClose(File *file);

  Daemon &daemon_;
  DeviceCounters counters_;
  bool stepped_ = false;  // machine.json's kernel clock at boot
  KernelRegistry registry_;  // outlives the kernel that calls it
  std::unique_ptr<Kernel::InProcessHost> host_;
  std::vector<std::unique_ptr<KernelModule>> modules_;
  std::unique_ptr<PnpManager> pnp_;
  std::map<uint32_t, std::shared_ptr<DeviceRequestor>> requestors_;  // loop thread
  // Loop thread: the rings by process and handle.
  std::map<std::pair<uint32_t, uint64_t>, std::shared_ptr<RequestRing>> rings_;
  // Loop thread: counts the closes of each descriptor, so that a deferred
  // answer never reaches a later connection on the same descriptor.
  std::map<int, uint64_t> connectionGenerations_;

  std::mutex lock_;
  std::condition_variable closed_;
  std::map<Object *, std::unique_ptr<File>> files_;
  // Files whose create is with the driver or whose answer is on its way to
  // the loop: on their device's stack already, as files_ are.
  std::set<const File *> opening_;
  // Files whose handles are gone, until their close has been sent.
  std::vector<std::unique_ptr<File>> closing_;

  std::mutex logLock_;
  std::string logPath_;
};

}  // namespace machine
