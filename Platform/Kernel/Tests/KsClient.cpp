/*
 * Builds kernel-streaming requests as byte buffers and sends them through a FakeProcess's handles,
 * much as a user-mode client would. Filter::Open and Pin::Create produce handle owners, and both
 * property calls and stream queueing go through Object's handle. Pin keeps its stream requests in
 * a deque in queue order and counts their frames in queuedFrames_. Each request's header array and
 * frame bytes sit in one shared-memory block. Collect removes only completed requests from the
 * front, and their blocks go to spare_, from which Block reuses them for later requests of the
 * same frame count and size.
 */
#include "KsClient.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <kernel/DeviceInterfaces.h>
#include <ksmedia.h>
#include <winioctl.h>

namespace KsClient {

// This is a linear scan of the enabled interfaces that returns the first path whose category and
// reference both match, or an empty string when none does.
std::u16string FindInterface(const GUID &category, const std::u16string &reference) {
  for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces())
    if (found.category == category && found.reference == reference) return found.path;
  return {};
}

Object::~Object() { Close(); }

// The handle is nulled after closing, so the destructor or a second call closes nothing twice.
void Object::Close() {
  if (handle_ != nullptr) process_.CloseHandle(handle_);
  handle_ = nullptr;
}

NTSTATUS Object::Property(const GUID &set, ULONG id, ULONG flags, const void *extra, ULONG extraSize, void *data,
                          ULONG dataSize, ULONG_PTR *returned) {
  // The input buffer is the KSPROPERTY header followed immediately by `extraSize` bytes; `data`
  // travels separately as the output buffer.
  std::vector<UCHAR> request(sizeof(KSPROPERTY) + extraSize);
  KSPROPERTY property{{{set, id, flags}}};
  std::memcpy(request.data(), &property, sizeof property);
  if (extraSize != 0) std::memcpy(request.data() + sizeof property, extra, extraSize);
  return process_.IoControl(handle_, IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()), data,
                            dataSize, returned);
}

std::unique_ptr<Filter> Filter::Open(Kernel::FakeProcess &process, const std::u16string &path, NTSTATUS *status) {
  HANDLE handle = process.OpenFile(path, status);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<Filter>(new Filter(process, handle));
}

// The request: KSP_PIN's pin id and reserved word, one multiple item with
// the range.
NTSTATUS Filter::Intersect(ULONG pinId, const KSDATARANGE &range, std::vector<UCHAR> *format) {
  ULONG extra[2] = {pinId, 0};
  // The multiple item's Size counts its own header plus the range's FormatSize bytes, and its
  // Count is 1. For a 64-byte range, Size is sizeof(KSMULTIPLE_ITEM) + 64.
  KSMULTIPLE_ITEM items{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + range.FormatSize), 1};
  std::vector<UCHAR> request(sizeof extra + sizeof items + range.FormatSize);
  std::memcpy(request.data(), extra, sizeof extra);
  std::memcpy(request.data() + sizeof extra, &items, sizeof items);
  std::memcpy(request.data() + sizeof extra + sizeof items, &range, range.FormatSize);
  ULONG_PTR size = 0;
  // The first pass has no output buffer and expects STATUS_BUFFER_OVERFLOW with the needed size in
  // `size`. Any other status, success included, is returned as it stands and leaves `format`
  // untouched.
  NTSTATUS status = Property(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, request.data(),
                             static_cast<ULONG>(request.size()), nullptr, 0, &size);
  if (status != STATUS_BUFFER_OVERFLOW) return status;
  format->assign(size, 0);
  status = Property(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, request.data(),
                    static_cast<ULONG>(request.size()), format->data(), static_cast<ULONG>(size), &size);
  // After a failed second pass `format` is left empty rather than holding a zeroed buffer.
  format->resize(NT_SUCCESS(status) ? size : 0);
  return status;
}

std::unique_ptr<Pin> Pin::Create(Filter &filter, ULONG pinId, const std::vector<UCHAR> &format, NTSTATUS *status) {
  KSPIN_CONNECT connect{};
  connect.Interface.Set = KSINTERFACESETID_Standard;
  connect.Medium.Set = KSMEDIUMSETID_Standard;
  connect.PinId = pinId;
  // The create parameters are the KSPIN_CONNECT followed directly by the caller's format bytes,
  // and the pin is opened by name relative to the filter's handle.
  std::vector<UCHAR> bytes(sizeof connect + format.size());
  std::memcpy(bytes.data(), &connect, sizeof connect);
  std::memcpy(bytes.data() + sizeof connect, format.data(), format.size());
  HANDLE handle = filter.Process().OpenRelated(filter.Handle(), KSSTRING_Pin u"\\", bytes.data(),
                                               static_cast<ULONG>(bytes.size()), status);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<Pin>(new Pin(filter.Process(), handle));
}

NTSTATUS Pin::SetState(KSSTATE state) {
  return Set(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &state, sizeof state);
}

KSSTATE Pin::State() {
  KSSTATE state = KSSTATE_STOP;
  // The Get's status is ignored, so a failed query reads as KSSTATE_STOP.
  Get(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &state, sizeof state);
  return state;
}

// The stand-in's clock is the kernel's: any handle names it.
NTSTATUS Pin::SetMasterClock(bool on) {
  // Any non-null value is enough here, so 1 stands for "on".
  HANDLE clock = on ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1)) : nullptr;
  return Set(KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, &clock, sizeof clock);
}

KSSTREAM_HEADER *Pin::Block(Shape shape) {
  // Only an exact (frames, bytes) match is reused. For example, memory freed by a 4×1000 request
  // serves no 1×1000 request.
  auto spare = spare_.find(shape);
  if (spare != spare_.end()) {
    KSSTREAM_HEADER *headers = spare->second;
    spare_.erase(spare);
    return headers;
  }
  // One block holds `frames` headers followed by `frames` × `bytes` of data. For 4 frames of 1000
  // bytes that is 4 × (sizeof(KSSTREAM_HEADER) + 1000).
  return static_cast<KSSTREAM_HEADER *>(
      process_.AllocateShared(size_t{shape.first} * (sizeof(KSSTREAM_HEADER) + shape.second)));
}

void Pin::Queue(ULONG frames, ULONG bytes, const UCHAR *data) {
  KSSTREAM_HEADER *headers = Block({frames, bytes});
  // Frame data begins right after the header array, and frame i starts at i × bytes from there.
  auto *memory = reinterpret_cast<UCHAR *>(headers + frames);
  for (ULONG i = 0; i < frames; ++i) {
    KSSTREAM_HEADER &header = headers[i];
    // A reused block still holds the previous request's headers, so each header is reset before it
    // is filled.
    header = {};
    header.Size = sizeof(KSSTREAM_HEADER);
    header.FrameExtent = bytes;
    header.Data = memory + size_t{i} * bytes;
    if (data != nullptr) {
      std::memcpy(header.Data, data, bytes);
      header.DataUsed = bytes;
    } else {
      // A read's frame is zeroed and its DataUsed stays 0 until the driver fills it.
      std::memset(header.Data, 0, bytes);
    }
  }
  ULONG code = data != nullptr ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM;
  // Only the header array is the request's buffer, which the driver reads and updates.
  ULONG length = frames * sizeof(KSSTREAM_HEADER);
  requests_.push_back({headers, frames, bytes, process_.StartIoControl(handle_, code, nullptr, 0, headers, length)});
  queuedFrames_ += frames;
}

void Pin::QueueReads(ULONG frames, ULONG bytes) { Queue(frames, bytes, nullptr); }

void Pin::QueueWrite(const std::vector<UCHAR> &data) { Queue(1, static_cast<ULONG>(data.size()), data.data()); }

std::vector<CompletedFrame> Pin::Collect() {
  std::vector<CompletedFrame> done;
  Collect([&](const KSSTREAM_HEADER &header, NTSTATUS status, ULONG bytes) {
    CompletedFrame completed;
    completed.status = status;
    completed.frameExtent = header.FrameExtent;
    completed.dataUsed = header.DataUsed;
    completed.presentationTime = header.PresentationTime.Time;
    completed.optionsFlags = header.OptionsFlags;
    const auto *data = static_cast<const UCHAR *>(header.Data);
    // The copy never exceeds the frame as queued, even when DataUsed reports more than that.
    completed.data.assign(data, data + std::min(header.DataUsed, bytes));
    done.push_back(std::move(completed));
  });
  return done;
}

size_t Pin::Collect(const FrameVisitor &visit) {
  size_t visited = 0;
  // Collection stops at the first request that is not done, so frames come back in queue order
  // even when later requests have already completed.
  while (!requests_.empty() && requests_.front().request.Done()) {
    Request &request = requests_.front();
    NTSTATUS status = request.request.Status();
    for (ULONG i = 0; i < request.frames; ++i) visit(request.headers[i], status, request.bytes);
    visited += request.frames;
    // The headers are parked for reuse only after every frame has been visited, so a visitor must
    // not keep pointers into them.
    spare_.emplace(Shape{request.frames, request.bytes}, request.headers);
    queuedFrames_ -= request.frames;
    requests_.pop_front();
  }
  return visited;
}

bool Pin::WaitCompleted(size_t count, std::chrono::milliseconds bound) {
  // Fewer frames are in flight than asked for, so the wait could never succeed.
  if (count > queuedFrames_) return false;
  auto deadline = std::chrono::steady_clock::now() + bound;
  size_t covered = 0;
  // Requests are walked from the oldest until their frames cover `count`. With requests of 4 and 4
  // frames, a count of 5 waits on both. All the waits share one deadline.
  for (size_t i = 0; covered < count; ++i) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, the remaining time is clamped to zero, so a request is still
    // checked but not waited for.
    if (!requests_[i].request.Wait(std::max(left, std::chrono::milliseconds(0)))) return false;
    covered += requests_[i].frames;
  }
  return true;
}

}  // namespace KsClient
