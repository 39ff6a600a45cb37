// A kernel-streaming client for driver tests: what an audio (or MIDI) stack
// does with a KS filter, in-process, through a FakeProcess's handles, as
// the machine daemon would send it for a program. It finds a filter's
// interface, opens it, agrees a format by intersection or takes one given,
// creates a pin with it, walks the pin's states, gives it the kernel's
// master clock or none, queues frames (empty ones to read, filled ones to
// write) and collects the completed ones with their stream header.
//
// Formats and frame contents are bytes: the client knows nothing of the
// data a pin carries. A read may carry several frames (one request, an
// array of stream headers), as a client keeps several in flight for the
// price of one request. Frames live in the process's shared memory; a
// collected request's memory is reused by later ones of the same shape.
// Requests complete in queue order, so Collect hands frames back in that
// order.
// Not thread-safe: one test thread drives a client.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kernel/FakeProcess.h>
#include <ks.h>

namespace KsClient {

// The enabled interface of a category whose reference string is
// `reference` (upper case, as factories register them); "" when none.
std::u16string FindInterface(const GUID &category, const std::u16string &reference);

struct CompletedFrame {
  NTSTATUS status = 0;
  ULONG frameExtent = 0;
  ULONG dataUsed = 0;
  LONGLONG presentationTime = 0;
  ULONG optionsFlags = 0;
  // The frame's bytes: DataUsed of them for a read, the frame as queued for
  // a write.
  std::vector<UCHAR> data;
};

// KS property requests on one handle.
class Object {
 public:
  // A property request: the KSPROPERTY header (set, id, flags), then
  // `extra` bytes (a KSP_PIN's pin id and reserved word, a multiple
  // item...), with `data` as the value buffer.
  NTSTATUS Property(const GUID &set, ULONG id, ULONG flags, const void *extra, ULONG extraSize, void *data,
                    ULONG dataSize, ULONG_PTR *returned = nullptr);
  NTSTATUS Get(const GUID &set, ULONG id, void *data, ULONG dataSize, ULONG_PTR *returned = nullptr) {
    return Property(set, id, KSPROPERTY_TYPE_GET, nullptr, 0, data, dataSize, returned);
  }
  NTSTATUS Set(const GUID &set, ULONG id, const void *data, ULONG dataSize) {
    return Property(set, id, KSPROPERTY_TYPE_SET, nullptr, 0, const_cast<void *>(data), dataSize);
  }
  HANDLE Handle() const { return handle_; }
  Kernel::FakeProcess &Process() const { return process_; }
  // Closes the handle (cleanup, then close); idempotent.
  void Close();

 protected:
  Object(Kernel::FakeProcess &process, HANDLE handle) : process_(process), handle_(handle) {}
  ~Object();
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  Kernel::FakeProcess &process_;
  HANDLE handle_;
};

class Filter : public Object {
 public:
  // Opens the interface path; null with the driver's status when refused.
  static std::unique_ptr<Filter> Open(Kernel::FakeProcess &process, const std::u16string &path,
                                      NTSTATUS *status = nullptr);
  // KSPROPERTY_PIN_DATAINTERSECTION with one caller range (its FormatSize
  // bytes): the pin's format in `format`, or the driver's status.
  NTSTATUS Intersect(ULONG pinId, const KSDATARANGE &range, std::vector<UCHAR> *format);

 private:
  using Object::Object;
};

class Pin : public Object {
 public:
  // A pin of `filter` with `format` (a KSDATAFORMAT and what follows it);
  // null with the driver's status when refused.
  static std::unique_ptr<Pin> Create(Filter &filter, ULONG pinId, const std::vector<UCHAR> &format,
                                     NTSTATUS *status = nullptr);

  // KSPROPERTY_CONNECTION_STATE.
  NTSTATUS SetState(KSSTATE state);
  KSSTATE State();
  // KSPROPERTY_STREAM_MASTERCLOCK: the kernel's clock, or none.
  NTSTATUS SetMasterClock(bool on);

  // An empty frame of `bytes` to be filled (IOCTL_KS_READ_STREAM).
  void QueueRead(ULONG bytes) { QueueReads(1, bytes); }
  // `frames` empty frames of `bytes` each in one IOCTL_KS_READ_STREAM.
  void QueueReads(ULONG frames, ULONG bytes);
  // A frame carrying `data` (IOCTL_KS_WRITE_STREAM, DataUsed = its size).
  void QueueWrite(const std::vector<UCHAR> &data);
  // The frames of the requests completed so far, oldest first, taken from
  // the queue.
  std::vector<CompletedFrame> Collect();
  // The same frames handed to `visit` in place, as a client reads them
  // (the header, its request's status and the frame's size as queued),
  // before their memory goes back for later requests; how many there were.
  using FrameVisitor = std::function<void(const KSSTREAM_HEADER &header, NTSTATUS status, ULONG bytes)>;
  size_t Collect(const FrameVisitor &visit);
  // Frames queued and not yet collected.
  size_t Queued() const { return queuedFrames_; }
  // Waits (wall clock) until the requests of the oldest `count` frames
  // completed.
  bool WaitCompleted(size_t count, std::chrono::milliseconds bound);

 private:
  // One stream request: its headers, then each frame's data.
  struct Request {
    KSSTREAM_HEADER *headers;
    ULONG frames;
    ULONG bytes;
    Kernel::FakeProcess::IoRequest request;
  };
  using Shape = std::pair<ULONG, ULONG>;  // frames, bytes each

  Pin(Kernel::FakeProcess &process, HANDLE handle) : Object(process, handle) {}
  KSSTREAM_HEADER *Block(Shape shape);
  void Queue(ULONG frames, ULONG bytes, const UCHAR *data);

  std::deque<Request> requests_;
  size_t queuedFrames_ = 0;
  // Memory of collected requests by shape, for later ones.
  std::multimap<Shape, KSSTREAM_HEADER *> spare_;
};

}  // namespace KsClient
