// Device I/O: the daemon hosts the kernel runtime in real-time mode and the
// kernel modules named at boot; programs open the device interfaces drivers
// publish and send them requests. A request's buffers are copied in from a
// block in the caller's shared heap and its output copied back there when
// the driver completes it, on whichever thread that happens; the block's
// futex word tells the caller. Everything else (files, queues, handles) is
// kept on the daemon's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <kernel/Host.h>
#include <machine/DeviceMessages.h>
#include <machine/SharedHeap.h>

#include "Daemon.h"
#include "DeviceRequestor.h"

namespace machine {

class DeviceService {
 public:
  explicit DeviceService(Daemon &daemon);
  ~DeviceService();
  DeviceService(const DeviceService &) = delete;
  DeviceService &operator=(const DeviceService &) = delete;

  void ListInterfaces(const Request &request, Reply &reply);
  void Open(const Request &request, Reply &reply);
  void MapHeap(const Request &request, Reply &reply);
  void Control(const Request &request, Reply &reply);
  void Cancel(const Request &request, Reply &reply);
  void Counts(const Request &request, Reply &reply);

 private:
  struct File;
  struct IoRequest;
  class Completion;
  class EventReference;

  void Start();
  void Stop();
  void LoadModule(const std::string &path);
  std::shared_ptr<DeviceRequestor> RequestorFor(ProcessRecord *process);
  NTSTATUS ResolveEvent(uint32_t processId, HANDLE handle, ACCESS_MASK access, Kernel::UserEventReference **out);
  void Log(const std::string &line);

  File *FileOf(ProcessRecord *process, uint64_t handle);
  NTSTATUS SendFileRequest(File &file, UCHAR major);
  void Dispatch(IoRequest *request);
  static void Publish(IoRequest *request);
  void Retire(IoRequest *request);
  // Retires what completed on the daemon's own thread, outside the driver's
  // call stack that completed it.
  void RetireCompleted();
  void CancelAll(File &file, uint32_t processId);
  void OnLastClose(Object *object);
  void FinishClose(File &file);

  Daemon &daemon_;
  DeviceCounters counters_;
  std::unique_ptr<Kernel::InProcessHost> host_;
  struct Module;
  std::vector<std::unique_ptr<Module>> modules_;
  std::map<uint32_t, std::shared_ptr<DeviceRequestor>> requestors_;
  std::map<Object *, std::unique_ptr<File>> files_;
  // Files whose handles are gone, until their last request is back.
  std::vector<std::unique_ptr<File>> closing_;
  std::thread::id loopThread_;
  std::vector<IoRequest *> completedHere_;
  bool retiring_ = false;
  std::mutex logLock_;
  std::string logPath_;
};

}  // namespace machine
