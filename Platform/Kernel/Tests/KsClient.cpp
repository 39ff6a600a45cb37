#include "KsClient.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <kernel/DeviceInterfaces.h>
#include <ksmedia.h>
#include <winioctl.h>

namespace KsClient {

std::u16string FindInterface(const GUID &category, const std::u16string &reference) {
  for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces())
    if (found.category == category && found.reference == reference) return found.path;
  return {};
}

Object::~Object() { Close(); }

void Object::Close() {
  if (handle_ != nullptr) process_.CloseHandle(handle_);
  handle_ = nullptr;
}

NTSTATUS Object::Property(const GUID &set, ULONG id, ULONG flags, const void *extra, ULONG extraSize, void *data,
                          ULONG dataSize, ULONG_PTR *returned) {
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
  KSMULTIPLE_ITEM items{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + range.FormatSize), 1};
  std::vector<UCHAR> request(sizeof extra + sizeof items + range.FormatSize);
  std::memcpy(request.data(), extra, sizeof extra);
  std::memcpy(request.data() + sizeof extra, &items, sizeof items);
  std::memcpy(request.data() + sizeof extra + sizeof items, &range, range.FormatSize);
  ULONG_PTR size = 0;
  NTSTATUS status = Property(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, request.data(),
                             static_cast<ULONG>(request.size()), nullptr, 0, &size);
  if (status != STATUS_BUFFER_OVERFLOW) return status;
  format->assign(size, 0);
  status = Property(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, request.data(),
                    static_cast<ULONG>(request.size()), format->data(), static_cast<ULONG>(size), &size);
  format->resize(NT_SUCCESS(status) ? size : 0);
  return status;
}

std::unique_ptr<Pin> Pin::Create(Filter &filter, ULONG pinId, const std::vector<UCHAR> &format, NTSTATUS *status) {
  KSPIN_CONNECT connect{};
  connect.Interface.Set = KSINTERFACESETID_Standard;
  connect.Medium.Set = KSMEDIUMSETID_Standard;
  connect.PinId = pinId;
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
  Get(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &state, sizeof state);
  return state;
}

// The stand-in's clock is the kernel's: any handle names it.
NTSTATUS Pin::SetMasterClock(bool on) {
  HANDLE clock = on ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(1)) : nullptr;
  return Set(KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, &clock, sizeof clock);
}

KSSTREAM_HEADER *Pin::Block(ULONG bytes) {
  auto spare = spare_.find(bytes);
  if (spare != spare_.end()) {
    KSSTREAM_HEADER *header = spare->second;
    spare_.erase(spare);
    return header;
  }
  return static_cast<KSSTREAM_HEADER *>(process_.AllocateShared(sizeof(KSSTREAM_HEADER) + bytes));
}

void Pin::Queue(ULONG bytes, const UCHAR *data) {
  KSSTREAM_HEADER *header = Block(bytes);
  *header = {};
  header->Size = sizeof(KSSTREAM_HEADER);
  header->FrameExtent = bytes;
  header->Data = header + 1;
  if (data != nullptr) {
    std::memcpy(header->Data, data, bytes);
    header->DataUsed = bytes;
  } else {
    std::memset(header->Data, 0, bytes);
  }
  ULONG code = data != nullptr ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM;
  frames_.push_back({header, bytes, process_.StartIoControl(handle_, code, nullptr, 0, header, sizeof *header)});
}

void Pin::QueueRead(ULONG bytes) { Queue(bytes, nullptr); }

void Pin::QueueWrite(const std::vector<UCHAR> &data) { Queue(static_cast<ULONG>(data.size()), data.data()); }

std::vector<CompletedFrame> Pin::Collect() {
  std::vector<CompletedFrame> done;
  while (!frames_.empty() && frames_.front().request.Done()) {
    Frame &frame = frames_.front();
    const KSSTREAM_HEADER &header = *frame.header;
    CompletedFrame completed;
    completed.status = frame.request.Status();
    completed.frameExtent = header.FrameExtent;
    completed.dataUsed = header.DataUsed;
    completed.presentationTime = header.PresentationTime.Time;
    completed.optionsFlags = header.OptionsFlags;
    const auto *data = static_cast<const UCHAR *>(header.Data);
    ULONG size = std::min(header.DataUsed, frame.bytes);
    completed.data.assign(data, data + size);
    done.push_back(std::move(completed));
    spare_.emplace(frame.bytes, frame.header);
    frames_.pop_front();
  }
  return done;
}

bool Pin::WaitCompleted(size_t count, std::chrono::milliseconds bound) {
  if (count > frames_.size()) return false;
  auto deadline = std::chrono::steady_clock::now() + bound;
  for (size_t i = 0; i < count; ++i) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!frames_[i].request.Wait(std::max(left, std::chrono::milliseconds(0)))) return false;
  }
  return true;
}

}  // namespace KsClient
